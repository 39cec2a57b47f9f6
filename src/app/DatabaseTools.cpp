/*
 * Runs a backup or a check with compacting on the open database and tells the user the outcome.
 * Both functions let the data layer fill in an error or result while a WaitCursor is up, and show
 * their message only afterwards.
 */
#include "app/DatabaseTools.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Maintenance.h"

#include <QLocale>

namespace {

// Findings listed in a message; the check gives up to a hundred.
constexpr int kFindingsShown = 10;

QString Kilobytes(qint64 bytes)
{
    // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; only an empty file shows 0.
    return QLocale().toString((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString EngineError(const DbError& error)
{
    return QStringLiteral("%1 (%2)").arg(error.text).arg(error.number);
}

} // namespace

void BackUpProgramDatabase()
{
    const QString path = ChooseSaveFile(QStringLiteral("Back Up Database"));
    // An empty path means that no file was chosen, so nothing is copied or reported.
    if (path.isEmpty())
        return;
    DbError error;
    bool copied = false;
    {
        // The block ends the wait cursor before a message asks for the user's attention.
        WaitCursor wait;
        copied = BackUpDatabase(*gDatabase, path, &error);
    }
    if (copied)
        prompter().Message(QStringLiteral("The database was backed up to %1").arg(path));
    else
        prompter().Message(
            QStringLiteral("The database could not be backed up to %1: %2").arg(path, EngineError(error)),
            Prompter::Buttons::Ok,
            Prompter::Icon::Warning);
}

void CheckAndCompactProgramDatabase()
{
    CheckAndCompactResult result;
    DbError error;
    bool ran = false;
    {
        WaitCursor wait;
        ran = CheckAndCompactDatabase(*gDatabase, &result, &error);
    }
    if (!ran) {
        prompter().Message(
            QStringLiteral("The database could not be checked and compacted: %1").arg(EngineError(error)),
            Prompter::Buttons::Ok,
            Prompter::Icon::Critical);
        return;
    }
    // The run itself succeeded here, so not compacted means that the check had findings.
    if (!result.compacted) {
        // With 12 findings the message lists ten and then "... and 2 more".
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
