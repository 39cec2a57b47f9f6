// velmora-cli history and undo-import: the import history and its undo, without the window.
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/CliPrompter.h"
#include "data/Database.h"
#include "import/ImportHistory.h"

int RunHistoryCommand(const CliArguments&)
{
    for (const ImportRunRecord& run : ListImportRuns(*gDatabase))
        Cli().Tell(ImportRunTexts(run).join(QLatin1Char('\t')));
    return Cli().Finish(false);
}

// The window's two questions are answered by options: --leave-mailed leaves the orders e-mailed since, --yes
// undoes; without --yes the command tells what the undo would do and fails, as a question nobody answered.
int RunUndoImportCommand(const CliArguments& args)
{
    const int runID = args.operands.value(0).toInt();
    const bool leaveMailed = args.Has("leave-mailed");
    const UndoImportPlan plan = PlanUndoImport(*gDatabase, runID, leaveMailed);
    if (const QString refusal = UndoRefusalText(plan, leaveMailed); !refusal.isEmpty()) {
        Cli().Tell(refusal);
        if (!plan.CanUndo(false) && plan.CanUndo(true))
            Cli().Tell(QStringLiteral("velmora-cli: give --leave-mailed to undo the rest and leave these orders as "
                                      "they are"));
        return Cli().Finish(true);
    }
    if (!args.Has("yes")) {
        Cli().Tell(UndoConfirmationText(plan));
        Cli().Tell(QStringLiteral("velmora-cli: nothing was undone; give --yes to undo it"));
        return Cli().Finish(true);
    }
    QString error;
    if (!DoUndoImport(*gDatabase, runID, leaveMailed, &error)) {
        Cli().Tell(error);
        return Cli().Finish(true);
    }
    Cli().Tell(QStringLiteral("Import %1 was undone").arg(runID));
    return Cli().Finish(false);
}
