#pragma once

#include "data/AccessDialect.h"

#include <QObject>
#include <QtTest>
#include <functional>

// Each test file registers its classes; the area's one executable runs them all (tests/support/TestMain.cpp).
// `-class NAME` runs one class; the other arguments go to Qt Test.
void RegisterTestClass(const char* name, std::function<QObject*()> create);
// A class that runs twice, on SQLite and then on PostgreSQL: its fixtures' databases are on TestEngine().
void RegisterTestClassOnBothEngines(const char* name, std::function<QObject*()> create);

// The engine of the class being run: SQLite, unless the class runs on both engines and this is its second run.
SqlEngine TestEngine();

template <typename T>
struct TestRegistrar
{
    TestRegistrar(const char* name, void (*registerClass)(const char*, std::function<QObject*()>))
    {
        registerClass(name, [] { return new T; });
    }
};

#define VELMORA_TEST(Class) static TestRegistrar<Class> velmoraRegistrar##Class(#Class, RegisterTestClass);
#define VELMORA_TEST_ON_BOTH_ENGINES(Class)                                                                            \
    static TestRegistrar<Class> velmoraRegistrar##Class(#Class, RegisterTestClassOnBothEngines);
