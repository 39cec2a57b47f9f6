// velmora-cli: the import and the order e-mails without windows, for runs that nobody watches (cron, a timer).
#include "app/DatabaseLocation.h"
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/CliPrompter.h"
#include "cli/RunLock.h"
#include "common/Prompter.h"
#include "data/CommandLine.h"
#include "data/Database.h"
#include "data/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultWaitSeconds = 600;

// The folder of the database: --dir, or where the program would open it. Installed without a database, the
// program asks on its first start whether to make one; velmora-cli leaves that to it.
QString DatabaseFolder(const CliArguments& args)
{
    if (args.Has("dir"))
        return args.Value("dir");
    return LocateDatabaseFolder(CurrentProgramPlaces(), [](const QString& dataDir) {
        Cli().Tell(QStringLiteral("velmora-cli: there is no database in %1; start velmora once to make one, or name "
                                  "the database's folder with --dir")
                       .arg(QDir::toNativeSeparators(dataDir)));
        return FirstStartChoice::Quit;
    });
}

// Commands that write take the run lock; a preview and the history only read.
bool Writes(const CliArguments& args)
{
    return args.command != QLatin1String("history") && !args.Has("preview");
}

int RunCommand(const CliArguments& args)
{
    if (args.command == QLatin1String("import"))
        return RunImportCommand(args);
    if (args.command == QLatin1String("send-registrations"))
        return RunSendRegistrationsCommand(args);
    if (args.command == QLatin1String("history"))
        return RunHistoryCommand(args);
    return RunUndoImportCommand(args);
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerHelpOrVersion(argc, argv, "velmora-cli", kCliUsage))
        return kExitDone;
    QCoreApplication app(argc, argv);
    // The data folder is the program's, whichever command opens it.
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramTitle));
    QString error;
    const std::optional<CliArguments> args = ParseCliArguments(app.arguments().mid(1), &error);
    if (!args) {
        std::fprintf(stderr, "velmora-cli: %s\n%s", qPrintable(error), kCliUsage);
        return kExitUsage;
    }
    Cli();
    SetDatabaseFailureHandler([](const DbError& failure) {
        Cli().Tell(QStringLiteral("velmora-cli: ") + DatabaseErrorText(failure));
        std::exit(Cli().Finish(true));
    });
    const QString folder = DatabaseFolder(*args);
    if (folder.isEmpty())
        return Cli().Finish(true);
    OpenProgramDatabase(folder);
    // What the windows remember gives the defaults; a nightly run leaves it, and a preview the whole file, as it was.
    KeepPreferencesUnwritten();
    gSystemSettings().init();
    RunLock lock;
    const int wait = args->Has("no-wait") ? 0 : args->Has("wait") ? args->Value("wait").toInt() : kDefaultWaitSeconds;
    if (Writes(*args) && !lock.Take(folder, wait, &error)) {
        Cli().Tell(QStringLiteral("velmora-cli: ") + error);
        return Cli().Finish(true);
    }
    return RunCommand(*args);
}
