/*
 * Turns the argument list into a CliArguments, or into one error text. Parsing walks the list
 * once: the first word without a leading "--" picks a row of the command table, and that row then
 * decides which options are accepted from there on. Names, missing or surplus values and repeats
 * are refused during the walk, the operand count after it. Rules that join several options or look
 * at their values come last, in CheckCommandOptions, which can therefore rely on a known command
 * and the right number of operands.
 */
#include "cli/CliArguments.h"

#include <QSet>

// Text only: what is accepted is decided by Commands() and the two global sets, so a new option
// has to be added there as well as here.
const char kCliUsage[]
    = "usage: velmora-cli [--dir D] [--wait SECONDS | --no-wait] COMMAND [OPTIONS]\n"
      "  runs Velmora's import and order e-mails without windows, on the program's database: Velmora.connection\n"
      "  or Velmora.mdb beside the program or, installed, in ~/.local/share/Velmora; --dir D names the folder\n"
      "commands:\n"
      "  import --reseller NAME|ID --file F [--users skip|update] [--orders skip|update]\n"
      "         [--status NAME|ID] [--device NAME|ID] [--log L] [--preview]\n"
      "                      imports a reseller's order file and prints the summary; an option not given\n"
      "                      takes the import window's remembered choice\n"
      "  send-registrations (--product NAME|ID | --all)\n"
      "                      sends the order e-mails of one product or of all products\n"
      "  history             lists the import runs, one a line, its number first\n"
      "  undo-import RUN [--leave-mailed] [--yes]\n"
      "                      undoes an import run; without --yes it tells what it would do\n"
      "  --wait SECONDS      how long a command waits for another velmora-cli run on the same\n"
      "                      database to end (600); --no-wait fails at once\n"
      "  --help              this text\n"
      "  --version           the version\n"
      "exit status: 0 done, 1 the run failed (the reason on standard error), 2 a usage error\n";

namespace {

// One command's row. An option in `valued` must have a value and one in `flags` must have none;
// `operands` is an exact count, not a maximum.
struct CommandRules
{
    const char* name;
    QSet<QString> valued;
    QSet<QString> flags;
    int operands;
};

const QList<CommandRules>& Commands()
{
    // Static, because the parser keeps a pointer to one of these rows for the rest of its walk.
    static const QList<CommandRules> commands{
        {"import",
         {QStringLiteral("reseller"),
          QStringLiteral("file"),
          QStringLiteral("users"),
          QStringLiteral("orders"),
          QStringLiteral("status"),
          QStringLiteral("device"),
          QStringLiteral("log")},
         {QStringLiteral("preview")},
         0},
        {"send-registrations", {QStringLiteral("product")}, {QStringLiteral("all")}, 0},
        {"history", {}, {}, 0},
        {"undo-import", {}, {QStringLiteral("leave-mailed"), QStringLiteral("yes")}, 1},
    };
    return commands;
}

// Accepted on either side of the command, since they are looked up without a command's row.
const QSet<QString> kGlobalValued{QStringLiteral("dir"), QStringLiteral("wait")};
const QSet<QString> kGlobalFlags{QStringLiteral("no-wait")};

// The rules each command's options follow beyond their names.
QString CheckCommandOptions(const CliArguments& args)
{
    // An absent option passes; only a given value has to be in the list.
    const auto oneOf = [&](const char* name, const QStringList& values) {
        return !args.Has(name) || values.contains(args.Value(name));
    };
    if (args.Has("wait") && args.Has("no-wait"))
        return QStringLiteral("--wait and --no-wait exclude each other");
    if (args.Has("wait")) {
        bool number = false;
        const int seconds = args.Value("wait").toInt(&number);
        // 0 is allowed and means a single try; "abc", "-1" and a number too large for an int are
        // refused.
        if (!number || seconds < 0)
            return QStringLiteral("--wait takes a number of seconds");
    }
    if (args.command == QLatin1String("import")) {
        if (!args.Has("reseller") || !args.Has("file"))
            return QStringLiteral("import needs --reseller and --file");
        if (!oneOf("users", {QStringLiteral("skip"), QStringLiteral("update")})
            || !oneOf("orders", {QStringLiteral("skip"), QStringLiteral("update")}))
            return QStringLiteral("--users and --orders take skip or update");
    }
    // toInt gives 0 for a word that is no number, so "abc", "0" and "-3" all end here.
    if (args.command == QLatin1String("undo-import") && args.operands.value(0).toInt() <= 0)
        return QStringLiteral("undo-import needs the run's number");
    // Equal means both were given or neither was; exactly one has to be.
    if (args.command == QLatin1String("send-registrations") && args.Has("product") == args.Has("all"))
        return QStringLiteral("send-registrations needs either --product or --all");
    return QString();
}

} // namespace

std::optional<CliArguments> ParseCliArguments(const QStringList& arguments, QString* error)
{
    CliArguments args;
    // Null until the command is met. Until then only the global options are known, so "--file x
    // import" fails at --file while "--dir x import" is accepted.
    const CommandRules* rules = nullptr;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A single dash does not make an option: "-3" counts as a command or an operand.
        if (!argument.startsWith(QLatin1String("--"))) {
            if (!rules) {
                for (const CommandRules& command : Commands())
                    if (argument == QLatin1String(command.name))
                        rules = &command;
                if (!rules) {
                    *error = QStringLiteral("no command %1").arg(argument);
                    return std::nullopt;
                }
                args.command = argument;
            } else {
                args.operands << argument;
            }
            continue;
        }
        QString name = argument.mid(2);
        std::optional<QString> value;
        // Split at the first "=" only, so "--file=a=b" gives the name "file" and the value "a=b".
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        const bool valued = kGlobalValued.contains(name) || (rules && rules->valued.contains(name));
        const bool flag = kGlobalFlags.contains(name) || (rules && rules->flags.contains(name));
        if (!valued && !flag) {
            *error = QStringLiteral("no option --%1%2").arg(name, rules ? QStringLiteral(" for ") + args.command : "");
            return std::nullopt;
        }
        // The optional tells no value from an empty one: "--log=" has a value, "", and does not
        // take the next argument.
        if (valued && !value) {
            if (i + 1 == arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, and moves the index so that the loop
            // does not read it again. "--file --preview" makes "--preview" the file's name.
            value = arguments[++i];
        }
        // "--yes=" is refused too, because its empty value still counts as given.
        if (flag && value) {
            *error = QStringLiteral("--%1 takes no value").arg(name);
            return std::nullopt;
        }
        // Both spellings share one name here, so "--wait 5 --wait=6" is a repeat.
        if (args.options.contains(name)) {
            *error = QStringLiteral("--%1 is given twice").arg(name);
            return std::nullopt;
        }
        // A flag is stored with an empty string; its presence is what Has() reports.
        args.options.insert(name, value.value_or(QString()));
    }
    if (!rules) {
        *error = QStringLiteral("no command given");
        return std::nullopt;
    }
    // Catches too many as well as too few: "import x" has 1 against 0, "undo-import 3 4" has 2
    // against 1.
    if (args.operands.size() != rules->operands) {
        *error = rules->operands == 0 ? QStringLiteral("%1 takes no operand").arg(args.command)
                                      : QStringLiteral("%1 needs the run's number").arg(args.command);
        return std::nullopt;
    }
    *error = CheckCommandOptions(args);
    // On success *error has been overwritten with an empty string.
    if (!error->isEmpty())
        return std::nullopt;
    return args;
}
