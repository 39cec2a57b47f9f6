#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QList>

// The hourglass over the program while a long step runs; restored however the step ends.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The normal pointer while a question in the middle of a long step waits for its answer: the hourglass
// would say the program is busy when it waits for the user. Every cursor lifted is set again afterwards.
class WaitCursorLifted
{
public:
    WaitCursorLifted()
    {
        while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            m_lifted.prepend(*cursor);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~WaitCursorLifted()
    {
        for (const QCursor& cursor : m_lifted)
            QGuiApplication::setOverrideCursor(cursor);
    }
    WaitCursorLifted(const WaitCursorLifted&) = delete;
    WaitCursorLifted& operator=(const WaitCursorLifted&) = delete;

private:
    QList<QCursor> m_lifted;
};
