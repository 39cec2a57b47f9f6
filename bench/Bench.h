#pragma once

#include "common/Prompter.h"

#include <QStringList>
#include <functional>

// Each benchmark file registers one subcommand of velmora-bench; it gets the arguments after its name and
// prints its figures as key=value on one line.
void RegisterBenchmark(const char* name, const char* usage, std::function<int(const QStringList& args)> run);

struct BenchmarkRegistrar
{
    BenchmarkRegistrar(const char* name, const char* usage, std::function<int(const QStringList&)> run)
    {
        RegisterBenchmark(name, usage, std::move(run));
    }
};

// The shortest of three runs of `step(run)`, in seconds.
double BestOfThree(const std::function<void(int run)>& step);
// Peak resident memory of this process so far, in MB.
double PeakRssMb();
// The part of the resident memory that is the mapping of the database file `database` (SQLite reads through
// mmap): pages of the system's file cache, shared and dropped at need, which the peak includes. The libraries'
// pages, file pages too, are not counted.
double MappedFileMb(const QString& database);
// The value after `--name` in args, or `fallback`.
QString BenchOption(const QStringList& args, const QString& name, const QString& fallback = QString());
// The folder whose database a benchmark opens: --dir, or with --pg CONNINFO `temporary` holding a
// Velmora.connection with that string. Empty, with the reason printed, when there is none.
QString BenchDatabaseFolder(const QStringList& args, const QString& temporary, const char* benchmark);
// Seconds the sqlite3 shell needs to run `commands` (SQL or dot-commands, one argument each) on `database`,
// its output thrown away; negative when it cannot run.
double SqliteShellSeconds(const QString& database, const QStringList& commands);

// A message as one line of output: its line breaks and tabs written as \r, \n and \t.
QString PrintableLine(const QString& text);
// Prints a line at once, so that a process reading the output sees it while the benchmark runs.
void Print(const QString& text);

// Installed while it lives: every message printed as "message: <text>" and answered OK or Yes, every choice
// answered "Yes", the open dialog answering `file`, the save dialog cancelled.
class BenchPrompter : public Prompter
{
public:
    explicit BenchPrompter(QString file);
    ~BenchPrompter() override;
    Answer Message(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;
    QString OpenFileName(const QString&, const QString&) override { return m_file; }
    QString SaveFileName(const QString&, const QString&) override { return QString(); }
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override;

private:
    QString m_file;
};
