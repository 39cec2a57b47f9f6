#include "common/QtPrompter.h"

#include "common/dlgMsg.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

Prompter* gInstalled = nullptr;

QWidget* Owner()
{
    return QApplication::activeWindow();
}

QString CaptionOr(const QString& caption)
{
    return caption.isEmpty() ? QString::fromLatin1(kProgramTitle) : caption;
}

} // namespace

Prompter& prompter()
{
    static QtPrompter qtPrompter;
    return gInstalled ? *gInstalled : qtPrompter;
}

void SetPrompter(Prompter* installed)
{
    gInstalled = installed;
}

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        names << parts[i];
    return names.join(QLatin1String(";;"));
}

Prompter::Answer QtPrompter::Message(const QString& text, Buttons buttons, Icon icon, const QString& caption)
{
    QMessageBox box(Owner());
    box.setWindowTitle(CaptionOr(caption));
    box.setText(WithLineBreaks(text));
    box.setTextFormat(Qt::PlainText);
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
    switch (box.exec()) {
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
    return QFileDialog::getOpenFileName(Owner(), title, QString(), QtFileFilter(filter));
}

QString QtPrompter::SaveFileName(const QString& title, const QString& filter)
{
    return QFileDialog::getSaveFileName(Owner(), title, QString(), QtFileFilter(filter));
}

QString QtPrompter::AskWithButtons(const QString& text, const QStringList& captions, const QString& caption)
{
    return ::AskWithButtons(Owner(),
                            CaptionOr(caption),
                            WithLineBreaks(text),
                            captions.value(0),
                            captions.value(1),
                            captions.value(2),
                            captions.value(3));
}

QString WithLineBreaks(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
