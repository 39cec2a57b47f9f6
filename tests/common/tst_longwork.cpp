#include "common/LongWork.h"
#include "support/TestMain.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <thread>

class TestLongWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsOffTheWindowThread();
    void cancelStopsTheWork();
};

void TestLongWork::runsOffTheWindowThread()
{
    std::thread::id workThread;
    bool busyCursor = false;
    RunLongWork(QStringLiteral("Working..."), [&](WorkControl&) {
        workThread = std::this_thread::get_id();
        busyCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    QVERIFY(workThread != std::thread::id());
    QVERIFY(workThread != std::this_thread::get_id());
    QVERIFY(busyCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestLongWork::cancelStopsTheWork()
{
    // The dialog's Cancel, pressed as soon as the window's thread waits; the work runs until it is told to stop.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget))
                dialog->findChild<QPushButton*>()->click();
    });
    bool stopped = false;
    RunLongWork(QStringLiteral("Working..."), [&](WorkControl& control) {
        while (!control.Cancelled())
            std::this_thread::yield();
        stopped = true;
    });
    QVERIFY(stopped);
}

VELMORA_TEST(TestLongWork)
#include "tst_longwork.moc"
