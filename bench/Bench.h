#pragma once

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

// Peak resident memory of this process so far, in MB.
double PeakRssMb();
// The value after `--name` in args, or `fallback`.
QString BenchOption(const QStringList& args, const QString& name, const QString& fallback = QString());
// Seconds the sqlite3 shell needs to run `commands` (SQL or dot-commands, one argument each) on `database`,
// its output thrown away; negative when it cannot run.
double SqliteShellSeconds(const QString& database, const QStringList& commands);
