/*
 * Checks what the mail code asks before a run, what it logs and what it reports afterwards, by
 * sending to a scripted SMTP server. A test stores accounts and orders through the fixture, queues
 * the prompter's answers, starts the run by a call or a button click, and then compares the
 * prompts, the received messages and the log rows. The answers must be queued first, because the
 * questions are asked and answered while the run's call is still on the stack. The general email
 * window and the lookup editor are shared instances, so the tests that use them close them with
 * reject() at the end.
 */
#include "MailFixture.h"
#include "app/WindowControls.h"
#include "catalogue/frmLookupEditor.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "mail/MailLog.h"
#include "mail/SendEmails.h"
#include "mail/frmMailLog.h"
#include "mail/frmSendGeneralEmail.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Stores the account, product and reseller an order needs, so that a test adds only its orders and
// runs them. The tokens of the default subject and body all get a value from an order made with
// Order()'s default ID, so such a run asks nothing.
struct LoggedRun : MailFixture
{
    int account = 0;
    int product = 0;
    int reseller = 0;
    explicit LoggedRun(const SmtpTestServer& server,
                       const QString& subject = QStringLiteral("Atlas for $UserName"),
                       const QByteArray& body = "Code $RegCode, order $ResellerOrderID\n")
        : MailFixture(&server)
    {
        // The account goes first because the product is stored with its key.
        account = AddAccount(server.Address());
        product = AddMailProduct(QStringLiteral("Atlas"), WriteFile(QStringLiteral("t.txt"), body), subject, account);
        reseller = AddReseller(QStringLiteral("R"));
    }
    // Returns the order's key. An empty resellerOrderID leaves $ResellerOrderID without a value;
    // the registration code is "c" for each order, which is what the tests look for in a sent
    // body.
    int Order(const QString& name, const QString& email, const QString& resellerOrderID = QStringLiteral("7")) const
    {
        return AddFullOrder(
            AddUser(name, email), product, reseller, resellerOrderID, QStringLiteral("d"), QStringLiteral("c"));
    }
    // Gives 0 after a complete run, the server's code after a refusal (550 in the log test) and
    // kMailErrorCancelled when the question before the run is cancelled.
    qint32 Run() const { return SendRegistrationEmails(QString::number(product), QStringLiteral("Atlas"), true, 0); }
    // The log oldest first: "key|recipients|subject|result|text".
    QStringList Log() const
    {
        QStringList rows;
        // The query returns the newest row first; prepending each one turns the order round.
        RecordSet records = gDatabase->OpenRecordset(MailLogQuery());
        for (; !records.Eof(); records.MoveNext()) {
            QStringList fields;
            for (const char* name : {"RunKind", "RunKey", "Recipients", "Subject", "Result", "ServerText"})
                fields << records.Fields(QLatin1String(name)).value.toString();
            rows.prepend(fields.join(QLatin1Char('|')));
        }
        return rows;
    }
};

} // namespace

class TestMailChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unfilledTokensAreAskedAbout_data();
    void unfilledTokensAreAskedAbout();
    void unknownTokenInAGeneralEmail();
    void longerTokensArriveAsAskedAbout();
    void logTellsWhoGotWhat();
    void stoppedGeneralEmailContinues();
    void testMessageReportsTheFailedStep_data();
    void testMessageReportsTheFailedStep();
    void testMessageTriesWhatTheWindowHolds();
    void testMessageTrustsTheTypedCaFile();
};

// Qt Test runs the test below once for each row. An unknown token is named once for the run, while
// a known one without a value is counted by orders: Bob's has no reseller order ID and Anna's has,
// hence "1 of 2". Names are matched by case, so $Username is unknown although $UserName is not.
void TestMailChecks::unfilledTokensAreAskedAbout_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question");
    QTest::newRow("unknown and empty, cancelled")
        << "Atlas for $Username ($RegKode)"
        << "Cancel"
        << "The email of product 'Atlas' has tokens that will stay as typed:\r\rNot known: $Username, $RegKode\r"
           "1 of 2 orders have no value for $ResellerOrderID\r\rDo you wish to continue?";
    QTest::newRow("empty value, continued") << "Atlas for $UserName"
                                            << "Continue"
                                            << "The email of product 'Atlas' has tokens that will stay as typed:\r\r1 "
                                               "of 2 orders have no value for $ResellerOrderID\r\rDo you wish to "
                                               "continue?";
}

void TestMailChecks::unfilledTokensAreAskedAbout()
{
    QFETCH(QString, subject);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    LoggedRun f(server, subject);
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"), QString());
    f.prompter.choices.enqueue(answer);
    const bool cancelled = answer == QLatin1String("Cancel");
    // Cancel must leave no trace: one prompt, no message and Anna's order unmarked. After Continue
    // a second prompt follows, both messages arrive, the one for the order with the empty value
    // too, and Anna's order is marked.
    QCOMPARE(f.Run(), cancelled ? qint32(kMailErrorCancelled) : 0);
    QCOMPARE(f.prompter.Texts().value(0), question);
    QCOMPARE(f.prompter.shown.size(), cancelled ? 1 : 2);
    QCOMPARE(server.Messages().size(), cancelled ? 0 : 2);
    QCOMPARE(f.IsMarked(anna), !cancelled);
    // All filled (the other tests' runs): nothing is asked.
}

void TestMailChecks::unknownTokenInAGeneralEmail()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    const int account = f.AddAccount(server.Address());
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(1);
    grid.SetCellText(2, 1, QStringLiteral("anna@example.com"));
    GridRecipients list(grid);
    // The run needs a progress object, but this test checks nothing of it, so both methods do
    // nothing.
    struct : MailRunProgress
    {
        void Start(int) override { }
        void Step(int, int) override { }
    } progress;
    f.prompter.choices.enqueue(QStringLiteral("Cancel"));
    // The body's "$5" must not appear in the question: a dollar sign before a digit is not taken
    // for a token, so a price raises no alarm.
    QCOMPARE(
        SendGeneralEmails(
            account, QStringLiteral("Hi $Username"), QStringLiteral("costs $5\r\n"), QString(), progress, list, 1, 2),
        qint32(kMailErrorCancelled));
    QCOMPARE(f.prompter.Texts(),
             QStringList{"The email has tokens that will stay as typed:\r\rNot known: $Username\r\rDo you wish to "
                         "continue?"});
    // The question comes before the first connection, so a cancelled run does not reach the server
    // at all.
    QCOMPARE(server.Connections(), 0);
}

// A token reaches to the end of its name: $RegCode2 is unknown and stays whole, although it begins
// with the known $RegCode, which becomes "c" beside it. Replacing by prefix would send "c2" and
// break what the question promised.
void TestMailChecks::longerTokensArriveAsAskedAbout()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    // A template saved as UTF-16 ("Unicode") is read by its byte-order mark.
    const QString body = QStringLiteral("Grüße: $RegCode2 / $RegCode\n");
    // The mark FF FE announces the low byte first, so each UTF-16 unit is written in that order:
    // ü, U+00FC, becomes FC 00.
    QByteArray utf16("\xff\xfe");
    for (const QChar c : body)
        utf16 += char(c.unicode() & 0xff), utf16 += char(c.unicode() >> 8);
    LoggedRun f(server, QStringLiteral("Atlas for $UserNames"), utf16);
    f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    f.prompter.choices.enqueue(QStringLiteral("Continue"));
    QCOMPARE(f.Run(), 0);
    // Tokens of the subject are listed before those of the body.
    QCOMPARE(f.prompter.Texts().value(0),
             QStringLiteral("The email of product 'Atlas' has tokens that will stay as typed:\r\rNot known: "
                            "$UserNames, $RegCode2\r\rDo you wish to continue?"));
    const QJsonObject got = server.Messages().value(0);
    QCOMPARE(Field(got, "subject"), QStringLiteral("Atlas for $UserNames"));
    // The umlaut and the ß show that the file was decoded as UTF-16, and the template's single
    // line feed arrives as CR LF.
    QCOMPARE(Field(got, "body"), QStringLiteral("Grüße: $RegCode2 / c\r\n"));
}

void TestMailChecks::logTellsWhoGotWhat()
{
    SmtpTestServer::Options options;
    options.faults = QStringList{QStringLiteral("rcpt:550:bob@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    LoggedRun f(server);
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int carl = f.Order(QStringLiteral("Carl"), QStringLiteral("carl@example.com"));
    // One session: the run does not reach Carl.
    f.db.Exec(QStringLiteral("UPDATE MailAccounts SET ParallelConnections = 1"));
    QCOMPARE(f.Run(), 550);
    const QStringList log = f.Log();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0], QStringLiteral("order|%1|anna@example.com|Atlas for Anna|0|250 Message accepted").arg(anna));
    QVERIFY2(log[1].startsWith(QStringLiteral("order|%1|bob@example.com|Atlas for Bob|550|The mail server refused the "
                                              "recipient bob@example.com: 550")
                                   .arg(bob)),
             qPrintable(log[1]));
    // Carl was never tried, yet he has a row of his own, so the log accounts for all three orders
    // of the run.
    QCOMPARE(log[2],
             QStringLiteral("order|%1|carl@example.com|Atlas for Carl|909|Not sent: the run stopped at the failure "
                            "before")
                 .arg(carl));
    // Never the body.
    QVERIFY(!log.join(QString()).contains(QLatin1String("Code c")));

    // The log window lists it newest first, and sorts by a header click.
    frmMailLog window;
    window.Load();
    Grid& grid = *Control<Grid>(&window, "grid");
    QCOMPARE(grid.MaxRows(), 3);
    // Row 0 holds the headings and the data starts at row 1: Carl is in row 1, Bob in row 2 and
    // Anna in row 3.
    QCOMPARE(grid.CellText(4, 0), QStringLiteral("Recipients"));
    QCOMPARE(grid.CellText(4, 1), QStringLiteral("carl@example.com"));
    QCOMPARE(grid.CellText(6, 2), QStringLiteral("550"));
    // Row 0 stands for a click on the heading of column 3. The sort brings Anna's row, the last
    // one until now, to the top.
    SortGridByColumn(grid, 3, 0);
    QCOMPARE(grid.CellText(4, 1), QStringLiteral("anna@example.com"));
}

// A stopped run has to go on by address and not by row, since the list may be edited in between.
// The first run sends to six users and stops at user7; the second gets a changed list and must
// reach everyone still without the email, and nobody twice.
void TestMailChecks::stoppedGeneralEmailContinues()
{
    SmtpTestServer::Options options;
    options.faults = QStringList{QStringLiteral("rcpt:550:user7@example.com")};
    // Refuses user7 the first time only, so the same server accepts the address when the run is
    // continued.
    options.faultOnce = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    f.AddAccount(server.Address());
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(20);
    for (int row = 1; row <= 20; ++row)
        grid.SetCellText(2, row, QStringLiteral("user%1@example.com").arg(row));
    frmSendGeneralEmail& window = frmSendGeneralEmail::Instance();
    window.Load(grid);
    Control<QComboBox>(&window, "cmbMailAccounts")->setCurrentIndex(0);
    Control<QLineEdit>(&window, "txtSubject")->setText(QStringLiteral("Hello $UserName"));
    Control<QLineEdit>(&window, "txtFile")->setText(f.WriteFile(QStringLiteral("t.txt"), "Hi\n"));
    Control<QLineEdit>(&window, "txtAttachment")->clear();
    Click(&window, "OKButton");
    QCOMPARE(server.Messages().size(), 6);

    // The list changes: a user above the stop point goes, a new one comes first, one moves below.
    grid.SetMaxRows(0);
    grid.SetMaxRows(20);
    QStringList rows{QStringLiteral("new@example.com")};
    for (int n = 1; n <= 20; ++n) {
        // user3 leaves for good and user2 comes back as the last row, which makes 1 + 18 + 1 = 20
        // rows. Row 7 is now user8, so going on by row number would miss both user7 and the new
        // user.
        if (n != 3 && n != 2)
            rows << QStringLiteral("user%1@example.com").arg(n);
    }
    // Written in capitals to check that addresses are compared without regard to case: user2
    // already has the email and must be skipped.
    rows << QStringLiteral("USER2@example.com");
    grid.SetMaxRows(int(rows.size()));
    for (int row = 1; row <= rows.size(); ++row)
        grid.SetCellText(2, row, rows[row - 1]);
    // Enter takes no answer: unscripted, the question is cancelled and nothing is sent.
    f.prompter.shown.clear();
    Click(&window, "OKButton");
    QVERIFY(f.prompter.Texts().value(0).contains(QLatin1String("after 6 addresses had got it")));
    QCOMPARE(server.Messages().size(), 6);
    f.prompter.choices.enqueue(QStringLiteral("Send to the Rest"));
    Click(&window, "OKButton");
    QCOMPARE(f.prompter.Texts().last(), QStringLiteral("Sending Emails was successfully completed"));
    QStringList received;
    // The server's list covers both runs in order of arrival, so it should hold 6 + 1 + 14 = 21
    // addresses.
    for (const QJsonObject& message : server.Messages())
        received << Recipients(message);
    // Everyone once: the first run's six, then all the others, the new user too.
    QStringList expected;
    for (int row = 1; row <= 6; ++row)
        expected << QStringLiteral("user%1@example.com").arg(row);
    expected << QStringLiteral("new@example.com");
    for (int row = 7; row <= 20; ++row)
        expected << QStringLiteral("user%1@example.com").arg(row);
    QCOMPARE(received, expected);
    // A finished run offers nothing to go on with.
    f.prompter.shown.clear();
    // Prompts with plain OK and Cancel buttons take their reply from answers, those with named
    // buttons from choices. The OkCancel buttons checked below show that this is the ordinary
    // question and not the offer to go on.
    f.prompter.answers.enqueue(Prompter::Answer::Cancel);
    Click(&window, "OKButton");
    QCOMPARE(f.prompter.shown.value(0).buttons, Prompter::Buttons::OkCancel);
    window.reject();
}

// An empty auth stands for a server without login. With "sales:other" the server expects another
// password than the account's "secret", which gives the 535. An empty default address makes the
// program ask for one.
void TestMailChecks::testMessageReportsTheFailedStep_data()
{
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("defaultAddress");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("arrives") << "" << QStringList() << "qa@velmora.test"
                             << "The test message was sent to qa@velmora.test.";
    QTest::newRow("address asked for") << "" << QStringList() << ""
                                       << "The test message was sent to me@velmora.test.";
    QTest::newRow("login refused") << "sales:other" << QStringList() << "qa@velmora.test"
                                   << "The test message could not be sent (error 535).\r\rFailed step: login\rThe "
                                      "mail server refused the login: 535 5.7.8 Authentication credentials invalid";
    QTest::newRow("recipient refused") << "" << QStringList{"rcpt:550:qa@velmora.test"} << "qa@velmora.test"
                                       << "The test message could not be sent (error 550).\r\rFailed step: "
                                          "recipient\rThe mail server refused the recipient qa@velmora.test: 550 "
                                          "scripted failure at rcpt";
}

void TestMailChecks::testMessageReportsTheFailedStep()
{
    QFETCH(QString, auth);
    QFETCH(QStringList, faults);
    QFETCH(QString, defaultAddress);
    QFETCH(QString, outcome);
    SmtpTestServer::Options options;
    options.auth = auth;
    options.faults = faults;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    f.AddAccount(server.Address(), !auth.isEmpty(), QStringLiteral("sales"), QStringLiteral("secret"));
    gSystemSettings().gDefaultEmailAddress = defaultAddress;
    // Queued for each row but used only when there is no default address. That case shows two
    // prompts, the request for the address and the outcome; the others show the outcome alone.
    f.prompter.typedTexts.enqueue(QStringLiteral("me@velmora.test"));
    // From the mail accounts editor, through the current row's saved account.
    frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::MailAccounts);
    editor.Load();
    // The button works on the current row, so the row has to be chosen before the click.
    Control<Grid>(&editor, "grid")->SetRow(1);
    Click(&editor, "btnTestMessage");
    QCOMPARE(f.prompter.Texts().last(), outcome);
    QCOMPARE(f.prompter.shown.size(), defaultAddress.isEmpty() ? 2 : 1);
    QCOMPARE(server.Messages().size(), outcome.startsWith(QLatin1String("The test message was sent")) ? 1 : 0);
    editor.reject();
}

void TestMailChecks::testMessageTriesWhatTheWindowHolds()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    LoggedRun f(server);
    // Saved with a server that refuses connections; the window holds the right one, not saved yet.
    f.db.Exec(QStringLiteral("UPDATE MailAccounts SET SMTPServer = '127.0.0.1:1'"));
    gSystemSettings().gDebugMode = 1;
    f.prompter.typedTexts.enqueue(QStringLiteral("me@velmora.test"));
    frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::MailAccounts);
    editor.Load();
    Grid& grid = *Control<Grid>(&editor, "grid");
    // Column 4 holds the server. The saved address cannot answer, so a message that arrives proves
    // that the text in the grid was used.
    grid.SetCellText(4, 1, server.Address());
    // Emitted by hand so that the editor takes the new text as an edit made by the user.
    Q_EMIT grid.CellEdited(4, 1);
    grid.SetRow(1);
    Click(&editor, "btnTestMessage");
    // In debug mode too, the address asked for is the one it goes to.
    QCOMPARE(f.prompter.Texts().last(), QStringLiteral("The test message was sent to me@velmora.test."));
    QCOMPARE(Recipients(server.Messages().value(0)), QStringList{"me@velmora.test"});
    // A test message is logged as well, with the kind "test" and the account's key where a
    // registration email has its order's key.
    QCOMPARE(f.Log(),
             QStringList{
                 QStringLiteral("test|%1|me@velmora.test|Velmora test message|0|250 Message accepted").arg(f.account)});
    editor.reject();
}

// A server signed by a CA the system does not know is refused until the row names that CA's file, typed and not
// saved yet.
void TestMailChecks::testMessageTrustsTheTypedCaFile()
{
    SmtpTestServer::Options options;
    options.tls = QStringLiteral("implicit");
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f;
    f.AddAccount(QStringLiteral("smtps://") + server.Address());
    // With a default address set, no address is asked for and the last prompt is the outcome.
    gSystemSettings().gDefaultEmailAddress = QStringLiteral("qa@velmora.test");
    frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::MailAccounts);
    editor.Load();
    Grid& grid = *Control<Grid>(&editor, "grid");
    // Pins the column number used below: if the columns move, the test fails here and not by
    // typing the path into another field.
    QCOMPARE(grid.CellText(8, 0), QStringLiteral("CA File"));
    grid.SetRow(1);
    Click(&editor, "btnTestMessage");
    QVERIFY2(f.prompter.Texts().last().contains(QStringLiteral("Failed step: TLS")),
             qPrintable(f.prompter.Texts().last()));
    grid.SetCellText(8, 1, server.CaFile());
    Q_EMIT grid.CellEdited(8, 1);
    grid.SetRow(1);
    Click(&editor, "btnTestMessage");
    QCOMPARE(f.prompter.Texts().last(), QStringLiteral("The test message was sent to qa@velmora.test."));
    // Two attempts but one message: the failed handshake let nothing through.
    QCOMPARE(server.Messages().size(), 1);
    editor.reject();
}

// The tests run on SQLite and on PostgreSQL, so SQL written in them, such as the updates of
// MailAccounts, must be valid for both.
VELMORA_TEST_ON_BOTH_ENGINES(TestMailChecks)
#include "tst_mailchecks.moc"
