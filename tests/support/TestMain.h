#pragma once

#include <QObject>
#include <QtTest>
#include <functional>

// Each test file registers its classes; the area's one executable runs them all (tests/support/TestMain.cpp).
// `-class NAME` runs one class; the other arguments go to Qt Test.
void RegisterTestClass(const char* name, std::function<QObject*()> create);

template <typename T>
struct TestRegistrar
{
    explicit TestRegistrar(const char* name)
    {
        RegisterTestClass(name, [] { return new T; });
    }
};

#define VELMORA_TEST(Class) static TestRegistrar<Class> velmoraRegistrar##Class(#Class);
