/*
 * Runs a function on a worker thread while the calling thread sits in a local event loop that
 * serves a progress dialog. The two sides meet in the WorkControl: the worker receives it, the
 * dialog's canceled signal sets it and a timer polls its percentage. The worker's last act is to
 * end the loop, and the thread is joined before the locals it refers to go away.
 */
#include "common/LongWork.h"

#include "common/WaitCursor.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <thread>

namespace {

constexpr int kShowAfterMs = 1000;
constexpr int kRefreshMs = 50;

// Swallows the user's input to every widget but the dialog's while the work runs, also before the dialog shows.
class InputToDialogOnly : public QObject
{
public:
    explicit InputToDialogOnly(QWidget* dialog)
        : m_dialog(dialog)
    {
        qApp->installEventFilter(this);
    }
    ~InputToDialogOnly() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::Close: {
            auto* widget = qobject_cast<QWidget*>(watched);
            return !widget || (widget != m_dialog && !m_dialog->isAncestorOf(widget));
        }
        default:
            return false;
        }
    }

private:
    QWidget* m_dialog;
};

void ShowProgress(QProgressDialog& dialog, int percent)
{
    // A step that cannot tell how far it has come shows a moving bar.
    if (percent < 0) {
        dialog.setRange(0, 0);
        return;
    }
    dialog.setRange(0, 100);
    dialog.setValue(percent);
}

} // namespace

void RunLongWork(const QString& label, const std::function<void(WorkControl&)>& work)
{
    WaitCursor wait;
    WorkControl control;
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 0, QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    // With these two on, reaching 100 percent would reset and hide the dialog while the work may
    // still be running.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(kShowAfterMs);
    // Cancelling only asks: the loop below goes on until the work itself returns.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        control.Cancel();
        dialog.setLabelText(QStringLiteral("Cancelling..."));
    });
    const InputToDialogOnly blocker(&dialog);

    QEventLoop loop;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] { ShowProgress(dialog, control.Percent()); });
    refresh.start(kRefreshMs);
    std::thread worker([&] {
        work(control);
        // Queued, because the loop belongs to the calling thread and the work may end before exec
        // starts; a direct quit would then be lost, while a posted one waits for the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}
