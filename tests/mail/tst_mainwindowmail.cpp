/*
 * Triggers the main window's send action and checks what the user, the database and the SMTP test
 * server each see of it. MainRun fills the database and keeps the keys of its rows; a test then
 * opens the window, chooses one product or ALL, triggers the action and compares the prompter's
 * texts, the grid, the orders' marks and the received messages. The server has to exist before
 * MainRun, because the mail account stores its address. Rows that a test adds or changes go in
 * before the window opens.
 */
#include "MailFixture.h"
#include "support/TestMain.h"

#include <QAction>

namespace {

// Each test expects this as the first prompt and compares it as a whole, so a change of the
// wording fails all three.
const QString kQuestion = QStringLiteral(
    "This will send Registration Emails to the Users in the current list (using the current filter) who have not yet "
    "received an Email (Email Sent = 'No'). Do you wish to continue?");

// Two products with their e-mails on the test server, an order each, and the main window over them.
struct MainRun : MailFixture
{
    int alpha = 0;
    int beta = 0;
    int alphaOrder = 0;
    int betaOrder = 0;

    // Both products share the template, the account and the reseller, so a different outcome for
    // one of them comes from its own row or its orders.
    explicit MainRun(const SmtpTestServer& server)
        : MailFixture(&server)
    {
        const int account = AddAccount(server.Address());
        const QString path = WriteFile(QStringLiteral("reg.txt"), "Code $RegCode\n");
        alpha = AddMailProduct(QStringLiteral("Alpha"), path, QStringLiteral("Alpha"), account);
        beta = AddMailProduct(QStringLiteral("Beta"), path, QStringLiteral("Beta"), account);
        const int reseller = AddReseller(QStringLiteral("Handango"));
        alphaOrder = AddFullOrder(AddUser(QStringLiteral("Anna"), QStringLiteral("anna@example.com")),
                                  alpha,
                                  reseller,
                                  QStringLiteral("1"),
                                  QStringLiteral("dev"),
                                  QStringLiteral("A-1"));
        betaOrder = AddFullOrder(AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com")),
                                 beta,
                                 reseller,
                                 QStringLiteral("2"),
                                 QStringLiteral("dev"),
                                 QStringLiteral("B-1"));
    }
    // The action is looked up by its object name. findChild gives null for an unknown name, so
    // renaming the action in the window breaks these tests.
    void SendFrom(frmMain& window) { window.findChild<QAction*>(QStringLiteral("sendRegEmailsItem"))->trigger(); }
};

} // namespace

class TestMainWindowMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneProductThenTheListShowsSent();
    void allProducts();
    void allStopsAtAnIncompleteProduct();
};

void TestMainWindowMail::oneProductThenTheListShowsSent()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MainRun f(server);
    auto window = f.Open();
    Choose(*window, QStringLiteral("Alpha"));
    // This cell turns from No to Yes over the run without the test touching the grid, so the
    // window must have read its list again.
    QCOMPARE(GridOf(*window).CellText(6, 1), QStringLiteral("No"));
    f.SendFrom(*window);
    QCOMPARE(f.prompter.Texts(), (QStringList{kQuestion, "One email was sent successfully."}));
    QCOMPARE(GridOf(*window).CellText(6, 1), QStringLiteral("Yes"));
    QCOMPARE(PanelText(*window, 4), QStringLiteral("Email status: idle"));
    // Beta's order is unsent too, but only Alpha was chosen.
    QVERIFY(!f.IsMarked(f.betaOrder));
    QCOMPARE(Recipients(server.Messages().value(0)), QStringList{"anna@example.com"});
}

void TestMainWindowMail::allProducts()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MainRun f(server);
    // A third order, whose user has no address. It must not stop the run: three orders give two
    // messages and one order passed over.
    f.AddFullOrder(f.AddUser(QStringLiteral("Nomail"), QString()),
                   f.beta,
                   f.AddReseller(QStringLiteral("R")),
                   QStringLiteral("3"),
                   QStringLiteral("dev"),
                   QStringLiteral("B-2"));
    auto window = f.Open();
    Choose(*window, QStringLiteral("ALL"));
    f.SendFrom(*window);
    // Under ALL the closing text stands for both products together; no count per product appears
    // between it and the question.
    QCOMPARE(f.prompter.Texts(),
             (QStringList{kQuestion,
                          "Sending registration emails was completed successfully\r\rOne order was passed over because "
                          "its user has no valid email address; it was not marked as sent."}));
    QVERIFY(f.IsMarked(f.alphaOrder) && f.IsMarked(f.betaOrder));
    QCOMPARE(server.Messages().size(), 2);
    QCOMPARE(GridOf(*window).CellText(6, 1), QStringLiteral("Yes"));
}

void TestMainWindowMail::allStopsAtAnIncompleteProduct()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MainRun f(server);
    // MainRun has made both products complete, so this leaves Beta as the one with something
    // missing.
    f.db.Exec(QStringLiteral("UPDATE Products SET EmailFileName = NULL WHERE ProductID = %1").arg(f.beta));
    auto window = f.Open();
    Choose(*window, QStringLiteral("ALL"));
    f.SendFrom(*window);
    QCOMPARE(f.prompter.Texts(),
             (QStringList{kQuestion,
                          "Information is missing for product 'Beta'. Please update the product information and send "
                          "again",
                          "Your attempt to send registration emails was not fully completed. Please try again"}));
    // Alpha went before Beta; the list is not refreshed.
    QVERIFY(f.IsMarked(f.alphaOrder));
    QCOMPARE(GridOf(*window).CellText(6, 1), QStringLiteral("No"));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestMainWindowMail)
#include "tst_mainwindowmail.moc"
