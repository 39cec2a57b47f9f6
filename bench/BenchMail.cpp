// velmora-bench sendreg / sendgeneral: the order e-mail and general e-mail runs without a window, on a database
// as it is. velmora-bench mail: the order e-mail run against an SMTP server, timed against a plain Python
// smtplib loop (bench/smtplib_loop.py) on the same server in the same run.
#include "Bench.h"
#include "DelayProxy.h"

#include "app/frmMain.h"
#include "common/Grid.h"
#include "common/Prompter.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/Preferences.h"
#include "data/StoredText.h"
#include "mail/MailAccount.h"
#include "mail/MailHost.h"
#include "mail/SendEmails.h"
#include "mail/frmSendGeneralEmail.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>
#include <sys/resource.h>

namespace {

// Makes each carriage return and line feed visible as a backslash and a letter, so that a text of
// several lines stays one line of output: a text "Sent 2" with a line feed before "Failed 1"
// prints as Sent 2\nFailed 1. Backslashes already in the text stay as they are, so the result is
// for reading, not for turning back.
QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Prints every message as "message: <text>" and answers OK, so that nothing waits for a dialog.
class PrintingPrompter : public Prompter
{
public:
    explicit PrintingPrompter(bool quiet = false)
        : m_quiet(quiet)
    {
        // The object installs itself for the whole program, and its destructor sets the prompter
        // to null, not to an earlier one. Two of them must therefore not overlap, and one must
        // outlive whatever may still ask a question.
        SetPrompter(this);
    }
    ~PrintingPrompter() override { SetPrompter(nullptr); }
    Answer Message(const QString& text, Buttons, Icon, const QString&) override
    {
        if (!m_quiet)
            std::printf("message: %s\n", qPrintable(OneLine(text)));
        // The answer is OK whichever buttons were offered, and in quiet mode too, where only the
        // printing is left out.
        return Answer::Ok;
    }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&) override { return {}; }
    QString AskWithButtons(const QString&, const QStringList& captions, const QString&) override
    {
        // Takes the first caption offered; value(0) gives an empty string for an empty list, where
        // indexing would fail.
        return captions.value(0);
    }

private:
    bool m_quiet;
};

// Stands in for a progress window, since SendGeneralEmails takes a progress object: both calls are
// accepted and do nothing.
struct NoProgress : MailRunProgress
{
    void Start(int) override { }
    void Step(int, int) override { }
};

// Run after sending: the outcome is read from LastEmailStatus, not from the messages the prompter
// printed on the way.
void PrintPanel()
{
    std::printf("panel: %s\n", qPrintable(OneLine(LastEmailStatus())));
}

// The main window after its load: the stored filter and its switch, the last product listed.
std::unique_ptr<frmMain> LoadMainWindow(const QString& dir)
{
    auto window = std::make_unique<frmMain>();
    // Loading can ask a question, for instance about a large last listing, so callers create their
    // prompter before they call this function.
    window->Load(dir);
    return window;
}

int RunSendReg(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString product = BenchOption(args, QStringLiteral("product"));
    const bool all = args.contains(QStringLiteral("--all"));
    // Exactly one of --product and --all must be given. With neither, isEmpty() and !all are both
    // true, so they are equal and the call is refused; with both given, both are false and it is
    // refused as well.
    if (dir.isEmpty() || (product.isEmpty() == !all)) {
        std::fprintf(stderr, "sendreg: --dir and one of --product ID or --all are required\n");
        return 2;
    }
    // Declared before the window, so it is destroyed after it and still answers anything asked
    // while the window goes away.
    PrintingPrompter prompter;
    const auto window = LoadMainWindow(dir);
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("productsCombo"));
    if (all) {
        QList<std::pair<int, QString>> entries;
        for (int i = 0; i < combo->count(); ++i)
            entries.append({combo->itemData(i).toInt(), combo->itemText(i)});
        SendAllRegistrationEmails(entries);
    } else {
        // findData gives -1 for a product that the selector doesn't list; the run then goes on
        // with the key as typed standing in for the name.
        const int index = combo->findData(product.toInt());
        const QString name = index >= 0 ? combo->itemText(index) : product;
        SendRegistrationEmails(
            product, name, true, BenchOption(args, QStringLiteral("order"), QStringLiteral("0")).toInt());
    }
    PrintPanel();
    return 0;
}

int RunSendGeneral(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString account = BenchOption(args, QStringLiteral("account"));
    const QString templatePath = BenchOption(args, QStringLiteral("template"));
    if (dir.isEmpty() || account.isEmpty() || templatePath.isEmpty()) {
        std::fprintf(stderr, "sendgeneral: --dir, --account, --subject and --template are required\n");
        return 2;
    }
    PrintingPrompter prompter;
    const auto window = LoadMainWindow(dir);
    const QString body = ReadTextFile(templatePath);
    NoProgress progress;
    // The recipients are read from the grid of the main window, so they are the rows its load
    // listed. The adapter is given the grid itself, and the window has to stay alive until the
    // sending ends.
    GridRecipients list(*window->findChild<Grid*>(QStringLiteral("grid")));
    SendGeneralEmails(account.toInt(),
                      BenchOption(args, QStringLiteral("subject")),
                      body,
                      BenchOption(args, QStringLiteral("attachment")),
                      progress,
                      list,
                      1,
                      2);
    PrintPanel();
    return 0;
}

// User plus system time used so far by all threads of this process, child processes excluded. Only
// the difference of two readings means anything. Seconds and microseconds are added separately, so
// no carry is needed: 1 s 600000 us and 0 s 700000 us give 1 + 1.3 = 2.3.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The product with the most orders becomes the run's product, its e-mail sent through an account on `server`;
// its first `count` orders with an address are the only unsent ones. Returns the product's key.
int PrepareMailRun(const QString& server, const QString& templatePath, int count, int parallel)
{
    gDatabase->Execute(QStringLiteral("INSERT INTO MailAccounts (name, address, SMTPServer, authentication, "
                                      "ParallelConnections) VALUES ('velmora-bench', 'bench@velmora.test', %1, No, %2)")
                           .arg(QuoteForDatabase(server))
                           .arg(parallel));
    // Read straight after the insert, before another insert can change it; the product is tied to
    // the account by this key below.
    const auto account = static_cast<int>(gDatabase->LastInsertRowId());
    const int product
        = GetFieldLong(gDatabase
                           ->OpenRecordset(QStringLiteral("SELECT ProductID FROM Orders GROUP BY ProductID "
                                                          "ORDER BY COUNT(*) DESC LIMIT 1"))
                           .Fields(0),
                       0);
    // The four values go into one arg() call, which fills all places in one pass: a percent sign
    // and digit inside the template's path isn't taken for a place. EncodeForDatabase gives text
    // to put between quotes, so the quotes are written in the statement here.
    gDatabase->Execute(QStringLiteral("UPDATE Products SET EmailFileName = '%1', AttachFileName = '', Subject = '%2', "
                                      "EmailAccount = %3 WHERE ProductID = %4")
                           .arg(EncodeForDatabase(templatePath),
                                EncodeForDatabase(QStringLiteral("Your $RegCode")),
                                QString::number(account),
                                QString::number(product)));
    // Every order is marked as sent first, so that unsent orders from before can't join the run
    // and change its size. These changes stay in the database after the benchmark.
    gDatabase->Execute(QStringLiteral("UPDATE Orders SET EmailSent = Yes"));
    // The address test uses the Access wildcard *, not %. Where fewer than `count` orders qualify,
    // fewer are marked, which is why the caller goes on with the number really sent.
    gDatabase->Execute(QStringLiteral("UPDATE Orders SET EmailSent = No WHERE OrderID IN (SELECT OrderID FROM Orders "
                                      "INNER JOIN Users ON Orders.UserID = Users.UserID WHERE ProductID = %1 AND "
                                      "Users.Email LIKE '*@*' ORDER BY OrderID LIMIT %2)")
                           .arg(product)
                           .arg(count));
    return product;
}

// The figures the Python loop prints, as key=value pairs.
QHash<QString, double> RunPythonLoop(const QString& server, int count, const QString& templatePath)
{
    QProcess python;
    // The script's errors appear on this program's error output, while its standard output is kept
    // to be read for figures.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELMORA_BENCH_DIR "/smtplib_loop.py"),
                  QStringLiteral("--server"),
                  server,
                  QStringLiteral("--count"),
                  QString::number(count),
                  QStringLiteral("--template"),
                  templatePath});
    QHash<QString, double> figures;
    // Waits without a time limit. A script that can't start or that fails gives an empty table, in
    // which each figure later reads as 0.
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return figures;
    // Matches plain decimals only: "msgs_per_s=812.4 client_cpu_us_per_msg=95" gives two entries,
    // 812.4 and 95.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=([0-9.]+)"));
    for (auto match = pair.globalMatch(QString::fromUtf8(python.readAllStandardOutput())); match.hasNext();) {
        const auto m = match.next();
        figures.insert(m.captured(1), m.captured(2).toDouble());
    }
    return figures;
}

int RunMail(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString server = BenchOption(args, QStringLiteral("server"));
    const int count = BenchOption(args, QStringLiteral("orders"), QStringLiteral("1000")).toInt();
    const int parallel
        = BenchOption(args, QStringLiteral("parallel"), QString::number(kDefaultParallelConnections)).toInt();
    bool delayOk = false;
    const double delayMs = BenchOption(args, QStringLiteral("via-delay-ms"), QStringLiteral("0")).toDouble(&delayOk);
    // The last colon parts host and port: "localhost:2525" gives 9. No colon gives -1 and an empty
    // host 0, and both are refused below.
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    // Text that is no number reads as 0, which the lower limits of the order and session counts
    // refuse. For the delay 0 is a valid value, so only delayOk can tell bad text from it.
    if (dir.isEmpty() || colon < 1 || count < 1 || parallel < kLeastParallelConnections
        || parallel > kMostParallelConnections || !delayOk || delayMs < 0) {
        std::fprintf(stderr,
                     "mail: --dir, --server HOST:PORT and --orders N are required; --parallel is 1 to 16, "
                     "--via-delay-ms 0 or more\n");
        return 2;
    }
    // A network's round trip between both clients and the server: each sends through the same delaying proxy.
    DelayProxy proxy;
    QString target = server;
    if (delayMs > 0) {
        QString error;
        // Port 0 lets the system pick a free port, read back through Port(). The delay goes from
        // milliseconds to whole microseconds: 1.5 becomes 1500.
        if (!proxy.Start(0,
                         server.left(colon),
                         server.mid(colon + 1).toInt(),
                         std::chrono::microseconds(qRound64(delayMs * 1000)),
                         &error)) {
            std::fprintf(stderr, "mail: %s\n", qPrintable(error));
            return 1;
        }
        target = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
    }
    // The folder goes away with this function, so the template is there for the program's run and
    // for the Python loop after it.
    QTemporaryDir files;
    const QString templatePath = files.filePath(QStringLiteral("reg.txt"));
    QFile file(templatePath);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("Dear $UserName,\n\nthank you for buying. Your registration code for $DeviceUniqueName is $RegCode.\n"
               "Your order at $ResellerName has the number $ResellerOrderID.\n\nKind regards,\nVelmora Sales\n");
    file.close();

    // Quiet, so that message lines don't mix with the line of figures.
    PrintingPrompter prompter(true);
    OpenProgramDatabase(dir);
    gSystemSettings().init();
    // Set after init(), so that this value is the one in force during the timed run.
    gSystemSettings().gDebugMode = 0;
    const int product = PrepareMailRun(target, templatePath, count, parallel);

    RegistrationEmailTotals totals;
    QElapsedTimer clock;
    // The processor time is read outside the span of the clock, before it starts and after it is
    // read.
    const double cpuBefore = CpuSeconds();
    clock.start();
    const qint32 result = SendRegistrationEmails(QString::number(product), QStringLiteral("bench"), false, 0, &totals);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    // Besides reporting a failed run, this keeps the divisions by totals.sent below from dividing
    // by zero.
    if (result != 0 || totals.sent == 0) {
        std::fprintf(stderr, "mail: the run failed (%d): %s\n", result, qPrintable(LastEmailStatus()));
        return 1;
    }
    const double perSecond = totals.sent / seconds;
    const double cpuPerMessage = cpu * 1e6 / totals.sent;
    // The script sends as many messages as the program really sent, not as many as were asked for,
    // and to the same target, so the delay is the same for both.
    const QHash<QString, double> python = RunPythonLoop(target, totals.sent, templatePath);
    // The lower bounds in the two ratios keep a missing Python figure from dividing by zero. If
    // the script failed, 500 messages a second print as a speedup of 5000.00 beside
    // smtplib_msgs_per_s=0.0, so read the ratio only when that figure isn't 0.
    std::printf("messages=%d sessions=%d delay_ms=%g msgs_per_s=%.1f client_cpu_us_per_msg=%.0f "
                "smtplib_msgs_per_s=%.1f smtplib_client_cpu_us_per_msg=%.0f speedup=%.2f cpu_ratio=%.2f\n",
                totals.sent,
                parallel,
                delayMs,
                perSecond,
                cpuPerMessage,
                python.value(QStringLiteral("msgs_per_s")),
                python.value(QStringLiteral("client_cpu_us_per_msg")),
                perSecond / qMax(0.1, python.value(QStringLiteral("msgs_per_s"))),
                cpuPerMessage / qMax(1.0, python.value(QStringLiteral("client_cpu_us_per_msg"))));
    CloseProgramDatabase();
    return 0;
}

// The registrars are used by nobody by name: constructing them as the program starts ties each
// command to its usage text and function.
const BenchmarkRegistrar sendreg("sendreg", "--dir D (--product ID | --all) [--order ID]", RunSendReg);
const BenchmarkRegistrar
    sendgeneral("sendgeneral", "--dir D --account ID --subject S --template F [--attachment A]", RunSendGeneral);
const BenchmarkRegistrar
    mail("mail", "--dir D --server HOST:PORT [--orders N] [--parallel N] [--via-delay-ms MS]", RunMail);

} // namespace
