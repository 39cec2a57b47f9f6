#include "app/WindowControls.h"
#include "mail/MailFixture.h"
#include "orders/frmOrderInfo.h"
#include "support/TestMain.h"
#include "users/frmUserInfo.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// A product whose e-mail goes through an account on the test server, and a user with his editor open.
struct MailOrder : MailFixture
{
    int account = 0;
    int product = 0;
    int reseller = 0;
    int user = 0;
    std::unique_ptr<frmUserInfo> userEditor;

    explicit MailOrder(const SmtpTestServer& server)
        : MailFixture(&server)
    {
        account = AddAccount(server.Address());
        product = AddMailProduct(QStringLiteral("Atlas"),
                                 WriteFile(QStringLiteral("reg.txt"), "Dear $UserName,\r\nyour code is $RegCode.\r\n"),
                                 QStringLiteral("Atlas for $UserName"),
                                 account);
        reseller = AddReseller(QStringLiteral("Handango"));
        user = AddUser(QStringLiteral("Ann O'Neil"), QStringLiteral("ann@example.com"));
        g().gCurrentUserID = user;
        userEditor = std::make_unique<frmUserInfo>(nullptr);
        userEditor->show();
    }
};

} // namespace

class TestSendRegEmail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { ResetCrossWindowValues(); }
    void newOrderIsSavedSentAndMarked();
};

void TestSendRegEmail::newOrderIsSavedSentAndMarked()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailOrder f(server);
    // An unsent order of the same user with the same order number and registration name: looking the new order
    // up by those values would find this one and send it in its place.
    const int older
        = f.AddFullOrder(f.user, f.product, f.reseller, QStringLiteral("H-1"), QString(), QStringLiteral("OLD"));

    g().gCurrentOrderID = 0;
    frmOrderInfo editor(*f.userEditor);
    editor.show();
    QComboBox* products = Control<QComboBox>(&editor, "cmbProducts");
    products->setCurrentIndex(products->findText(QStringLiteral("Atlas")));
    Q_EMIT products->activated(products->currentIndex());
    Control<QLineEdit>(&editor, "txtOrderID")->setText(QStringLiteral("H-1"));
    Control<QLineEdit>(&editor, "txtRegCode")->setText(QStringLiteral("NEW'1"));
    Click(&editor, "sendMail");

    QVERIFY(!editor.isVisible());
    const int added = f.db.Scalar(QStringLiteral("SELECT MAX(OrderID) FROM Orders")).toInt();
    QVERIFY(added != older);
    QCOMPARE(f.prompter.Texts(), QStringList{"One email was sent successfully."});
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(Recipients(messages[0]), QStringList{"ann@example.com"});
    QCOMPARE(Field(messages[0], "body"), QStringLiteral("Dear Ann O'Neil,\r\nyour code is NEW'1.\r\n"));
    QVERIFY(f.IsMarked(added));
    QVERIFY(!f.IsMarked(older));

    // The user editor shows the new order as sent.
    const Grid& grid = *Control<Grid>(f.userEditor.get(), "grid");
    int row = 0;
    for (int r = 1; r <= grid.MaxRows(); ++r)
        if (grid.CellText(17, r) == QString::number(added))
            row = r;
    QVERIFY(row > 0);
    QCOMPARE(grid.CellText(6, row), QStringLiteral("Yes"));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestSendRegEmail)
#include "tst_sendregemail.moc"
