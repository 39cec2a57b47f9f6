/*
 * Sends key events to the orders list or the users list and checks whose user window comes up.
 * Each data row names a list, an entry and a key. The test fills the database, opens the list,
 * steps down to row 2, arms a handler for the modal user window and then sends the key. The
 * handler records the name and closes the window, so the checks that follow compare recorded
 * values.
 */
#include "OrdersFixture.h"
#include "WindowControls.h"
#include "support/TestMain.h"
#include "users/frmUserInfo.h"
#include "users/frmUsers.h"

#include <QLineEdit>
#include <QTableView>

// The orders list and the users list from the keyboard: the arrows move the row, Enter opens that row's user as a
// double click does, Esc closes the user again.
class TestListKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enterOpensTheUserOfTheRow_data();
    void enterOpensTheUserOfTheRow();
};

void TestListKeys::enterOpensTheUserOfTheRow_data()
{
    QTest::addColumn<bool>("usersList");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Return on the second order") << false << "ALL" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on the second order") << false << "ALL" << int(Qt::Key_Enter) << true;
    QTest::newRow("Return on an empty list") << false << "<none>" << int(Qt::Key_Return) << false;
    QTest::newRow("Return on the second user") << true << "<none>" << int(Qt::Key_Return) << true;
}

void TestListKeys::enterOpensTheUserOfTheRow()
{
    QFETCH(bool, usersList);
    QFETCH(QString, entry);
    QFETCH(int, key);
    QFETCH(bool, opens);
    OrdersFixture data;
    const int product = data.AddProduct(QStringLiteral("Zeta Pad"));
    const int reseller = data.AddReseller(QStringLiteral("Acme"));
    // Both orders share product and reseller, so the rows differ by user.
    data.AddOrder(data.AddUser(QStringLiteral("Anna O'Brien"), QStringLiteral("anna@example.com")), product, reseller);
    data.AddOrder(data.AddUser(QStringLiteral("Jürgen Müller"), QStringLiteral("jm@example.de")), product, reseller);
    // The users list shows users of a status.
    data.db.Exec(QStringLiteral("UPDATE Users SET UserStatus = 1"));
    auto window = data.Open();
    Choose(*window, entry);
    QWidget* list = window.get();
    if (usersList) {
        frmUsers::Instance().OpenModeless();
        list = &frmUsers::Instance();
        Click(list, "btnSearch");
    }
    // Focus takes effect in the active window, so activation is awaited before any key is sent.
    list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(list));
    Grid& grid = *Control<Grid>(list, "grid");
    QTableView* view = grid.View();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    // Rows count from 1, so one step down from the first row gives 2, even in the blank grid.
    QCOMPARE(grid.Row(), 2);
    const QString listedName = grid.CellText(1, 2);

    QString shownName;
    bool closedByEsc = false;
    Modal opened;
    // Armed before the key is sent, because a modal window holds up the sender until it closes.
    WhenModal<frmUserInfo>(
        [&](frmUserInfo& editor) {
            shownName = Control<QLineEdit>(&editor, "txtName")->text();
            QTest::keyClick(&editor, Qt::Key_Escape);
            closedByEsc = !editor.isVisible();
        },
        &opened);
    QTest::keyClick(view, Qt::Key(key));
    QCOMPARE(Settled(opened), opens ? Modal::Opened : Modal::NotOpened);
    if (opens) {
        QCOMPARE(shownName, listedName);
        QVERIFY(!listedName.isEmpty());
        QVERIFY(closedByEsc);
    }
    // The users list is a shared instance and would otherwise stay open into the next data row.
    frmUsers::Instance().close();
}

VELMORA_TEST(TestListKeys)
#include "tst_listkeys.moc"
