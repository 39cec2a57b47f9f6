#pragma once

#include "common/Prompter.h"

#include <QElapsedTimer>
#include <QStringList>

// The exit status of every command: done, the run failed (the reason on standard error), a usage error.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The prompter of a run without windows. The file dialog of the import is answered with the file given on the
// command line; every other question is declined (answered as Esc would), which fails the run however it went on,
// and is told with the question's text. Messages are kept and written when the command ends: on standard output
// when it went well, otherwise on standard error, each line break of the windows' texts as a plain one.
class CliPrompter : public Prompter
{
public:
    CliPrompter();
    ~CliPrompter() override;
    CliPrompter(const CliPrompter&) = delete;
    CliPrompter& operator=(const CliPrompter&) = delete;

    // The answer to the file dialog that asks for the file to open; "" declines it.
    QString openFile;

    Answer Message(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;
    QString OpenFileName(const QString& title, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& filter) override;
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override;
    QString AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption) override;
    QString AskText(const QString& question, const QString& caption) override;

    // A text of the command's own, kept with the messages.
    void Tell(const QString& text);
    // Whether a question was declined.
    bool Declined() const { return m_declined; }
    // The status the command ends with: `failed` or a declined question give kExitFailed. Writes the messages kept.
    int Finish(bool failed);

private:
    void Decline(const QString& question, const QString& answer);

    QStringList m_messages;
    bool m_declined = false;
};

// The one prompter of the command, installed while it runs.
CliPrompter& Cli();

// A text of the windows as plain lines: CR LF and a lone CR end a line as LF does.
QString PlainLines(const QString& text);

// One line of progress, rewritten in place, only when standard output is a terminal; at most every 100 ms.
class ProgressLine
{
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const QString& text);
    // Takes the line away, so that what follows starts at the left margin.
    void Clear();

private:
    bool m_terminal = false;
    qsizetype m_width = 0;
    QElapsedTimer m_shown;
};
