/*
 * Answers the program's questions without a window and holds back what it would have shown. Plain
 * messages are only stored, while questions pass through Decline, which stores the text and also
 * marks the run as failed. Finish then turns that mark and the command's own result into one
 * output stream and one exit status. ProgressLine stands apart: it writes to the terminal at once
 * and has to be cleared before other output follows.
 */
#include "cli/CliPrompter.h"

#include <cstdio>
#include <unistd.h>

namespace {

void WriteLines(FILE* to, const QString& text)
{
    // Exactly one line break is added when the text lacks one, so that messages do not run
    // together.
    QString lines = PlainLines(text);
    if (!lines.endsWith(QLatin1Char('\n')))
        lines += QLatin1Char('\n');
    std::fputs(lines.toLocal8Bit().constData(), to);
}

} // namespace

QString PlainLines(const QString& text)
{
    QString lines = text;
    // The pair goes first; the other way round "a\r\nb" would become "a\n\nb", with an empty line.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

CliPrompter::CliPrompter()
{
    SetPrompter(this);
}

CliPrompter::~CliPrompter()
{
    SetPrompter(nullptr);
}

CliPrompter& Cli()
{
    // Built by the first call, and it is the constructor that installs the prompter, so questions
    // reach it only after Cli() has been called once.
    static CliPrompter cli;
    return cli;
}

void CliPrompter::Decline(const QString& question, const QString& answer)
{
    m_declined = true;
    m_messages << question
               << QStringLiteral("velmora-cli: this question is answered only in the window; \"%1\" was taken and the "
                                 "run counts as failed")
                      .arg(answer);
}

Prompter::Answer CliPrompter::Message(const QString& text, Buttons buttons, Icon, const QString&)
{
    switch (buttons) {
    case Buttons::Ok:
        m_messages << text;
        return Answer::Ok;
    case Buttons::YesNo:
        Decline(text, QStringLiteral("No"));
        return Answer::No;
    // Both kinds leave the switch and share the Cancel answer below it.
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
        break;
    }
    Decline(text, QStringLiteral("Cancel"));
    return Answer::Cancel;
}

QString CliPrompter::OpenFileName(const QString& title, const QString&)
{
    // The empty name is still returned, which is the cancelled dialog's answer.
    if (openFile.isEmpty())
        Decline(title, QStringLiteral("Cancel"));
    return openFile;
}

QString CliPrompter::SaveFileName(const QString& title, const QString&)
{
    Decline(title, QStringLiteral("Cancel"));
    return QString();
}

QString CliPrompter::AskWithButtons(const QString& text, const QStringList& captions, const QString&)
{
    // Esc's answer, the second caption: the one a question that nobody answers may take.
    const QString answer = captions.value(1);
    Decline(text, answer);
    return answer;
}

QString CliPrompter::AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption)
{
    return AskWithButtons(text, captions, caption);
}

QString CliPrompter::AskText(const QString& question, const QString&)
{
    Decline(question, QStringLiteral("Cancel"));
    return QString();
}

void CliPrompter::Tell(const QString& text)
{
    m_messages << text;
}

int CliPrompter::Finish(bool failed)
{
    // The declined mark is not reset here, unlike the messages, so a later Finish would fail as
    // well.
    failed = failed || m_declined;
    FILE* to = failed ? stderr : stdout;
    for (const QString& message : std::as_const(m_messages))
        WriteLines(to, message);
    std::fflush(to);
    m_messages.clear();
    return failed ? kExitFailed : kExitDone;
}

ProgressLine::ProgressLine()
    : m_terminal(isatty(STDOUT_FILENO) == 1)
{
}

ProgressLine::~ProgressLine()
{
    Clear();
}

void ProgressLine::Show(const QString& text)
{
    // The timer is invalid before the first call, so that one is shown at once. A text that comes
    // too early is dropped, not shown later.
    if (!m_terminal || (m_shown.isValid() && m_shown.elapsed() < 100))
        return;
    m_shown.start();
    const QByteArray line = text.toLocal8Bit();
    std::fprintf(stdout, "\r%-*s", int(m_width), line.constData());
    std::fflush(stdout);
    m_width = std::max(m_width, line.size());
}

void ProgressLine::Clear()
{
    if (!m_terminal || m_width == 0)
        return;
    std::fprintf(stdout, "\r%*s\r", int(m_width), "");
    std::fflush(stdout);
    // Zero makes a second Clear, such as the destructor's, write nothing; the invalid timer lets
    // the next Show through without a delay.
    m_width = 0;
    m_shown.invalidate();
}
