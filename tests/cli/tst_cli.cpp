/*
 * Runs the command line program as a separate process and judges it by exit code, standard output
 * and standard error. The usage tests need no database. The others prepare one through a fixture,
 * start the program on that fixture's folder, and read the tables back through the fixture's own
 * connection. The tests share one convention: 0 for success, 1 for a run that failed or was
 * refused, 2 for a wrong command line, with results on standard output and complaints on standard
 * error.
 */
#include "cli/RunLock.h"
#include "import/ImportFixture.h"
#include "mail/MailFixture.h"
#include "support/TestMain.h"

#include <QLockFile>
#include <QProcess>

namespace {

// What one finished run left behind. The two streams are kept apart because many tests require one
// of them to be empty.
struct CliRun
{
    // Stays -1 until a run fills it, a value that none of the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun RunCli(const QStringList& args)
{
    QProcess cli;
    cli.start(QStringLiteral(VELMORA_CLI), args);
    // Allows two minutes. A program that did not start, hung or crashed leaves no exit code worth
    // comparing, so the whole test program is stopped.
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit)
        qFatal("velmora-cli did not end");
    return {
        cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()), QString::fromUtf8(cli.readAllStandardError())};
}

// A line of the import fixture's file layout for the order `resellerOrderID`, with a date any locale reads and no
// device type, so that the run's default device applies.
QString OrderLine(const QString& resellerOrderID,
                  const QString& product = QStringLiteral("Zeta Notes"),
                  const QString& quantity = QStringLiteral("1"))
{
    // Starts from the fixture's complete set of values and replaces only what the tests vary. All
    // lines therefore carry the same customer, which is why two orders make one new user.
    QStringList values = ImportFixture::Values();
    values[kResellerOrderID] = resellerOrderID;
    values[kOrderDate] = QStringLiteral("2003-03-05");
    values[kProductName] = product;
    values[kQuantity] = quantity;
    values[kDeviceType] = QString();
    return ImportFixture::Line(values);
}

// The import fixture's database, with a user status and a device type for the options to name.
struct CliImport : ImportFixture
{
    // The doubled apostrophe is SQL's way to write one inside a literal, so the stored name is
    // Reseller's own. It checks that a name with an apostrophe can be given as an option.
    int status = Insert("INSERT INTO UserStatuses (name) VALUES ('Reseller''s own')");
    int device = Insert("INSERT INTO DeviceType (DeviceType) VALUES ('Pixel')");

    // Builds the full argument list and writes the order lines to a file on the way. --dir stands
    // before the command and the import's own options after it, as the program demands. The
    // reseller is at index 4, which one test relies on to replace it.
    QStringList Import(const QStringList& lines, const QStringList& options) const
    {
        return QStringList{"--dir", db.Dir(), "import", "--reseller", "Handango", "--file", WriteLines(lines)}
        + options;
    }
};

} // namespace

// The command line itself, without a database.
class TestCliUsage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersionGoToStandardOutput();
    void usageErrorsExitTwo_data();
    void usageErrorsExitTwo();
    void missingDatabaseExitsOne();
    void linksNoWidgets();
};

void TestCliUsage::helpAndVersionGoToStandardOutput()
{
    const CliRun help = RunCli({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("usage: velmora-cli"));
    QVERIFY(help.err.isEmpty());
    // --version wins even after a command, so history is not run and no database is needed.
    const CliRun version = RunCli({"history", "--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("velmora-cli " VELMORA_VERSION "\n"));
}

void TestCliUsage::usageErrorsExitTwo_data()
{
    // Each row gives the arguments and the reason expected on standard error, without the
    // program's name and the usage text that surround it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"export"} << "no command export";
    QTest::newRow("unknown option") << QStringList{"history", "--all"} << "no option --all for history";
    // --preview belongs to import, so before the command it is unknown. General options such as
    // --dir and --wait are the ones accepted there.
    QTest::newRow("option before its command") << QStringList{"--preview", "import"} << "no option --preview";
    QTest::newRow("value missing") << QStringList{"import", "--reseller"} << "--reseller needs a value";
    QTest::newRow("flag with a value") << QStringList{"send-registrations", "--all=1"} << "--all takes no value";
    // Mixes the two spellings, a separate value and one after an equals sign, which must count as
    // the same option.
    QTest::newRow("twice") << QStringList{"import", "--file", "a", "--file=b", "--reseller", "1"}
                           << "--file is given twice";
    QTest::newRow("no file") << QStringList{"import", "--reseller", "1"} << "import needs --reseller and --file";
    // Asking is a choice in the import window, but on the command line there is nobody to answer.
    QTest::newRow("ask") << QStringList{"import", "--reseller", "1", "--file", "f", "--users", "ask"}
                         << "--users and --orders take skip or update";
    // Both options together and, in the next row, neither of them lead to the same message, since
    // exactly one is required.
    QTest::newRow("product and all") << QStringList{"send-registrations", "--all", "--product", "1"}
                                     << "send-registrations needs either --product or --all";
    QTest::newRow("neither") << QStringList{"send-registrations"}
                             << "send-registrations needs either --product or --all";
    QTest::newRow("no run") << QStringList{"undo-import"} << "undo-import needs the run's number";
    QTest::newRow("operand") << QStringList{"history", "7"} << "history takes no operand";
    QTest::newRow("wait") << QStringList{"--wait", "soon", "history"} << "--wait takes a number of seconds";
    QTest::newRow("wait and no-wait") << QStringList{"--wait", "5", "--no-wait", "history"}
                                      << "--wait and --no-wait exclude each other";
}

void TestCliUsage::usageErrorsExitTwo()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const CliRun run = RunCli(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    // The reason comes first and the usage text right after it, both on standard error. Standard
    // output stays empty, so a script reading it gets nothing it could mistake for a result.
    QVERIFY2(run.err.startsWith("velmora-cli: " + reason + "\nusage: velmora-cli"), qPrintable(run.err));
}

void TestCliUsage::missingDatabaseExitsOne()
{
    QTemporaryDir empty;
    const CliRun run = RunCli({"--dir", empty.path(), "history"});
    // The command line was correct, so this is 1 and not 2. The message has to name the full path
    // of the database that was looked for.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith("velmora-cli: Error ") && run.err.contains(QDir(empty.path()).filePath("Velmora.mdb")),
             qPrintable(run.err));
}

void TestCliUsage::linksNoWidgets()
{
    QProcess readelf;
    // readelf -d prints the dynamic section, which lists the shared libraries the program itself
    // asks for. The test therefore needs an ELF platform with that tool installed.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(VELMORA_CLI)});
    QVERIFY(readelf.waitForFinished());
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    // Proves that the list was really read. On empty output the check for absent libraries would
    // pass by itself.
    QVERIFY(dynamic.contains("libQt6Core"));
    QVERIFY2(!dynamic.contains("libQt6Widgets") && !dynamic.contains("libQt6Gui"), qPrintable(dynamic));
}

// Registered without the choice of engines, as none of these tests opens a working database.
VELMORA_TEST(TestCliUsage)

class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void importPrintsTheSummary();
    void importOptionsDefaultToTheWindowsChoices();
    void importFailuresExitOne_data();
    void importFailuresExitOne();
    void previewWritesNothing();
    void secondRunFailsWhileTheLockIsHeld();
    void sendRegistrations();
    void historyAndUndo();
};

void TestCli::importPrintsTheSummary()
{
    CliImport fx;
    const QStringList lines{OrderLine("R-1"), OrderLine("R-2", "Ski Tracker")};
    // The device is given as pixel though it is stored as Pixel, so names match whatever their
    // case.
    const CliRun run = RunCli(
        fx.Import(lines, {"--status", "Reseller's own", "--device", "pixel", "--users", "update", "--orders", "skip"}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.err.isEmpty());
    // Both lines are for the same customer: the first creates the user, the second finds it and
    // updates it. Hence one new and one updated user beside two new orders.
    QCOMPARE(run.out,
             QStringLiteral("You have completed import orders for the following products:\n\tZeta Notes\n\tSki "
                            "Tracker\n\nNumber of new users: \t1\nNumber of skipped users: \t0\nNumber of updated "
                            "users: \t1\nNumber of new orders: \t2\nNumber of skipped orders: \t0\nNumber of updated "
                            "orders: \t0\n"));
    // DISTINCT folds the two orders into one row if they agree, so a single expected string checks
    // status, device and reseller for both.
    QCOMPARE(fx.Rows("SELECT DISTINCT u.UserStatus, o.DeviceType, o.ResellerID FROM Orders o JOIN Users u ON "
                     "u.UserID = o.UserID"),
             QStringList{QStringLiteral("%1 %2 %3").arg(fx.status).arg(fx.device).arg(fx.reseller)});

    // Again, by keys, with the orders updated: the same run a window would make.
    QStringList byKeys = fx.Import(lines, {"--status", "1", "--device", "1", "--users", "skip", "--orders", "update"});
    // Index 4 is the value after --reseller in the list that Import builds. Here the key takes the
    // place of the name.
    byKeys[4] = QString::number(fx.reseller);
    const CliRun again = RunCli(byKeys);
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // The summary counts lines, not people: one user met twice gives two skipped users.
    QVERIFY(again.out.contains("Number of skipped users: \t2\n"));
    QVERIFY(again.out.contains("Number of updated orders: \t2\n"));
    // Updating replaced the device as well. The lines name none, so both orders took the key 1
    // given by --device.
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM Orders WHERE DeviceType = 1").toInt(), 2);
}

void TestCli::importOptionsDefaultToTheWindowsChoices()
{
    CliImport fx;
    // Stored in other letter case than the status itself, so the saved choice is matched as freely
    // as an option. No user action is saved, and users are updated all the same.
    fx.SetPref("import_status", "reseller's own");
    fx.SetPref("import_device", "Pixel");
    fx.SetPref("import_orderAction", "1");
    fx.AddOrder(fx.AddUser("Bob", "anna@example.com"), fx.zeta, fx.reseller);
    // Gives the existing order the number used in the file, so that the import meets it again and
    // has to apply the stored order action.
    fx.db.Exec("UPDATE Orders SET ResellerOrderID = 'R-1'");
    const CliRun run = RunCli(fx.Import({OrderLine("R-1")}, {}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains("Number of updated users: \t1\n"));
    QVERIFY(run.out.contains("Number of updated orders: \t1\n"));
    QCOMPARE(fx.Rows("SELECT u.UserStatus, o.DeviceType FROM Orders o JOIN Users u ON u.UserID = o.UserID"),
             QStringList{QStringLiteral("%1 %2").arg(fx.status).arg(fx.device)});
    // Given nothing, the window's choices stay as they were.
    QCOMPARE(fx.Pref("import_orderAction"), QStringLiteral("1"));
}

void TestCli::importFailuresExitOne_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("line");
    // The stored window choice for existing users. An empty text means that the test stores none.
    QTest::addColumn<QString>("userAction");
    QTest::addColumn<QString>("error");
    // How many orders must be in the table after the failed run.
    QTest::addColumn<int>("orders");
    const QStringList chosen{"--status", "1", "--device", "1"};
    QTest::newRow("unknown status") << QStringList{"--status", "Gold", "--device", "1"} << OrderLine("R-1") << ""
                                    << "velmora-cli: no user status has the key or the name \"Gold\"\n"
                                    << 0;
    QTest::newRow("no status chosen") << QStringList{"--device", "1"} << OrderLine("R-1") << ""
                                      << "You must select a Reseller, Default User Status and Device before "
                                         "beginning the import process (velmora-cli: give --status and --device)\n"
                                      << 0;
    // The value 2 stands for asking. It is refused before anything is written, even though this
    // database has no user yet to ask about.
    QTest::newRow("asked about users") << chosen << OrderLine("R-1") << "2"
                                       << "velmora-cli: the import window asks about each existing user, which "
                                          "nobody can answer here: give --users skip or --users update\n"
                                       << 0;
    QTest::newRow("file format") << chosen << OrderLine("R-1", "Zeta Notes", "many") << ""
                                 << QString(kFileFormatMessage) + "\n"
                                 << 0;
    // Two lines passed as one text, joined by a line break. The first order is written before the
    // unknown product stops the second, and it stays: a failed run can leave orders behind, hence
    // 1.
    QTest::newRow("product not found")
        << chosen << OrderLine("R-1") + "\r\n" + OrderLine("R-2", "Atlas") << ""
        << "Product 'Atlas' not found. Please create this product in the database, then import it again. Do you "
           "wish to create this new product now?\nvelmora-cli: this question is answered only in the window; \"No\" "
           "was taken and the run counts as failed\n"
        << 1;
}

void TestCli::importFailuresExitOne()
{
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    QFETCH(QString, userAction);
    QFETCH(QString, error);
    QFETCH(int, orders);
    CliImport fx;
    if (!userAction.isEmpty())
        fx.SetPref("import_userAction", userAction);
    const CliRun run = RunCli(fx.Import({line}, options));
    QCOMPARE(run.exitCode, 1);
    // A failed run prints no summary, not even when it wrote an order first.
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err, error);
    QCOMPARE(fx.Count("Orders"), orders);
}

void TestCli::previewWritesNothing()
{
    CliImport fx;
    // A real import would refuse this choice. A preview accepts it and counts the existing user
    // under "would ask".
    fx.SetPref("import_userAction", "2");
    fx.AddUser("Ann", "anna@example.com");
    const CliRun run = RunCli(
        fx.Import({OrderLine("R-1"), OrderLine("R-2", "Atlas")}, {"--status", "1", "--device", "1", "--preview"}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    // The line with the unknown product makes the preview fail, so its report goes to standard
    // error. That line is not among the records, which is why the count is 1 and not 2.
    QVERIFY2(run.err.startsWith("Records: 1\nUsers: 0 new, 0 skipped, 0 updated, 1 would ask\n"
                                "Orders: 1 new, 0 skipped, 0 updated, 0 would ask\nProduct: Zeta Notes\n"
                                "Product: Atlas (not in the database)\nLine 2"),
             qPrintable(run.err));
    QCOMPARE(fx.Count("Orders"), 0);

    // Without the unknown product the same report goes to standard output with exit code 0. A user
    // who would be asked about does not make a preview fail.
    const CliRun clean = RunCli(fx.Import({OrderLine("R-1")}, {"--status", "1", "--device", "1", "--preview"}));
    QCOMPARE(clean.exitCode, 0);
    QVERIFY(clean.out.startsWith("Records: 1\n"));
    QCOMPARE(fx.Count("Orders"), 0);
    // The keys the windows would have stored on first reading them are not stored by a run without windows.
    QCOMPARE(fx.Count("Preferences"), 1);
}

void TestCli::secondRunFailsWhileTheLockIsHeld()
{
    CliImport fx;
    const QStringList args = fx.Import({OrderLine("R-1")}, {"--status", "1", "--device", "1"});
    // The test takes the same lock as the program would: a lock file beside a SQLite database, an
    // advisory lock on a PostgreSQL server.
    QLockFile file(RunLockPath(fx.db.Dir()));
    if (TestEngine() == SqlEngine::Sqlite)
        QVERIFY(file.tryLock(0));
    else
        fx.db.Scalar(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kRunLockKey));
    // --no-wait makes the program give up at once. It is a general option and so goes before --dir
    // and the command.
    const CliRun held = RunCli(QStringList{"--no-wait"} + args);
    QCOMPARE(held.exitCode, 1);
    QVERIFY(held.out.isEmpty());
    // With a lock file the message can name the holder, which is this test program with its
    // process number. The server's lock yields only a general sentence.
    const QString holder = TestEngine() == SqlEngine::Sqlite
        ? QStringLiteral("velmora-cli: %1 (process %2 on ")
              .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
              .arg(QCoreApplication::applicationPid())
        : QStringLiteral("velmora-cli: another velmora-cli run holds the database's lock on the server\n");
    QVERIFY2(held.err.startsWith(holder), qPrintable(held.err));
    QCOMPARE(fx.Count("Orders"), 0);

    if (TestEngine() == SqlEngine::Sqlite)
        file.unlock();
    else
        fx.db.Scalar(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kRunLockKey));
    // The same arguments succeed once the lock is free, so the lock alone caused the failure
    // above.
    const CliRun free = RunCli(QStringList{"--no-wait"} + args);
    QVERIFY2(free.exitCode == 0, qPrintable(free.err));
    QCOMPARE(fx.Count("Orders"), 1);
}

void TestCli::sendRegistrations()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture fx(&server);
    const int account = fx.AddAccount(server.Address());
    // This product has a template, a subject and an account. The next one has none of these and
    // serves as the product that cannot be mailed.
    const int atlas = fx.AddMailProduct("Atlas", fx.WriteFile("reg.txt", "Dear $UserName\r\n"), "Atlas", account);
    const int bare = fx.AddProduct("Bare");
    const int reseller = fx.AddReseller("Handango");
    const int first = fx.AddFullOrder(fx.AddUser("Ann", "ann@example.com"), atlas, reseller, "H-1", "d", "R-1");
    const int second = fx.AddFullOrder(fx.AddUser("Bob", "bob@example.com"), atlas, reseller, "H-2", "d", "R-2");

    // Given in small letters though it is stored as Atlas. The later call uses a key in the same
    // place.
    const CliRun sent = RunCli({"--dir", fx.db.Dir(), "send-registrations", "--product", "atlas"});
    QVERIFY2(sent.exitCode == 0, qPrintable(sent.err));
    QCOMPARE(sent.out, QStringLiteral("2 emails where sent successfully.\n"));
    QVERIFY(server.WaitForMessages(2));
    // Each order is marked as sent, which keeps it out of later runs.
    QVERIFY(fx.IsMarked(first) && fx.IsMarked(second));

    const CliRun missing = RunCli({"--dir", fx.db.Dir(), "send-registrations", "--product", QString::number(bare)});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.out.isEmpty());
    QCOMPARE(missing.err,
             QStringLiteral("Information is missing for product 'Bare'. Please update the product information and "
                            "send again\n"));

    fx.AddFullOrder(fx.AddUser("Cy", "cy@example.com"), atlas, reseller, "H-3", "d", "R-3");
    // --all also meets the product without mail details, and that is enough for the run to count
    // as failed. Once that product is deleted, the same command succeeds.
    const CliRun all = RunCli({"--dir", fx.db.Dir(), "send-registrations", "--all"});
    QCOMPARE(all.exitCode, 1);
    // Compares the end only, since messages about single products may come before this closing
    // sentence.
    QVERIFY2(all.err.endsWith("Your attempt to send registration emails was not fully completed. Please try again\n"),
             qPrintable(all.err));
    fx.db.Exec(QStringLiteral("DELETE FROM Products WHERE ProductID = %1").arg(bare));
    const CliRun rest = RunCli({"--dir", fx.db.Dir(), "send-registrations", "--all"});
    QVERIFY2(rest.exitCode == 0, qPrintable(rest.err));
    QCOMPARE(rest.out, QStringLiteral("Sending registration emails was completed successfully\n"));
    // Counts over the whole test: two messages from the first run and one for the order added
    // later.
    QVERIFY(server.WaitForMessages(3));
}

void TestCli::historyAndUndo()
{
    CliImport fx;
    const QStringList dir{"--dir", fx.db.Dir()};
    // Import 1 writes R-1 and R-2, import 2 writes R-3. The rest of the test depends on these
    // numbers.
    QCOMPARE(RunCli(fx.Import({OrderLine("R-1"), OrderLine("R-2")}, {"--status", "1", "--device", "1"})).exitCode, 0);
    QCOMPARE(RunCli(fx.Import({OrderLine("R-3")}, {"--status", "1", "--device", "1"})).exitCode, 0);
    const CliRun history = RunCli(dir + QStringList{"history"});
    QCOMPARE(history.exitCode, 0);
    const QStringList runs = history.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(runs.size(), 2);
    // The newest run is listed first, one line for each run with tab-separated fields, beginning
    // with the run's number.
    QVERIFY2(runs[0].startsWith("2\t") && runs[1].startsWith("1\t") && runs[1].endsWith("\t2\t1\t1\t2\t0\t0\tFinished"),
             qPrintable(history.out));

    // Without --yes the program prints what it would remove, changes nothing and exits with 1, so
    // a script cannot undo a run by accident.
    const CliRun asked = RunCli(dir + QStringList{"undo-import", "1"});
    QCOMPARE(asked.exitCode, 1);
    QVERIFY2(asked.err.startsWith("Undo import 1?\n\nOrders to remove: \t2\n")
                 && asked.err.endsWith("\nvelmora-cli: nothing was undone; give --yes to undo it\n"),
             qPrintable(asked.err));
    QCOMPARE(fx.Count("Orders"), 3);

    const int mailed = fx.Value("SELECT OrderID FROM Orders WHERE ResellerOrderID = 'R-1'").toInt();
    // Marks one of the run's two orders as e-mailed, which is what blocks the undo.
    fx.db.Exec(QStringLiteral("UPDATE Orders SET EmailSent = Yes WHERE OrderID = %1").arg(mailed));
    const CliRun refused = RunCli(dir + QStringList{"undo-import", "1", "--yes"});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(
        refused.err,
        QStringLiteral("Import 1 cannot be undone: these orders were e-mailed since it wrote them:\nOrder %1: R-1\n"
                       "velmora-cli: give --leave-mailed to undo the rest and leave these orders as they are\n")
            .arg(mailed));
    // R-2 could have been removed but is still there: a refused undo is refused as a whole.
    QCOMPARE(fx.Count("Orders"), 3);

    const CliRun undone = RunCli(dir + QStringList{"undo-import", "1", "--yes", "--leave-mailed"});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.err));
    QCOMPARE(undone.out, QStringLiteral("Import 1 was undone\n"));
    // R-2 is gone, R-1 was left because it was mailed, and R-3 belongs to the other import.
    QCOMPARE(fx.Rows("SELECT ResellerOrderID FROM Orders ORDER BY ResellerOrderID"), (QStringList{"R-1", "R-3"}));
    // Although R-1 is still in the table, the run counts as undone and cannot be undone a second
    // time.
    const CliRun again = RunCli(dir + QStringList{"undo-import", "1", "--yes"});
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(again.err, QStringLiteral("Import 1 has been undone already\n"));
}

// The moc file follows the classes because it holds the meta-object code for both of them.
VELMORA_TEST_ON_BOTH_ENGINES(TestCli)

#include "tst_cli.moc"
