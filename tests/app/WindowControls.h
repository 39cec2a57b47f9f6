#pragma once

#include "data/Preferences.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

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

// The names of the controls Tab reaches from `first` until it comes round to it again (a control without a
// name by its class).
inline QStringList TabOrder(const QWidget* window, const char* first)
{
    QStringList names;
    QWidget* start = Control<QWidget>(window, first);
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() && !w->focusProxy())
            names << (w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className()) : w->objectName());
    return names;
}

// Runs `action` on the modal dialog of type T that the next step opens, once it shows; the dialog is rejected
// afterwards if the action left it open, so that a failing test never blocks. Looks again at each turn of the
// event loop (a click processes events before the dialog opens) and gives up after `turns`; *outcome is then
// Opened or NotOpened.
enum class Modal { Waiting, Opened, NotOpened };

template <typename T>
void WhenModal(std::function<void(T&)> action, Modal* outcome = nullptr, int turns = 200)
{
    if (outcome)
        *outcome = Modal::Waiting;
    QTimer::singleShot(0, [action, outcome, turns] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (turns > 0)
                WhenModal<T>(action, outcome, turns - 1);
            else if (outcome)
                *outcome = Modal::NotOpened;
            return;
        }
        if (outcome)
            *outcome = Modal::Opened;
        action(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Turns the event loop until a WhenModal has found its dialog or given up.
inline Modal Settled(const Modal& outcome)
{
    while (outcome == Modal::Waiting)
        QCoreApplication::processEvents();
    return outcome;
}
