#pragma once

#include "data/Preferences.h"

#include <QPushButton>
#include <QtTest>

// Reaching a window's controls by their names, as the windows' tests do.
template <typename T>
T* Control(const QWidget* window, const char* name)
{
    T* control = window->findChild<T*>(QLatin1String(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}

inline void Click(const QWidget* window, const char* button)
{
    QTest::mouseClick(Control<QPushButton>(window, button), Qt::LeftButton);
}

// What the preferences hold under `key` now ("<missing>" when the key has no row).
inline QString Stored(const char* key)
{
    return GetPrefValueFromDatabase(QLatin1String(key), QStringLiteral("<missing>"));
}
