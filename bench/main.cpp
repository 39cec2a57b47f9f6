// velmora-bench: the benchmarks; each subcommand prints its figures as key=value.
#include "Bench.h"

#include "app/WindowLinks.h"
#include "data/ConnectionFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>

namespace {
// One subcommand's entry. The usage text is kept as a pointer, not copied, so it has to outlive
// the map, as a string literal does.
struct Benchmark
{
    const char* usage;
    std::function<int(const QStringList&)> run;
};

// The map is built on the first call, so a registration made during static initialization finds it
// ready, whichever source file is initialized first.
std::map<QString, Benchmark>& Benchmarks()
{
    static std::map<QString, Benchmark> benchmarks;
    return benchmarks;
}

// A figure of /proc/self/status given in kB ("VmHWM:"), in MB.
double StatusMb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // For "VmHWM:   20480 kB" the rest trims to "20480 kB", whose first word gives 20.0 MB. A
    // field that isn't there ends in the same 0 as an unreadable file.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
} // namespace

void RegisterBenchmark(const char* name, const char* usage, std::function<int(const QStringList&)> run)
{
    // A second registration under the same name replaces the first.
    Benchmarks()[QString::fromLatin1(name)] = {usage, std::move(run)};
}

// Takes the fastest run, since other work on the machine can only add time. The step gets 0, 1 and
// 2, so it can tell its runs apart.
double BestOfThree(const std::function<void(int run)>& step)
{
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        step(run);
        best = std::min(best, clock.nsecsElapsed() / 1e9);
    }
    return best;
}

double PeakRssMb()
{
    // The high-water mark covers the process's whole life, so memory used before a benchmark's
    // measured step counts too.
    return StatusMb("VmHWM:");
}

double MappedFileMb(const QString& database)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    // The kernel lists a mapped file by its resolved path, so a relative path or a link would not
    // match.
    const QByteArray path = QFileInfo(database).canonicalFilePath().toUtf8();
    bool inFile = false;
    double kb = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // A mapping's header starts with its address range, in lower-case hex; its fields follow.
        if (!line.isEmpty() && std::isxdigit(static_cast<unsigned char>(line[0]))
            && !std::isupper(static_cast<unsigned char>(line[0])))
            inFile = line.endsWith(' ' + path);
        else if (inFile && line.startsWith("Rss:"))
            kb += line.mid(4).trimmed().split(' ').value(0).toDouble();
    }
    return kb / 1024.0;
}

QString BenchOption(const QStringList& args, const QString& name, const QString& fallback)
{
    // The first occurrence counts; an option that is the last word has no value and gives the
    // fallback.
    const qsizetype at = args.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// --pg wins over --dir: its conninfo is written to a connection file in the temporary folder,
// which then stands in for the database folder. An empty result means failure, already reported on
// stderr.
QString BenchDatabaseFolder(const QStringList& args, const QString& temporary, const char* benchmark)
{
    const QString conninfo = BenchOption(args, QStringLiteral("pg"));
    if (conninfo.isEmpty()) {
        const QString dir = BenchOption(args, QStringLiteral("dir"));
        if (dir.isEmpty())
            std::fprintf(stderr, "%s: --dir or --pg is required\n", benchmark);
        return dir;
    }
    QFile file(QDir(temporary).filePath(QLatin1String(kConnectionFileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(conninfo.toUtf8()) < 0) {
        std::fprintf(stderr, "%s: %s\n", benchmark, qPrintable(file.errorString()));
        return QString();
    }
    return temporary;
}

// A message as one line of output: its line breaks and tabs written as \r, \n and \t.
QString PrintableLine(const QString& text)
{
    QString line = text;
    // Backslashes go first; done last, this would double the ones the other replacements write,
    // and a line break would come out as \\n.
    line.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    line.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return line;
}

void Print(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    // Flushed per line, as output to a pipe or file would otherwise wait in the buffer and be lost
    // in a crash.
    std::fflush(stdout);
}

BenchPrompter::BenchPrompter(QString file)
    : m_file(std::move(file))
{
    SetPrompter(this);
}

BenchPrompter::~BenchPrompter()
{
    // Leaves no prompter set rather than the earlier one, so the object must outlive whatever may
    // still ask something.
    SetPrompter(nullptr);
}

Prompter::Answer BenchPrompter::Message(const QString& text, Buttons buttons, Icon, const QString&)
{
    Print(QStringLiteral("message: ") + PrintableLine(text));
    // Answers at once with the consenting button, so a benchmark runs on through confirmations
    // with nobody there to click.
    return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
}

QString BenchPrompter::AskWithButtons(const QString& text, const QStringList&, const QString&)
{
    Print(QStringLiteral("message: ") + PrintableLine(text));
    return QStringLiteral("Yes");
}

// The time includes starting the shell. A shell that doesn't start, crashes or exits with an error
// gives -1, which callers must tell from a time.
double SqliteShellSeconds(const QString& database, const QStringList& commands)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("sqlite3"), QStringList{database} + commands);
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so this has to come before
    // it. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LinkSubsystemWindows();
    const QStringList args = app.arguments().mid(1);
    const auto found = args.isEmpty() ? Benchmarks().end() : Benchmarks().find(args[0]);
    if (found == Benchmarks().end()) {
        std::fprintf(stderr, "usage:\n");
        for (const auto& [name, bench] : Benchmarks())
            std::fprintf(stderr, "  velmora-bench %s %s\n", qPrintable(name), bench.usage);
        return 2;
    }
    return found->second.run(args.mid(1));
}
