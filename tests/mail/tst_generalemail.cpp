/*
 * Sends general emails to the users of a grid through an SMTP test server and checks what arrives,
 * what the user is told and which positions are shown. A text without $UserName goes out in
 * batches by blind copy; one with it goes out as a separate message per row. GeneralRun joins the
 * mail fixture, an account and a filled grid, so the server has to exist first because the account
 * needs its address. The last tests drive the window instead, a single instance that outlives each
 * test and therefore has to be loaded with the test's own grid.
 */
#include "MailFixture.h"
#include "app/WindowControls.h"
#include "common/Grid.h"
#include "mail/SendEmails.h"
#include "mail/frmSendGeneralEmail.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Every position the run showed.
struct Positions : MailRunProgress
{
    // Start and Step write to the same list, so a test can check their order too: three rows give
    // "start 3", "1 of 3", "2 of 3", "3 of 3".
    QStringList shown;
    void Start(int count) override { shown << QStringLiteral("start %1").arg(count); }
    void Step(int position, int count) override { shown << QStringLiteral("%1 of %2").arg(position).arg(count); }
};

// A list grid of `rows` users: name in column 1, address in column 2 ("" for the rows in `noAddress`).
void FillList(Grid& grid, int rows, const QList<int>& noAddress = {})
{
    // The size is set on each call, so a grid already in use can be filled again with fewer rows,
    // as when one test goes from 120 rows to 2.
    grid.SetMaxCols(2);
    grid.SetMaxRows(rows);
    for (int row = 1; row <= rows; ++row) {
        grid.SetCellText(1, row, QStringLiteral("User %1").arg(row));
        grid.SetCellText(2, row, noAddress.contains(row) ? QString() : QStringLiteral("user%1@example.com").arg(row));
    }
}

struct GeneralRun : MailFixture
{
    // The key of the account that Run sends with; missingAccount changes it to one that does not
    // exist.
    int account = 0;
    Grid grid;
    Positions positions;

    GeneralRun(const SmtpTestServer& server, int rows, const QList<int>& noAddress = {})
        : MailFixture(&server)
    {
        account = AddAccount(server.Address());
        FillList(grid, rows, noAddress);
        // A position away from the first cell, so that a run which moved the grid's current cell
        // and did not put it back would be noticed.
        grid.SetCol(2);
        grid.SetRow(3);
    }
    // The last two arguments are the name and address columns as FillList lays them out. The
    // result is 0 when the run completes, the server's reply code when it refuses a recipient, and
    // 1 when the account does not exist.
    qint32 Run(const QString& subject, const QString& body)
    {
        GridRecipients list(grid);
        return SendGeneralEmails(account, subject, body, QString(), positions, list, 1, 2);
    }
};

} // namespace

class TestGeneralEmail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void batchesGoInBlindCopy();
    void userNameMakesItPersonal_data();
    void userNameMakesItPersonal();
    void failureStopsAtItsRow();
    void badAddressesAreSkippedAndNamed_data();
    void badAddressesAreSkippedAndNamed();
    void missingAccount();
    void windowChecksBeforeSending_data();
    void windowChecksBeforeSending();
    void windowSendsAndKeepsItsChoices();
};

void TestGeneralEmail::batchesGoInBlindCopy()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 120, {60});
    // Batches are cut by rows, not by addresses: rows 1 to 50, 51 to 100 and 101 to 120. Row 60
    // has no address, so the second message has 49 recipients and the third 20; filling up each
    // batch would have given 50, 50 and 19.
    gSystemSettings().gNumOfEmailsInBulk = 50;
    QCOMPARE(f.Run(QStringLiteral("News"), QStringLiteral("Hello all\r\n")), 0);
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 3);
    // The row without an address is left out of its batch.
    QCOMPARE(Recipients(messages[0]).size(), 50);
    QCOMPARE(Recipients(messages[1]).size(), 49);
    QCOMPARE(Recipients(messages[2]).size(), 20);
    QVERIFY(!Recipients(messages[1]).contains(QStringLiteral("user60@example.com")));
    QCOMPARE(Recipients(messages[2]).last(), QStringLiteral("user120@example.com"));
    for (const QJsonObject& message : messages) {
        // The whole raw message is searched, headers included. The addresses belong in the
        // envelope alone, or each recipient could read who else got the mail.
        QVERIFY(!QString::fromUtf8(FromBase64Field(message, "raw")).contains(QLatin1String("user")));
        QCOMPARE(Field(message, "to"), QStringLiteral("undisclosed-recipients:;"));
        QCOMPARE(Field(message, "body"), QStringLiteral("Hello all\r\n"));
    }
    // Progress runs over the rows of the grid, so it ends at 120 although only three messages were
    // sent.
    QCOMPARE(f.positions.shown.first(), QStringLiteral("start 120"));
    QCOMPARE(f.positions.shown.value(1), QStringLiteral("1 of 120"));
    QCOMPARE(f.positions.shown.last(), QStringLiteral("120 of 120"));
    // The grid's position is back where it was.
    QCOMPARE(f.grid.Col(), 2);
    QCOMPARE(f.grid.Row(), 3);

    // A batch size below 1 counts as 1: the run moves on.
    gSystemSettings().gNumOfEmailsInBulk = 0;
    FillList(f.grid, 2);
    QCOMPARE(f.Run(QStringLiteral("News"), QStringLiteral("Hi\r\n")), 0);
    // The server still holds the three messages of the first run; two rows in batches of one add
    // two more.
    QCOMPARE(server.Messages().size(), 5);
}

void TestGeneralEmail::userNameMakesItPersonal_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("subject2");
    QTest::addColumn<QString>("body2");
    // The marker in the subject is enough to switch to one message per row, even when the body is
    // the same for everyone.
    QTest::newRow("subject alone") << "For $UserName"
                                   << "Same body\r\n"
                                   << "For User 2"
                                   << "Same body\r\n";
    // Only the first marker of the body is replaced; the second goes out as typed.
    QTest::newRow("twice in the body") << "News"
                                       << "$UserName and $UserName\r\n"
                                       << "News"
                                       << "User 2 and $UserName\r\n";
}

void TestGeneralEmail::userNameMakesItPersonal()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, subject2);
    QFETCH(QString, body2);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 3, {3});
    QCOMPARE(f.Run(subject, body), 0);
    // The row without an address gets nothing; each other row a message of its own.
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(Recipients(messages[1]), QStringList{"user2@example.com"});
    // A personal message names its recipient in the header, unlike a batch, which hides its list.
    QCOMPARE(Field(messages[1], "to"), QStringLiteral("user2@example.com"));
    QCOMPARE(Field(messages[1], "subject"), subject2);
    QCOMPARE(Field(messages[1], "body"), body2);
    // The third row takes its step like the others, although nothing is sent for it.
    QCOMPARE(f.positions.shown, (QStringList{"start 3", "1 of 3", "2 of 3", "3 of 3"}));
}

void TestGeneralEmail::failureStopsAtItsRow()
{
    SmtpTestServer::Options options;
    // Makes the server answer 550 to this one recipient and accept the rest.
    options.faults = QStringList{QStringLiteral("rcpt:550:user7@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    GeneralRun f(server, 20);
    // The marker in the subject gives each row its own message, so rows 1 to 6 are delivered
    // before row 7 is refused, and the refusal's code becomes the result.
    QCOMPARE(f.Run(QStringLiteral("Hi $UserName"), QStringLiteral("Body\r\n")), 550);
    QCOMPARE(server.Messages().size(), 6);
    QCOMPARE(Recipients(server.Messages().last()), QStringList{"user6@example.com"});
    // A row's position is shown before its message is sent, so the last one names the row that
    // failed. Rows 8 to 20 are never reached.
    QCOMPARE(f.positions.shown.last(), QStringLiteral("7 of 20"));
    QCOMPARE(f.prompter.Texts(),
             QStringList{"Send emails failed (error 550). Please check your internet connection and email properties "
                         "and try again\r\rThe mail server refused the recipient user7@example.com: 550 scripted "
                         "failure at rcpt"});
    // The grid's position is restored on the failing path as well.
    QCOMPARE(f.grid.Row(), 3);
}

void TestGeneralEmail::badAddressesAreSkippedAndNamed_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("messages");
    // Four of the eight rows have a usable address: one shared message in a batch, four when each
    // row gets its own.
    QTest::newRow("batch") << "News" << 1;
    QTest::newRow("personal") << "News for $UserName" << 4;
}

void TestGeneralEmail::badAddressesAreSkippedAndNamed()
{
    QFETCH(QString, subject);
    QFETCH(int, messages);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 8);
    // Blank only (no address), a list and a route (header and envelope would disagree), no domain.
    f.grid.SetCellText(2, 2, QStringLiteral("  "));
    f.grid.SetCellText(2, 4, QStringLiteral("a@x.test,b@y.test"));
    f.grid.SetCellText(2, 5, QStringLiteral("@route:bob@x.test"));
    f.grid.SetCellText(2, 7, QStringLiteral("carl@"));
    // Skipped addresses do not count as a failure of the run, so the result is still 0.
    QCOMPARE(f.Run(subject, QStringLiteral("Body\r\n")), 0);
    QStringList received;
    // Joining the recipients of all messages lets both modes be checked against one list, in the
    // order of the rows.
    for (const QJsonObject& message : server.Messages())
        received << Recipients(message);
    QCOMPARE(server.Messages().size(), messages);
    QCOMPARE(received,
             (QStringList{"user1@example.com", "user3@example.com", "user6@example.com", "user8@example.com"}));
    // Row 2 is not among the three: a blank cell counts as having no address and is passed over
    // silently. The others are named by grid row, so the user can find them.
    QCOMPARE(f.prompter.Texts(),
             QStringList{"Not sent to 3 rows of the list, whose address is not a valid email address:\r\rrow 4: "
                         "a@x.test,b@y.test\rrow 5: @route:bob@x.test\rrow 7: carl@"});
}

void TestGeneralEmail::missingAccount()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 2);
    // The fixture has added just one account, so the next key belongs to none.
    f.account += 1;
    QCOMPARE(f.Run(QStringLiteral("Hi"), QStringLiteral("Body\r\n")), 1);
    QCOMPARE(f.prompter.Texts(),
             QStringList{"This email account does not exist. Please select another account and try again"});
    // The account is looked up before any connection is made.
    QCOMPARE(server.Connections(), 0);
}

void TestGeneralEmail::windowChecksBeforeSending_data()
{
    QTest::addColumn<bool>("withTemplate");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QStringList>("texts");
    // Each of the first three rows lacks exactly one thing, so the message shown tells which check
    // stopped the run. The last row is complete and gets as far as the question.
    QTest::newRow("no template") << false << "News" << true
                                 << QStringList{"Email file is empty, please select another file and try again"};
    QTest::newRow("no subject") << true << "" << true
                                << QStringList{"Information is missing, please update the information and try again"};
    QTest::newRow("no account") << true << "News" << false
                                << QStringList{"Information is missing, please update the information and try again"};
    QTest::newRow("cancelled") << true << "News" << true
                               << QStringList{"This will send the selected Email to the users in the current list "
                                              "(using the current filter). Do you wish to continue?"};
}

void TestGeneralEmail::windowChecksBeforeSending()
{
    QFETCH(bool, withTemplate);
    QFETCH(QString, subject);
    QFETCH(bool, withAccount);
    QFETCH(QStringList, texts);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 2);
    frmSendGeneralEmail& window = frmSendGeneralEmail::Instance();
    window.Load(f.grid);
    // All three inputs are set in every case, because the window is shared and may show choices
    // kept from an earlier use.
    Control<QComboBox>(&window, "cmbMailAccounts")->setCurrentIndex(withAccount ? 0 : -1);
    Control<QLineEdit>(&window, "txtSubject")->setText(subject);
    Control<QLineEdit>(&window, "txtFile")
        ->setText(withTemplate ? f.WriteFile(QStringLiteral("t.txt"), "Hi\n") : QString());
    // Only the complete form needs this answer; the other cases end at their message.
    f.prompter.answers.enqueue(Prompter::Answer::Cancel);
    Click(&window, "OKButton");
    QCOMPARE(f.prompter.Texts(), texts);
    QCOMPARE(server.Connections(), 0);
}

void TestGeneralEmail::windowSendsAndKeepsItsChoices()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    GeneralRun f(server, 3);
    // A second account on the same server. Choosing this one rather than the first shows later
    // that the window brings back the stored choice and not merely the top entry.
    f.AddAccount(server.Address(), false, QString(), QString(), QStringLiteral("Other"));
    const QString templatePath = f.WriteFile(QStringLiteral("news.txt"), "News for $UserName\n");
    const QString attachment = f.WriteFile(QStringLiteral("flyer.pdf"), "%PDF-1.4");
    frmSendGeneralEmail& window = frmSendGeneralEmail::Instance();
    window.Load(f.grid);
    auto* accounts = Control<QComboBox>(&window, "cmbMailAccounts");
    // Nothing has been stored yet, so the window opens without an account and the user has to
    // choose one.
    QCOMPARE(accounts->currentIndex(), -1);
    accounts->setCurrentIndex(accounts->findText(QStringLiteral("Other")));
    Control<QLineEdit>(&window, "txtSubject")->setText(QStringLiteral("Spring"));
    // The prompter hands out file names in the order queued, so the template's chooser must be
    // used before the attachment's.
    f.prompter.fileNames << templatePath << attachment;
    Click(&window, "btnChooseFile");
    // Enter on the focused chooser chooses, and sends nothing.
    auto* chooseAttachment = Control<QPushButton>(&window, "btnChooseAttachment");
    chooseAttachment->setFocus();
    QTest::keyClick(chooseAttachment, Qt::Key_Return);
    QVERIFY(server.Messages().isEmpty());
    QCOMPARE(f.prompter.fileDialogTitles,
             (QStringList{"Please choose an email template", "Please choose an attachment"}));
    Click(&window, "OKButton");
    QCOMPARE(f.prompter.Texts().last(), QStringLiteral("Sending Emails was successfully completed"));
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 3);
    // The template's marker makes the mail personal, hence three messages, and its bare line feed
    // arrives as the CR LF that mail requires.
    QCOMPARE(Field(messages[2], "body"), QStringLiteral("News for User 3\r\n"));
    QCOMPARE(FromBase64Field(messages[2].value(QLatin1String("attachments")).toArray()[0].toObject(), "data"),
             QByteArray("%PDF-1.4"));
    QCOMPARE(Control<QLabel>(&window, "panel1")->text(), QStringLiteral("3 of 3"));

    // Closing (Esc here) keeps the account, the template and the subject, not the attachment.
    QTest::keyClick(&window, Qt::Key_Escape);
    // The account is stored by name, so it can be found again only as long as an account has that
    // name.
    QCOMPARE(Stored("sendGM_account"), QStringLiteral("Other"));
    QCOMPARE(Stored("sendGM_file"), templatePath);
    QCOMPARE(Stored("sendGM_subject"), QStringLiteral("Spring"));
    window.Load(f.grid);
    QCOMPARE(accounts->currentText(), QStringLiteral("Other"));
    // A new opening shows nothing of the last run's progress.
    QCOMPARE(Control<QLabel>(&window, "panel1")->text(), QStringLiteral("Filter Status"));
    const auto* bar = Control<QProgressBar>(&window, "progressBar");
    // A QProgressBar that has been reset holds a value below its minimum, which sets it apart from
    // a run standing at its first position.
    QVERIFY(bar->value() < bar->minimum());
    QCOMPARE(Control<QLineEdit>(&window, "txtFile")->text(), templatePath);
    // An account of that name no longer there: none is chosen.
    window.reject();
    f.db.Exec(QStringLiteral("UPDATE MailAccounts SET name = 'Renamed' WHERE name = 'Other'"));
    // The stored name still says Other, which no longer matches an account. Falling back to some
    // other entry could send from the wrong account, so the choice stays empty.
    window.Load(f.grid);
    QCOMPARE(accounts->currentIndex(), -1);
    // Closes the shared window, so that it is not left open for whatever runs next.
    window.reject();
}

VELMORA_TEST_ON_BOTH_ENGINES(TestGeneralEmail)
#include "tst_generalemail.moc"
