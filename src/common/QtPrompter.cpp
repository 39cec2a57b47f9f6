/*
 * Answers the program's questions with modal Qt dialogs opened over the active window. The three
 * file questions share AskFileName, which gets its dialog from CreateFileDialog, and the two
 * button questions share AskAmong. Message, AskFileName and AskAmong call LetWindowsRepaint after
 * the dialog closes and before the answer goes back, so that the windows beneath are painted even
 * if the caller then keeps the thread busy.
 */
#include "common/QtPrompter.h"

#include "common/dlgMsg.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace {

// Null while none of the program's windows is active; a dialog then opens without a parent.
QWidget* Owner()
{
    return QApplication::activeWindow();
}

// What follows an answer may hold the thread (a long listing). The window manager takes the question's frame
// away a moment after it closes, and the window under it is painted again only once that expose is handled:
// wait for it, a tenth of a second at most (a compositing desktop sends none), with the user's input held back.
class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(QEventLoop& loop)
        : m_loop(loop)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the window does. Queuing the quit lets the window
        // handle its expose before the loop ends.
        if (event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop& m_loop;
};

void LetWindowsRepaint()
{
    QList<QWidget*> shown;
    // Only a window that is visible and has a native handle can receive the expose waited for.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowHandle())
            shown << window;
    if (shown.isEmpty())
        return;
    QEventLoop loop;
    ExposeWatch watch(loop);
    for (QWidget* window : shown)
        window->windowHandle()->installEventFilter(&watch);
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    // User input is held back, not dropped: it stays queued and is delivered once events are next
    // processed without this flag.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (QWidget* window : shown) {
        window->windowHandle()->removeEventFilter(&watch);
        // Paints right away; update() would only post a request, which waits for an event loop the
        // caller may not reach for a while.
        window->repaint();
    }
}

QString CaptionOr(const QString& caption)
{
    return caption.isEmpty() ? QString::fromLatin1(kProgramTitle) : caption;
}

} // namespace

void InstallQtPrompter()
{
    // SetDefaultPrompter takes no ownership, so the object is a static that is built once and
    // lives until the program exits.
    static QtPrompter qtPrompter;
    SetDefaultPrompter(&qtPrompter);
}

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // The parts go in pairs, a name and then its patterns, and a name left without patterns at the
    // end is dropped. Semicolons between patterns become spaces: "Text|*.txt;*.csv" gives "Text
    // (*.txt *.csv)". An empty filter yields an empty string.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        names << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return names.join(QLatin1String(";;"));
}

QFileDialog* CreateFileDialog(QWidget* owner, const QString& title, const QString& filter, FileDialogKind kind)
{
    auto* dialog = new QFileDialog(owner, title);
    // The dialog must outlive its closing: AskFileName still reads the selected files afterwards,
    // and its unique_ptr does the deleting.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(QtFileFilter(filter));
    if (kind == FileDialogKind::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user enter the name of a file that does not exist yet.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, kind == FileDialogKind::Append);
    }
    return dialog;
}

namespace {

QString AskFileName(const QString& title, const QString& filter, FileDialogKind kind)
{
    const std::unique_ptr<QFileDialog> dialog(CreateFileDialog(Owner(), title, filter, kind));
    if (!prompter().fileDialogFolder.isEmpty())
        dialog->setDirectory(prompter().fileDialogFolder);
    // Accepting without a file counts as cancelling, which also keeps constFirst below from
    // reading an empty list.
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    LetWindowsRepaint();
    if (!chosen)
        return QString();
    return dialog->selectedFiles().constFirst();
}

} // namespace

Prompter::Answer QtPrompter::Message(const QString& text, Buttons buttons, Icon icon, const QString& caption)
{
    QMessageBox box(Owner());
    box.setWindowTitle(CaptionOr(caption));
    box.setText(WithLineBreaks(text));
    // Otherwise Qt guesses the format, and a text that looks like HTML would be shown as markup.
    box.setTextFormat(Qt::PlainText);
    // Indexed by the value of Prompter::Icon, so the order here must follow that enum.
    static const QMessageBox::Icon icons[]
        = {QMessageBox::Information, QMessageBox::Question, QMessageBox::Warning, QMessageBox::Critical};
    box.setIcon(icons[static_cast<int>(icon)]);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Esc or closing the box presses its escape button: Cancel where there is one, No in a Yes/No
    // box, and the single button of an Ok box.
    const int answer = box.exec();
    LetWindowsRepaint();
    switch (answer) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QString QtPrompter::OpenFileName(const QString& title, const QString& filter)
{
    return AskFileName(title, filter, FileDialogKind::Open);
}

QString QtPrompter::SaveFileName(const QString& title, const QString& filter)
{
    return AskFileName(title, filter, FileDialogKind::Save);
}

QString QtPrompter::AppendFileName(const QString& title, const QString& filter)
{
    return AskFileName(title, filter, FileDialogKind::Append);
}

namespace {

// The choice dialog over the captions given, the first of them the default button only when `withDefault`.
QString AskAmong(const QString& text, const QStringList& captions, const QString& caption, bool withDefault)
{
    // value() passes an empty string for each caption not given; captions past the fourth are
    // ignored.
    const QString answer = ::AskWithButtons(Owner(),
                                            CaptionOr(caption),
                                            WithLineBreaks(text),
                                            captions.value(0),
                                            captions.value(1),
                                            captions.value(2),
                                            captions.value(3),
                                            withDefault);
    LetWindowsRepaint();
    return answer;
}

} // namespace

QString QtPrompter::AskWithButtons(const QString& text, const QStringList& captions, const QString& caption)
{
    return AskAmong(text, captions, caption, true);
}

QString QtPrompter::AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption)
{
    return AskAmong(text, captions, caption, false);
}

QString WithLineBreaks(const QString& text)
{
    QString shown = text;
    // The pairs must go first: replacing lone CRs before them would turn each CR LF into two line
    // breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString QtPrompter::AskText(const QString& question, const QString& caption)
{
    QInputDialog dialog(Owner());
    dialog.setWindowTitle(CaptionOr(caption));
    dialog.setLabelText(question);
    dialog.setInputMode(QInputDialog::TextInput);
    // An answer of blanks alone is trimmed to nothing and so looks the same as a cancelled one.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue().trimmed() : QString();
}
