/*
 * Exercises the sending of registration mails for one product's orders from database to mail
 * server. A fixture stores an account, a product, users and orders, SendRegistrationEmails
 * delivers to a scripted SMTP server, and the result is judged by the returned number, the texts
 * shown to the user, the marks on the orders and the messages the server got. The tests of a run
 * keep one order of steps: server, then fixture with its address, then orders and changes to the
 * stored rows, then the run, which reads those rows. A few tests call the helpers for tokens,
 * template files and paths directly.
 */
#include "MailFixture.h"
#include "mail/SendEmails.h"
#include "support/TestMain.h"

#include <QDir>
#include <algorithm>

namespace {

// Last sentence of the closing text when a run fails. The tests put the count before it, followed
// by two CRs if messages went out and by one CR after "No emails where sent.". Comparisons are
// exact, so the wording here must match the program's letter by letter.
const QString kSummaryFailed = QStringLiteral("Not all emails where sent due to the problem described before.");

// A product with a template and an account on `server`, and users with orders.
struct OrderRun : MailFixture
{
    // Keys of the rows the constructor adds. The product refers to the account, Run passes the
    // product's key, and Order puts product and reseller into each order.
    int account = 0;
    int product = 0;
    int reseller = 0;

    // The account has to be added first because the product row stores its key. The default
    // template shows two replaced tokens: an order of Bob with code R-2 becomes "Dear Bob," and
    // "your code is R-2.".
    explicit OrderRun(const SmtpTestServer& server,
                      const QByteArray& templateText = "Dear $UserName,\r\nyour code is $RegCode.\r\n")
        : MailFixture(&server)
    {
        account = AddAccount(server.Address());
        product = AddMailProduct(QStringLiteral("Atlas"),
                                 WriteFile(QStringLiteral("reg.txt"), templateText),
                                 QStringLiteral("Atlas for $UserName"),
                                 account);
        reseller = AddReseller(QStringLiteral("Handango"));
    }
    // Adds a user with one order and returns the order's key, which the tests hand to IsMarked, to
    // Run or to a trigger. Tests with one session rely on the keys rising in the order of these
    // calls.
    int Order(const QString& name, const QString& email, const QString& regCode = QStringLiteral("R-1")) const
    {
        return AddFullOrder(
            AddUser(name, email), product, reseller, QStringLiteral("H-1"), QStringLiteral("dev"), regCode);
    }
    // The statement has no WHERE and so changes the limit of every account; the fixture has just
    // one. It must come before Run to have an effect.
    void Sessions(int parallel) const
    {
        db.Exec(QStringLiteral("UPDATE MailAccounts SET ParallelConnections = %1").arg(parallel));
    }
    // With order 0 the run takes the product's orders not yet marked as sent; with a key it sends
    // that order alone, even if marked. The result is 0 on success, 1 to 3 for incomplete product
    // data, a reply code of the mail server such as 550, or one of the kMailError numbers.
    qint32 Run(qint32 order = 0) const
    {
        return SendRegistrationEmails(QString::number(product), QStringLiteral("Atlas"), true, order);
    }
};

} // namespace

// Qt Test calls the private slots, and a slot ending in _data supplies the rows that the slot of
// the same name fetches one at a time. As the class is declared in a .cpp file, its moc output has
// to be included at the end of the file.
class TestOrderEmails : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokensReplaceTheirFirstOccurrence_data();
    void tokensReplaceTheirFirstOccurrence();
    void templateFilesAreReadLineByLine_data();
    void templateFilesAreReadLineByLine();
    void unreadableTemplateIsReported();
    void backslashPathsAreBelowTheProgram();
    void eachOrderGetsItsMessageAndMark();
    void sessionsFollowTheAccount_data();
    void sessionsFollowTheAccount();
    void secondOfThreeRefused_data();
    void secondOfThreeRefused();
    void failureAtTheFirstOrder_data();
    void failureAtTheFirstOrder();
    void ordersWithoutAValidAddressArePassedOver();
    void debugModeMarksNothing();
    void incompleteProductsAreReported_data();
    void incompleteProductsAreReported();
    void failingMarkStopsTheRun_data();
    void failingMarkStopsTheRun();
    void failingCommitNamesTheOrdersItLeftUnmarked();
    void ordersAnotherRunHoldsOrMarkedAreLeftToIt();
    void filterAndSingleOrder();
    void passwordIsNeverShown();
};

void TestOrderEmails::tokensReplaceTheirFirstOccurrence_data()
{
    // Only these inputs vary. The test itself fixes the device as dev, the code as R-1 and the
    // reseller as Handango, which is where those words in the expected texts come from.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("resellerOrderID");
    QTest::addColumn<QString>("expected");
    // One replacement is made for each token, so the second $UserName stays as typed.
    QTest::newRow("twice") << "$UserName and $UserName"
                           << "Ann"
                           << "7"
                           << "Ann and $UserName";
    QTest::newRow("case-sensitive") << "$username $USERNAME"
                                    << "Ann"
                                    << "7"
                                    << "$username $USERNAME";
    // An empty value does not delete its token: the text keeps $ResellerOrderID visibly instead of
    // ending in a blank.
    QTest::newRow("empty value left as typed") << "order $ResellerOrderID"
                                               << "Ann"
                                               << ""
                                               << "order $ResellerOrderID";
    // A longer word is a token of its own, never the shorter one with letters after it.
    QTest::newRow("whole tokens only") << "$UserNames $RegCode2 $RegCode."
                                       << "Ann"
                                       << "7"
                                       << "$UserNames $RegCode2 R-1.";
    QTest::newRow("all five") << "$UserName $DeviceUniqueName $RegCode $ResellerName $ResellerOrderID"
                              << "Ann"
                              << "7"
                              << "Ann dev R-1 Handango 7";
    // The name brings a later token with it, which the later step replaces before the template's own.
    QTest::newRow("user called $RegCode") << "Dear $UserName, code $RegCode"
                                          << "$RegCode"
                                          << "7"
                                          << "Dear R-1, code $RegCode";
}

// ReplaceOrderTokens gets everything through its parameters, so this test needs neither database
// nor server.
void TestOrderEmails::tokensReplaceTheirFirstOccurrence()
{
    QFETCH(QString, text);
    QFETCH(QString, userName);
    QFETCH(QString, resellerOrderID);
    QFETCH(QString, expected);
    QCOMPARE(
        ReplaceOrderTokens(
            text, userName, QStringLiteral("dev"), QStringLiteral("R-1"), QStringLiteral("Handango"), resellerOrderID),
        expected);
}

void TestOrderEmails::templateFilesAreReadLineByLine_data()
{
    // Whatever ended a line in the file, it comes back ending in CR LF, and so does a last line
    // without a break: "a\nb" gives "a\r\nb\r\n".
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\r\nb\r\n";
    QTest::newRow("lone LF, no final break") << QByteArray("a\nb") << "a\r\nb\r\n";
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << "a\r\nb\r\n";
    QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb\n") << "a\r\n\r\n\r\nb\r\n";
    // The length must be given because the content holds NUL bytes, at which a constructor taking
    // only the pointer would stop. It is 10: two bytes of BOM and four units of two bytes for G,
    // r, ü and the line feed.
    QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xff\xfeG\0r\0\xfc\0\n\0", 10) << QStringLiteral("Grü\r\n");
    QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xfe\xff\0G\0r\0\xfc\0\n", 10) << QStringLiteral("Grü\r\n");
    // The literal is split before the e because \x takes in every hex digit that follows; joined,
    // \x9f and e would be read as one escape.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbfGr\xc3\xbc\xc3\x9f"
                                                  "e\n")
                                    << QStringLiteral("Grüße\r\n");
    // There is no BOM, and the bytes are not valid UTF-8. The euro sign and the curly quotes tell
    // Windows-1252 from Latin-1, which has control characters at those places. The literal is
    // split for the same reason as above.
    QTest::newRow("Windows-1252") << QByteArray("Gr\xfc\xdf"
                                                "e \x80 \x93q\x94\n")
                                  << QStringLiteral("Grüße € “q”\r\n");
    // No line at all gives an empty text, not a single line break.
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestOrderEmails::templateFilesAreReadLineByLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // The fixture provides the folder for the file and the prompter that would record a complaint.
    // The last check makes sure that no encoding, not even one without a BOM, brings up a message.
    MailFixture f;
    QCOMPARE(ReadTextFile(f.WriteFile(QStringLiteral("t.txt"), content)), expected);
    QVERIFY(f.prompter.shown.isEmpty());
}

// Both cases return an empty text, so the result alone does not tell a missing file from an empty
// one; the message does. The silent case comes first because the prompter collects its texts over
// the whole test.
void TestOrderEmails::unreadableTemplateIsReported()
{
    MailFixture f;
    QCOMPARE(ReadTextFile(QString()), QString());
    QVERIFY(f.prompter.shown.isEmpty());
    const QString missing = f.files.filePath(QStringLiteral("missing.txt"));
    QCOMPARE(ReadTextFile(missing), QString());
    QCOMPARE(f.prompter.Texts(), QStringList{QStringLiteral("No such file or directory (%1)").arg(missing)});
}

// A leading backslash means "below the program folder", and the folder is put in front without
// touching the rest. That holds for two backslashes as well: \\server\reg.txt does not lead to
// another computer. A path starting with a slash stays as it is.
void TestOrderEmails::backslashPathsAreBelowTheProgram()
{
    MailFixture f;
    QCOMPARE(ResolvePath(QStringLiteral("\\mail\\reg.txt")), gAppPath + QStringLiteral("\\mail\\reg.txt"));
    QCOMPARE(ResolvePath(QStringLiteral("\\\\server\\reg.txt")), gAppPath + QStringLiteral("\\\\server\\reg.txt"));
    QCOMPARE(ResolvePath(QStringLiteral("/abs/reg.txt")), QStringLiteral("/abs/reg.txt"));
    // mkpath also succeeds when the folder is already there, so running the test again does no
    // harm.
    QDir(gAppPath).mkpath(QStringLiteral("mail"));
    QFile file(gAppPath + QStringLiteral("/mail/reg.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("below the program\n");
    file.close();
    QCOMPARE(ReadTextFile(ResolvePath(QStringLiteral("\\mail\\reg.txt"))), QStringLiteral("below the program\r\n"));
}

void TestOrderEmails::eachOrderGetsItsMessageAndMark()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    // The apostrophe would end an SQL text that is not quoted, and the bar and the angle brackets
    // would suffer if any step split at bars or handled the name as HTML. Subject and body must
    // show the name unchanged.
    const int anna = f.Order(QStringLiteral("Anna O'Neil | <b>x</b>"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"), QStringLiteral("R-2"));
    QCOMPARE(f.Run(), 0);
    QCOMPARE(f.prompter.Texts(), QStringList{"2 emails where sent successfully."});
    QVERIFY(f.IsMarked(anna) && f.IsMarked(bob));
    // A copy of the list that is not const, since the two messages may have to change places
    // below.
    QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 2);
    // The two went side by side, each on a session of its own: either may arrive first.
    if (Recipients(messages[0]) != QStringList{"anna@example.com"})
        messages.swapItemsAt(0, 1);
    // This also settles the swap: if neither message was for Anna, the exchange did not help and
    // the test ends here.
    QCOMPARE(Recipients(messages[0]), QStringList{"anna@example.com"});
    QCOMPARE(Field(messages[0], "subject"), QStringLiteral("Atlas for Anna O'Neil | <b>x</b>"));
    QCOMPARE(Field(messages[0], "body"), QStringLiteral("Dear Anna O'Neil | <b>x</b>,\r\nyour code is R-1.\r\n"));
    QCOMPARE(Field(messages[1], "body"), QStringLiteral("Dear Bob,\r\nyour code is R-2.\r\n"));
    QCOMPARE(Field(messages[1], "to"), QStringLiteral("bob@example.com"));
    QCOMPARE(Field(messages[1], "from_name"), QStringLiteral("Velmora Sales"));
    // Nothing left unsent: nothing is sent again.
    f.prompter.shown.clear();
    QCOMPARE(f.Run(), 0);
    // Having nothing to send is a success: the result is 0 and the failure sentence does not
    // follow. The server's count stays at 2, so the marks of the first run were respected.
    QCOMPARE(f.prompter.Texts(), QStringList{"No emails where sent."});
    QCOMPARE(server.Messages().size(), 2);
}

// A run opens as many sessions as the account allows and the orders need, each keeping its connection for the next
// message; with one session the messages go in the orders' key order.
void TestOrderEmails::sessionsFollowTheAccount_data()
{
    // The expected number of connections is the smaller of sessions and orders, with a stored 0
    // counted as 1: 3 sessions for 10 orders give 3, 16 for 5 give 5, and 0 for 4 gives 1.
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("orders");
    QTest::addColumn<int>("connections");
    QTest::newRow("one session") << 1 << 6 << 1;
    QTest::newRow("three sessions") << 3 << 10 << 3;
    QTest::newRow("more sessions than orders") << 16 << 5 << 5;
    QTest::newRow("none, stored by other means") << 0 << 4 << 1;
}

void TestOrderEmails::sessionsFollowTheAccount()
{
    QFETCH(int, parallel);
    QFETCH(int, orders);
    QFETCH(int, connections);
    SmtpTestServer::Options options;
    options.quiet = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    OrderRun f(server);
    f.Sessions(parallel);
    QStringList addresses;
    for (int i = 1; i <= orders; ++i) {
        addresses << QStringLiteral("user%1@example.com").arg(i);
        f.Order(QStringLiteral("User %1").arg(i), addresses.last());
    }
    QCOMPARE(f.Run(), 0);
    // An exact count proves reuse as well as the limit: 10 orders over 3 sessions would need more
    // than 3 connections if a session opened a new one for each message.
    QCOMPARE(server.Connections(), connections);
    QStringList received;
    for (const QJsonObject& message : server.Messages())
        received << Recipients(message);
    // With one session the order of arrival is part of the check. With several it is not fixed, so
    // both lists are sorted. They are sorted as text, user10 before user2, which is harmless
    // because it happens to both.
    if (parallel > 1) {
        std::sort(received.begin(), received.end());
        std::sort(addresses.begin(), addresses.end());
    }
    // Equal lists mean that no order was left out and none was sent twice.
    QCOMPARE(received, addresses);
    QCOMPARE(f.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE EmailSent = No")).toInt(), 0);
}

// At the failure no message starts; one in flight beside it finishes and is marked.
void TestOrderEmails::secondOfThreeRefused_data()
{
    QTest::addColumn<int>("parallel");
    QTest::newRow("one session") << 1;
    QTest::newRow("four sessions") << 4;
}

// The server refuses only Bob's address. With one session Carl's message never starts, which
// leaves one message and one mark. With four sessions all three start together, so Anna's and
// Carl's are delivered and marked.
void TestOrderEmails::secondOfThreeRefused()
{
    QFETCH(int, parallel);
    SmtpTestServer::Options options;
    // The parts of a scripted fault are the SMTP step, what happens there and the address it is
    // meant for, so the other recipients are accepted.
    options.faults = QStringList{QStringLiteral("rcpt:550:bob@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    OrderRun f(server);
    f.Sessions(parallel);
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int carl = f.Order(QStringLiteral("Carl"), QStringLiteral("carl@example.com"));
    // Four sessions are enough for all three orders at once, so Carl's message is already under
    // way when Bob is refused.
    const bool carlInFlight = parallel > 1;
    QCOMPARE(f.Run(), 550);
    // Two texts in this order: first the failure with the server's own reply, then the closing
    // text with the count of messages that did go out.
    QCOMPARE(f.prompter.Texts(),
             (QStringList{"Send emails failed (error 550). Please check your internet connection and email properties "
                          "and try again\r\rThe mail server refused the recipient bob@example.com: 550 scripted "
                          "failure at rcpt",
                          QString(carlInFlight ? "2 emails where sent successfully.\r\r"
                                               : "One email was sent successfully.\r\r")
                              + kSummaryFailed}));
    QVERIFY(f.IsMarked(anna));
    QVERIFY(!f.IsMarked(bob));
    QCOMPARE(f.IsMarked(carl), carlInFlight);
    QCOMPARE(server.Messages().size(), carlInFlight ? 2 : 1);
    // The error remains the last text in the status panel; the run does not put "idle" over it.
    QVERIFY(f.panel.texts.last().startsWith(
        QStringLiteral("Email status: Error (550) The mail server refused the recipient bob@example.com: 550")));
}

void TestOrderEmails::failureAtTheFirstOrder_data()
{
    QTest::addColumn<QString>("tls");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("number");
    // The fault names no address, so it hits any message that reaches the data step. The number is
    // the transport base plus 28, which is how a server that falls silent is reported.
    QTest::newRow("stall") << "none"
                           << "" << QStringList{"data:stall"} << int(kMailErrorTransport + 28);
    // The account has a login, but the server offers no encryption, so the message must fail
    // before the password is sent.
    QTest::newRow("login without STARTTLS") << "none"
                                            << "sales:secret" << QStringList() << int(kMailErrorTlsRequired);
    QTest::newRow("attachment missing") << "none"
                                        << "" << QStringList() << int(kMailErrorAttachment);
}

// In each row the cause concerns the account, the server or the product rather than one recipient.
// So neither order can succeed, no matter whether the second was started beside the first.
void TestOrderEmails::failureAtTheFirstOrder()
{
    QFETCH(QString, tls);
    QFETCH(QString, auth);
    QFETCH(QStringList, faults);
    QFETCH(int, number);
    SmtpTestServer::Options options;
    options.tls = tls;
    options.auth = auth;
    options.faults = faults;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    OrderRun f(server);
    // The test server runs on this computer, where a login in plain text can be permitted. Only
    // with that switched off does the row without STARTTLS fail.
    gMailTransport().plainLoginToLoopback = false;
    // The password is stored in the form ProtectPassword gives it, because the run reads it back
    // from the account; a stored text that cannot be read back fails with another number.
    if (!auth.isEmpty())
        f.db.Exec(QStringLiteral("UPDATE MailAccounts SET authentication = Yes, userName = 'sales', userPassword = %1")
                      .arg(QuoteForDatabase(*ProtectPassword(QStringLiteral("secret")))));
    // The expected number also selects the setup: only the attachment row needs a product that
    // names a file which does not exist.
    if (number == kMailErrorAttachment)
        f.db.Exec(QStringLiteral("UPDATE Products SET AttachFileName = '/no/such/file.pdf'"));
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    QCOMPARE(f.Run(), number);
    // Only the last text is compared, since the failure text before it is different in each row.
    // Nothing was sent, so a single CR stands between the two sentences.
    QCOMPARE(f.prompter.Texts().last(), "No emails where sent.\r" + kSummaryFailed);
    QVERIFY(!f.IsMarked(anna) && !f.IsMarked(bob));
    QVERIFY(f.panel.texts.last().startsWith(QStringLiteral("Email status: Error (%1) ").arg(number)));
    QVERIFY(server.Messages().isEmpty());
}

// Orders without a usable address do not fail the run: the result stays 0, and the closing text
// counts them. The good order is added last, so the run has to get past the other two to reach it.
void TestOrderEmails::ordersWithoutAValidAddressArePassedOver()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    const int none = f.Order(QStringLiteral("No Address"), QString());
    // If this address went to the server as it is, its second line would be a command adding
    // another recipient. It has to be rejected as a whole instead of being shortened to its valid
    // beginning.
    const int bad = f.Order(QStringLiteral("Bad"), QStringLiteral("bad@example.com\r\nRCPT TO:<evil@example.com>"));
    const int good = f.Order(QStringLiteral("Good"), QStringLiteral("good@example.com"));
    QCOMPARE(f.Run(), 0);
    // The missing and the malformed address are counted together, which makes 2.
    QCOMPARE(f.prompter.Texts(),
             QStringList{"One email was sent successfully.\r\r2 orders were passed over because their users have no "
                         "valid email address; they were not marked as sent."});
    QVERIFY(!f.IsMarked(none) && !f.IsMarked(bad) && f.IsMarked(good));
    QCOMPARE(server.Messages().size(), 1);
    QCOMPARE(Recipients(server.Messages()[0]), QStringList{"good@example.com"});
}

// In debug mode the message really leaves, but for the default address. The order stays unmarked,
// so a later run with debug mode off still finds it due.
void TestOrderEmails::debugModeMarksNothing()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    gSystemSettings().gDebugMode = 1;
    gSystemSettings().gDefaultEmailAddress = QStringLiteral("qa@velmora.test");
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    QCOMPARE(f.Run(), 0);
    QCOMPARE(f.prompter.Texts(),
             QStringList{"One email was sent successfully.\r\rDebug mode is on: the emails went to the default "
                         "address (qa@velmora.test), and no order was marked as sent."});
    QVERIFY(!f.IsMarked(anna));
    // value(0) gives an empty object if nothing arrived, so the comparison fails in the normal way
    // instead of the list access aborting the program.
    QCOMPARE(Recipients(server.Messages().value(0)), QStringList{"qa@velmora.test"});
}

void TestOrderEmails::incompleteProductsAreReported_data()
{
    // Each row holds an SQL statement that takes away one thing the run needs. The results tell
    // the cases apart: 1 when the product is not found, 2 when its own data is incomplete, 3 when
    // its account key leads to no account.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("no product") << "DELETE FROM Products" << 1
                                << "Product 'Atlas' does not have an email account. Please create an account for this "
                                   "product and resend the email";
    QTest::newRow("no subject") << "UPDATE Products SET Subject = NULL" << 2
                                << "Information is missing for product 'Atlas'. Please update the product information "
                                   "and send again";
    // A key of 0 counts as "no account chosen" and therefore as missing information, unlike a key
    // whose account has been deleted, which gives 3.
    QTest::newRow("no account key") << "UPDATE Products SET EmailAccount = 0" << 2
                                    << "Information is missing for product 'Atlas'. Please update the product "
                                       "information and send again";
    QTest::newRow("account gone") << "DELETE FROM MailAccounts" << 3
                                  << "The email account for product 'Atlas' does not exist. Please select another "
                                     "account for this product and resend the email";
}

void TestOrderEmails::incompleteProductsAreReported()
{
    QFETCH(QString, change);
    QFETCH(int, result);
    QFETCH(QString, message);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    // The order is already there when the change is made, so there is something to send and only
    // the change can stop it.
    f.db.Exec(change);
    QCOMPARE(f.Run(), result);
    QCOMPARE(f.prompter.Texts(), QStringList{message});
    // The product is checked before a connection is made, so the server must not notice anything.
    QCOMPARE(server.Connections(), 0);
    // A product key that is no number finds no product.
    f.prompter.shown.clear();
    // In the rows that keep their product, this text would find it if it went into the statement
    // as it is, and the result would be 2 or 3.
    QCOMPARE(SendRegistrationEmails(QStringLiteral("1 OR 1=1"), QStringLiteral("Atlas"), true, 0), 1);
}

void TestOrderEmails::failingMarkStopsTheRun_data()
{
    QTest::addColumn<int>("parallel");
    QTest::newRow("one session") << 1;
    QTest::newRow("four sessions") << 4;
}

// The message whose mark fails stops the run; a message in flight beside it is marked.
void TestOrderEmails::failingMarkStopsTheRun()
{
    QFETCH(int, parallel);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    f.Sessions(parallel);
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int carl = f.Order(QStringLiteral("Carl"), QStringLiteral("carl@example.com"));
    const bool carlInFlight = parallel > 1;
    // The trigger fires before the update of Bob's order and makes it fail, while Anna's and
    // Carl's marks go through. The two texts do the same thing on two engines: RAISE(ABORT) is
    // SQLite's form, RAISE EXCEPTION is PostgreSQL's.
    f.OnOrderUpdate(
        "BEFORE", bob, QStringLiteral("SELECT RAISE(ABORT, 'locked')"), QStringLiteral("RAISE EXCEPTION 'locked'"));
    QCOMPARE(f.Run(), qint32(kMailErrorMarkSent));
    // Only the beginning is compared, because the rest of the text may vary with the engine.
    QVERIFY(f.prompter.Texts().value(0).startsWith(
        QStringLiteral("The email of order %1 was sent, but the order could not be marked as sent").arg(bob)));
    // The count is of messages that left, not of marks made. Bob's mail did go out, so one session
    // gives 2 (Anna and Bob) and four sessions give 3.
    QCOMPARE(f.prompter.Texts().value(1),
             QStringLiteral("%1 emails where sent successfully.\r\r").arg(carlInFlight ? 3 : 2) + kSummaryFailed);
    QVERIFY(f.IsMarked(anna) && !f.IsMarked(bob));
    QCOMPARE(f.IsMarked(carl), carlInFlight);
    QCOMPARE(server.Messages().size(), carlInFlight ? 3 : 2);
}

// The marks are committed in groups: after a commit that fails, each of its group's marks is made again on its own,
// and the orders whose messages left but whose marks still fail are named in one message. Which orders share a
// group depends on the time the messages take, so the test holds for any grouping.
void TestOrderEmails::failingCommitNamesTheOrdersItLeftUnmarked()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    QList<int> orders;
    for (const char* name : {"anna", "bob", "carl"})
        orders << f.Order(QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)));
    // A deferred foreign key fails the commit, never the statement.
    if (TestEngine() == SqlEngine::Sqlite)
        f.db.Exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    f.db.Exec(QStringLiteral("CREATE TABLE Keeper (ID INTEGER PRIMARY KEY)"));
    f.db.Exec(
        QStringLiteral("CREATE TABLE Kept (KeeperID INTEGER REFERENCES Keeper (ID) DEFERRABLE INITIALLY DEFERRED)"));
    // No Keeper has the key -1. Because the constraint is deferred, this insert and the update
    // that triggers it both succeed, and the violation comes up at COMMIT.
    const QString breaks = QStringLiteral("INSERT INTO Kept VALUES (-1)");
    // The same statement is passed twice because it is valid on both engines. It is tied to the
    // second order, so the first and the third can be marked once they are tried on their own.
    f.OnOrderUpdate("AFTER", orders[1], breaks, breaks);
    QCOMPARE(f.Run(), qint32(kMailErrorMarkSent));
    const QStringList texts = f.prompter.Texts();
    QCOMPARE(texts.size(), 2);
    // The engines word the same violation differently: 787 is SQLite's extended code for a foreign
    // key failure, 23503 is PostgreSQL's SQLSTATE for it. The last bracket closes the one opened
    // before "error" in the pattern below.
    const QString failure = TestEngine() == SqlEngine::Sqlite
        ? QStringLiteral("787: FOREIGN KEY constraint failed\\)")
        : QStringLiteral("[0-9]+: .*violates foreign key constraint.*\\(SQLSTATE 23503\\)\\)");
    // Singular and plural are both accepted here, and the first group captures the keys between
    // them, one or several with commas. Which orders they are is checked further down.
    const QRegularExpression named(
        QStringLiteral("^The emails? of orders? ([0-9, ]+) (was|were) sent, but the orders? could not be marked as "
                       "sent \\(error ")
        + failure);
    const QRegularExpressionMatch match = named.match(texts[0]);
    QVERIFY2(match.hasMatch(), qPrintable(texts[0]));
    QList<int> unmarked;
    for (const QString& key : match.captured(1).split(QStringLiteral(", ")))
        unmarked << key.toInt();
    const int sent = int(server.Messages().size());
    QCOMPARE(texts[1], QStringLiteral("%1 emails where sent successfully.\r\r").arg(sent) + kSummaryFailed);
    // Only the order that broke the group stays unmarked; the run stops after the group.
    QCOMPARE(unmarked, QList<int>{orders[1]});
    // Bob's message must have left before his mark can break a commit, and Anna's goes first, so
    // at least two were sent. That is also why the closing text above can count on the plural.
    QVERIFY(sent >= 2);
    // An order is marked if it was sent and is not the one that breaks the commit. If 2 were sent,
    // only the first is marked; if 3 were sent, the first and the third are.
    for (int i = 0; i < orders.size(); ++i)
        QCOMPARE(f.IsMarked(orders[i]), i < sent && i != 1);
}

// Another user's run sends an order it holds (its claim lasts until it commits the order's mark) and one it marked
// after this run read its orders: this run passes both by without a word, and its closing message counts only what
// it sent itself.
void TestOrderEmails::ordersAnotherRunHoldsOrMarkedAreLeftToIt()
{
    if (TestEngine() == SqlEngine::Sqlite)
        QSKIP("claims are PostgreSQL's row locks; a run on SQLite takes none");
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    // The unknown token brings a question after the orders were read, while which the other run marks one.
    OrderRun f(server, "Dear $UserName, $Unknown\r\n");
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int carl = f.Order(QStringLiteral("Carl"), QStringLiteral("carl@example.com"));
    DbError error;
    const std::unique_ptr<Database> other = OpenSecondConnection(&error);
    QVERIFY2(other, qPrintable(error.text));
    // Does its work at the moment the run asks its question: the orders have been read by then,
    // but none has been sent. From here on the texts are looked up in this prompter and not in the
    // fixture's.
    struct MarksWhileAsked : ScriptedPrompter
    {
        // It must hold something before a run that asks a question, since calling an empty
        // std::function throws.
        std::function<void()> meanwhile;
        QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override
        {
            meanwhile();
            return ScriptedPrompter::AskWithButtons(text, captions, caption);
        }
    } prompter;
    // The order of the statements matters. Carl's update comes before BEGIN and is committed at
    // once, so the run finds his order already marked. Bob's row is locked inside a transaction
    // that stays open, so his order remains claimed until the ROLLBACK below.
    prompter.meanwhile = [&] {
        other->Execute(QStringLiteral("UPDATE Orders SET EmailSent = Yes WHERE OrderID = %1").arg(carl));
        other->Execute(QStringLiteral("BEGIN"));
        other->OpenRecordset(QStringLiteral("SELECT OrderID FROM Orders WHERE OrderID = %1 FOR UPDATE").arg(bob));
    };
    QCOMPARE(f.Run(), 0);
    // Text 0 is the question about the unknown token and text 1 the closing text. The second run
    // adds its own pair, which is why its closing text is number 3.
    QCOMPARE(prompter.Texts().value(1), QStringLiteral("One email was sent successfully."));
    QCOMPARE(server.Messages().size(), 1);
    QCOMPARE(Recipients(server.Messages()[0]), QStringList{"anna@example.com"});
    QVERIFY(f.IsMarked(anna) && !f.IsMarked(bob));
    // Once the other run let go of its order without sending it, the next run sends it.
    other->Execute(QStringLiteral("ROLLBACK"));
    // The question comes up again because the template is the same. Left as it was, the function
    // would lock Bob's order a second time.
    prompter.meanwhile = [] {};
    QCOMPARE(f.Run(), 0);
    QCOMPARE(prompter.Texts().value(3), QStringLiteral("One email was sent successfully."));
    QCOMPARE(Recipients(server.Messages().value(1)), QStringList{"bob@example.com"});
    QCOMPARE(server.Messages().size(), 2);
    QVERIFY(f.IsMarked(bob));
}

void TestOrderEmails::filterAndSingleOrder()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    OrderRun f(server);
    const int anna = f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    const int bob = f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // The condition is true for every order. If it were joined to the others without brackets, its
    // OR would cancel them, and Anna's marked order would be sent too; a single message shows that
    // the mark still counts.
    f.panel.filter = QStringLiteral("users.name = 'Bob' OR 1 = 1");
    f.db.Exec(QStringLiteral("UPDATE Orders SET EmailSent = Yes WHERE OrderID = %1").arg(anna));
    QCOMPARE(f.Run(), 0);
    QCOMPARE(server.Messages().size(), 1);
    QCOMPARE(Recipients(server.Messages()[0]), QStringList{"bob@example.com"});
    // One order is sent again whatever its mark, and without the filter.
    f.panel.filter = QStringLiteral("users.name = 'Nobody'");
    QCOMPARE(f.Run(anna), 0);
    QCOMPARE(Recipients(server.Messages().value(1)), QStringList{"anna@example.com"});
    // Sending Anna's order again leaves it marked, and Bob's mark from the first run is untouched.
    QVERIFY(f.IsMarked(anna) && f.IsMarked(bob));
}

// The refusal of Bob produces texts on every path a failure takes, the panel, the prompter and the
// stored failure, so there is something in which the password could turn up.
void TestOrderEmails::passwordIsNeverShown()
{
    const QString secret = QStringLiteral("Top-Secret-42");
    SmtpTestServer::Options options;
    options.tls = QStringLiteral("starttls");
    options.auth = QStringLiteral("sales:") + secret;
    options.faults = QStringList{QStringLiteral("rcpt:550:bob@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    OrderRun f(server);
    f.db.Exec(QStringLiteral("UPDATE MailAccounts SET authentication = Yes, userName = 'sales', userPassword = %1")
                  .arg(QuoteForDatabase(*ProtectPassword(secret))));
    f.Order(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    f.Order(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    QCOMPARE(f.Run(), 550);
    QCOMPARE(server.Messages().size(), 1);
    // Shows that the encrypted path was really taken, so that a login did take part in the run.
    QVERIFY(server.Commands().contains(QStringLiteral("STARTTLS")));
    const QString everything
        = f.panel.texts.join(QLatin1Char('\n')) + f.prompter.Texts().join(QLatin1Char('\n')) + LastMailFailure().text;
    QVERIFY(!everything.contains(secret));
    // SMTP logins can carry the password in Base64, so that form is searched for as well.
    QVERIFY(!everything.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    // A stored password this installation cannot read is reported, and nothing is sent.
    f.db.Exec(QStringLiteral("UPDATE MailAccounts SET userPassword = 'sbx1:AAAA'"));
    // With the marks cleared both orders are due again. The unreadable password is then the only
    // thing that keeps them from being sent, and the server's count stays at 1.
    f.db.Exec(QStringLiteral("UPDATE Orders SET EmailSent = No"));
    f.prompter.shown.clear();
    QCOMPARE(f.Run(), qint32(kMailErrorPassword));
    QVERIFY(f.prompter.Texts().value(0).startsWith(
        QStringLiteral("The password of the mail account \"Velmora Sales\" cannot be read: ")));
    QCOMPARE(server.Messages().size(), 1);
}

// Runs the class on SQLite and on PostgreSQL; tests in which the two differ ask TestEngine() which
// one is in use.
VELMORA_TEST_ON_BOTH_ENGINES(TestOrderEmails)
#include "tst_orderemails.moc"
