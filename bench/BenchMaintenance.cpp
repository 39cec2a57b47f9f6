// velmora-bench maintenance: the Tools menu's check, compact and backup through the program's own code, timed
// against the sqlite3 shell's on a copy of the same file.
#include "Bench.h"

#include "data/Database.h"
#include "data/Maintenance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Seconds `step` takes; it prints the engine's error and gives a negative time when it fails.
template <typename Step>
double Seconds(const char* name, Step&& step)
{
    QElapsedTimer clock;
    clock.start();
    // Each step gets its own error object, so a message can't come from an earlier step.
    DbError error;
    if (!step(&error)) {
        std::fprintf(stderr, "maintenance: %s: %s (%d)\n", name, qPrintable(error.text), error.number);
        // A real time can't be negative, so -1 marks a failure in the printed figures and in the
        // exit code.
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

int RunMaintenance(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString source = QDir(dir).filePath(QLatin1String(kDatabaseFileName));
    if (dir.isEmpty() || !QFile::exists(source)) {
        std::fprintf(stderr, "maintenance: --dir D with a Velmora.mdb is required\n");
        return 2;
    }
    QTemporaryDir work;
    // The program opens a folder holding the database under its fixed name, while the shell takes
    // a file path; hence a folder for one and a file for the other.
    const QString program = work.filePath(QStringLiteral("program"));
    const QString shell = work.filePath(QStringLiteral("shell.mdb"));
    // Two copies are made because compacting rewrites the file: on a shared one the second to run
    // would find the work done. The source itself is only read.
    if (!QDir().mkpath(program) || !QFile::copy(source, QDir(program).filePath(QLatin1String(kDatabaseFileName)))
        || !QFile::copy(source, shell)) {
        std::fprintf(stderr, "maintenance: cannot copy %s\n", qPrintable(source));
        return 1;
    }

    OpenProgramDatabase(program);
    WorkControl control;
    QStringList findings;
    qint64 before = 0, after = 0;
    const double check = Seconds("check", [&](DbError* e) { return CheckDatabase(*gDatabase, &findings, control, e); });
    const double compact
        = Seconds("compact", [&](DbError* e) { return CompactDatabase(*gDatabase, &before, &after, control, e); });
    // The backup comes after the compacting and so copies the compacted file. The shell's steps
    // below keep the same order, so that the times compare.
    const double backup = Seconds("backup", [&](DbError* e) {
        return BackUpDatabase(*gDatabase, work.filePath(QStringLiteral("backup.mdb")), control, e);
    });
    CloseProgramDatabase();

    const double shellCheck = SqliteShellSeconds(shell, {QStringLiteral("PRAGMA integrity_check")});
    const double shellCompact = SqliteShellSeconds(shell, {QStringLiteral("VACUUM")});
    const double shellBackup = SqliteShellSeconds(
        shell, {QStringLiteral(".backup '%1'").arg(work.filePath(QStringLiteral("shell-backup.mdb")))});
    // Sizes are divided from bytes into units of 1048576: 52428800 prints as 50.0.
    std::printf("check_s=%.3f compact_s=%.3f backup_s=%.3f shell_check_s=%.3f shell_compact_s=%.3f "
                "shell_backup_s=%.3f findings=%s size_mb=%.1f compacted_mb=%.1f\n",
                check,
                compact,
                backup,
                shellCheck,
                shellCompact,
                shellBackup,
                qPrintable(PrintableLine(findings.join(QLatin1Char('|')))),
                before / 1048576.0,
                after / 1048576.0);
    // A failed step doesn't stop the later ones, and the figures are printed anyway. Only the
    // program's own three steps decide the exit code, not the shell's.
    return check >= 0 && compact >= 0 && backup >= 0 ? 0 : 1;
}

const BenchmarkRegistrar maintenanceRegistrar("maintenance", "--dir D", RunMaintenance);

} // namespace
