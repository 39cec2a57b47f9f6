/*
 * Backs up the program's database, or checks and compacts it, as long work that can be cancelled.
 * Both commands hand their step to RunOnOwnConnection and share one DbError between opening the
 * connection, the step and the final message. They read the outcome only after RunLongWork has
 * returned, and a cancelled run ends without a message.
 */
#include "app/DatabaseTools.h"

#include "common/Globals.h"
#include "common/LongWork.h"
#include "common/Prompter.h"
#include "data/Maintenance.h"

#include <QLocale>

namespace {

// Findings listed in a message; the check gives up to a hundred.
constexpr int kFindingsShown = 10;

QString Kilobytes(qint64 bytes)
{
    // Rounds up, so a small file never shows as 0 KB: 1 byte gives 1 KB and 1025 bytes give 2 KB.
    return QLocale().toString((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString EngineError(const DbError& error)
{
    return QStringLiteral("%1 (%2)").arg(error.text).arg(error.number);
}

// Runs a step on a connection of the work's own thread; false with *error when it fails, is cancelled or the
// connection does not open.
template <typename Step>
bool RunOnOwnConnection(const QString& label, DbError* error, Step&& step)
{
    bool ran = false;
    RunLongWork(label, [&](WorkControl& control) {
        // The connection lives inside the work, so it is closed on the thread that opened it. When
        // it is null the step is skipped and ran stays false.
        const std::unique_ptr<Database> connection = OpenSecondConnection(error);
        ran = connection && step(*connection, control);
    });
    return ran;
}

} // namespace

void BackUpProgramDatabase()
{
    const QString path = ChooseSaveFile(QStringLiteral("Back Up Database"), "backup");
    if (path.isEmpty())
        return;
    DbError error;
    const bool copied = RunOnOwnConnection(
        QStringLiteral("Backing up the database..."), &error, [&](Database& db, WorkControl& control) {
            return BackUpDatabase(db, path, control, &error);
        });
    if (copied)
        prompter().Message(QStringLiteral("The database was backed up to %1").arg(path));
    else if (!IsCancelled(error))
        prompter().Message(
            QStringLiteral("The database could not be backed up to %1: %2").arg(path, EngineError(error)),
            Prompter::Buttons::Ok,
            Prompter::Icon::Warning);
}

void CheckAndCompactProgramDatabase()
{
    CheckAndCompactResult result;
    DbError error;
    const bool ran = RunOnOwnConnection(
        QStringLiteral("Checking and compacting the database..."), &error, [&](Database& db, WorkControl& control) {
            return CheckAndCompactDatabase(db, &result, control, &error);
        });
    // Tested before ran, because a cancelled step also returns false and would be reported as a
    // failure.
    if (IsCancelled(error))
        return;
    if (!ran) {
        prompter().Message(
            QStringLiteral("The database could not be checked and compacted: %1").arg(EngineError(error)),
            Prompter::Buttons::Ok,
            Prompter::Icon::Critical);
        return;
    }
    // Here the step itself succeeded, but the findings kept it from compacting.
    if (!result.compacted) {
        // With 13 findings, ten are listed, followed by "... and 3 more".
        QStringList lines = result.findings.mid(0, kFindingsShown);
        if (result.findings.size() > kFindingsShown)
            lines << QStringLiteral("... and %1 more").arg(result.findings.size() - kFindingsShown);
        prompter().Message(QStringLiteral("The database check found problems, so the database was not compacted. "
                                          "Restore a backup or keep a copy of the file before you go on.\n\n")
                               + lines.join(QLatin1Char('\n')),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Critical);
        return;
    }
    prompter().Message(
        QStringLiteral("The database check found no problems.\nThe database was compacted from %1 to %2.")
            .arg(Kilobytes(result.sizeBefore), Kilobytes(result.sizeAfter)));
}
