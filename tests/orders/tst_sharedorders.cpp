/*
 * Drives two order editors in turn over one PostgreSQL order row, with a second connection
 * changing that row while the first editor is open. Rows are made with SQL, edited through the
 * windows' own controls and read back with SQL, so that what a window shows is checked against
 * what the database holds. Both halves use the same order, user editor and prompter.
 */
#include "orders/frmOrderInfo.h"
#include "support/TestMain.h"
#include "users/SharedFixture.h"
#include "users/UsersFixture.h"

class TestSharedOrders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void orderMarkedSentMeanwhileIsNotSetBack();
};

// On a shared server, the e-mail run marks the order while its editor is open: the editor's save is refused and the
// mark stays; an editor opened afterwards saves over the marked order. SQLite keeps no row versions to check.
void TestSharedOrders::orderMarkedSentMeanwhileIsNotSetBack()
{
    SharedDatabase data(SqlEngine::Postgres);
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int product = data.Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Alpha')"));
    const int reseller = data.Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES ('Shop')"));
    const int order = data.Insert(QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, DeviceType, "
                                                 "EmailSent) VALUES (%1, %2, %3, 1, No)")
                                      .arg(user)
                                      .arg(product)
                                      .arg(reseller));
    // Asks the database on every call, so it sees the row as it is now and not as an editor holds
    // it. The name is pasted into the SQL and must be a plain column name.
    const auto column = [&](const char* name) {
        return data.db.Scalar(
            QStringLiteral("SELECT %1 FROM Orders WHERE OrderID = %2").arg(QLatin1String(name)).arg(order));
    };
    auto userEditor = data.Editor(user);
    // The constructor gets only the user editor; the order to open is passed in gCurrentOrderID,
    // so that is set first.
    const auto orderEditor = [&] {
        g().gCurrentOrderID = order;
        auto editor = std::make_unique<frmOrderInfo>(*userEditor);
        editor->show();
        return editor;
    };

    auto stale = orderEditor();
    // The editor was shown before this write, so it still holds the order with EmailSent = No.
    data.other->Execute(QStringLiteral("UPDATE Orders set EmailSent = Yes WHERE OrderID = %1").arg(order));
    Type(stale.get(), "txtComments", QStringLiteral("paid"));
    Click(stale.get(), "OKButton");
    QCOMPARE(data.prompter.Texts(), QStringList{ChangedByAnotherUser("order")});
    // The refused save keeps the window and the typed text, and Comments stays empty in the row:
    // nothing of the order was written.
    QVERIFY(stale->isVisible());
    QVERIFY(!stale->WroteOrder());
    QCOMPARE(BoxText(stale.get(), "txtComments"), QStringLiteral("paid"));
    QCOMPARE(column("EmailSent").toBool(), true);
    QCOMPARE(column("Comments").toString(), QString());
    stale.reset();

    // Forget the refusal's message, so that the check for no messages below speaks for the second
    // save alone.
    data.prompter.shown.clear();
    auto fresh = orderEditor();
    Type(fresh.get(), "txtComments", QStringLiteral("paid"));
    Click(fresh.get(), "OKButton");
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(!fresh->isVisible());
    QCOMPARE(column("Comments").toString(), QStringLiteral("paid"));
    QCOMPARE(column("EmailSent").toBool(), true);
}

VELMORA_TEST(TestSharedOrders)
#include "tst_sharedorders.moc"
