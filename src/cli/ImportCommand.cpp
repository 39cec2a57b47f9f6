// velmora-cli import: the import engine with the import window's choices given as options.
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/CliPrompter.h"
#include "cli/LookUp.h"
#include "data/Preferences.h"
#include "import/Import.h"

#include <QFileInfo>
#include <optional>

namespace {

// The import window's status bar, as one line on a terminal.
class CliImportHost : public ImportHost
{
public:
    void ShowStatus(int panel, const QString& text) override
    {
        if (panel < 0 || panel > 2)
            return;
        m_panels[panel] = text;
        m_progress.Show(m_panels[0] + QStringLiteral("  ") + m_panels[1] + QStringLiteral("  ") + m_panels[2]);
    }
    // A product is made in the window; velmora-cli declines the question that offers it.
    void CreateProduct(const QString&) override { }
    void SelectListedProduct(const QString&) override { }
    void EndProgress() { m_progress.Clear(); }

private:
    QString m_panels[3];
    ProgressLine m_progress;
};

// An action given as an option, or else the import window's remembered one (Update for users, Skip for orders the
// first time); none with the reason told when it would be Ask, whose questions nobody is there to answer.
std::optional<ExistingAction>
ChosenAction(const CliArguments& args, const char* option, const char* key, ExistingAction first, const char* what)
{
    if (args.Has(option))
        return args.Value(option) == QLatin1String("skip") ? ExistingAction::Skip : ExistingAction::Update;
    const QString stored = GetPrefValueFromDatabase(QLatin1String(key), QString());
    if (stored == QLatin1String("0"))
        return ExistingAction::Skip;
    if (stored == QLatin1String("1"))
        return ExistingAction::Update;
    if (stored != QLatin1String("2"))
        return first;
    // A preview asks nothing: it counts the questions.
    if (args.Has("preview"))
        return ExistingAction::Ask;
    Cli().Tell(QStringLiteral("velmora-cli: the import window asks about each existing %1, which nobody can answer "
                              "here: give --%2 skip or --%2 update")
                   .arg(QLatin1String(what), QLatin1String(option)));
    return std::nullopt;
}

// A lookup table's key given as an option, or else the import window's remembered entry; 0 with the reason told.
int ChosenKey(const CliArguments& args, const char* option, const char* key, const LookUpTable& table)
{
    if (args.Has(option))
        return FindKey(table, args.Value(option));
    const int found = FindKeyByName(table, GetPrefValueFromDatabase(QLatin1String(key), QString()));
    if (found == 0)
        Cli().Tell(QStringLiteral("You must select a Reseller, Default User Status and Device before beginning the "
                                  "import process (velmora-cli: give --status and --device)"));
    return found;
}

QString PreviewReport(const ImportResult& result)
{
    const ImportCounts& c = result.counts;
    QStringList lines{
        QStringLiteral("Records: %1").arg(c.records),
        QStringLiteral("Users: %1 new, %2 skipped, %3 updated, %4 would ask")
            .arg(c.newUsers)
            .arg(c.skippedUsers)
            .arg(c.updatedUsers)
            .arg(c.askedUsers),
        QStringLiteral("Orders: %1 new, %2 skipped, %3 updated, %4 would ask")
            .arg(c.newOrders)
            .arg(c.skippedOrders)
            .arg(c.updatedOrders)
            .arg(c.askedOrders),
    };
    for (const PreviewProduct& product : result.preview.products)
        lines << QStringLiteral("Product: %1%2")
                     .arg(product.name, product.exists ? QString() : QStringLiteral(" (not in the database)"));
    for (const ImportProblem& problem : result.preview.problems) {
        const QString where = problem.line == 0 ? QStringLiteral("File") : QStringLiteral("Line %1").arg(problem.line);
        lines << QStringLiteral("%1%2: %3")
                     .arg(where,
                          problem.field.isEmpty() ? QString() : QStringLiteral(", ") + problem.field,
                          PlainLines(problem.reason).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int RunImportCommand(const CliArguments& args)
{
    ImportInputs inputs;
    inputs.preview = args.Has("preview");
    inputs.resellerID = FindKey(kResellers, args.Value("reseller"));
    if (inputs.resellerID == 0)
        return Cli().Finish(true);
    inputs.defaultUserStatus = ChosenKey(args, "status", "import_status", kUserStatuses);
    if (inputs.defaultUserStatus == 0)
        return Cli().Finish(true);
    inputs.defaultDevice = ChosenKey(args, "device", "import_device", kDeviceTypes);
    if (inputs.defaultDevice == 0)
        return Cli().Finish(true);
    const auto users = ChosenAction(args, "users", "import_userAction", ExistingAction::Update, "user");
    const auto orders = ChosenAction(args, "orders", "import_orderAction", ExistingAction::Skip, "order");
    if (!users || !orders)
        return Cli().Finish(true);
    inputs.userAction = *users;
    inputs.orderAction = *orders;
    inputs.logFile
        = args.Has("log") ? args.Value("log") : GetPrefValueFromDatabase(QStringLiteral("import_logFile"), QString());

    // Named in full, so that the messages, the log and the history say which file of which folder it was.
    Cli().openFile = QFileInfo(args.Value("file")).absoluteFilePath();
    CliImportHost host;
    const ImportResult result = ImportResellerFile(inputs, host);
    host.EndProgress();
    if (inputs.preview)
        Cli().Tell(PreviewReport(result));
    return Cli().Finish(result.outcome != ImportOutcome::Finished);
}
