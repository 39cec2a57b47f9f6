// The program's own statements for its editors, preferences, products and mail log, written and read back on
// either engine with the same outcome.
#include "app/OrdersList.h"
#include "catalogue/ProductStore.h"
#include "common/ComboFillers.h"
#include "data/DBUtil.h"
#include "data/Preferences.h"
#include "data/WriteGroup.h"
#include "mail/MailLog.h"
#include "orders/OrderRecord.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"
#include "users/UserOrders.h"
#include "users/UserRecord.h"
#include "users/UsersFilter.h"

#include <QComboBox>

namespace {

// Takes the first row unchecked, so it is for statements that return one in any case, such as a
// Count(*).
int Count(const QString& sql)
{
    return gDatabase->OpenRecordset(sql).Fields(0).value.toInt();
}

// The first field of every row, joined by commas.
QString Keys(const QString& sql)
{
    QStringList keys;
    for (RecordSet rs = gDatabase->OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        keys << rs.Fields(0).value.toString();
    return keys.join(QLatin1Char(','));
}

// Gathers what could go wrong between program and table: an apostrophe that would end an SQL
// literal, a bar, markup, letters beyond ASCII, the LIKE wildcards % and _, and a backslash at the
// very end, where it could swallow a closing quote.
const QString kHostile = QStringLiteral("O'Brien | <b>x</b> Þórður ÿ 100% a_b \\");

} // namespace

class TestProgramSql : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_locale = QLocale();
        // The tests type dates month first, such as 12/31/2003, and prices with a decimal point,
        // so they need this locale whatever the machine uses. The former default is put back at
        // the end.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void cleanupTestCase() { QLocale::setDefault(m_locale); }
    void userAndOrderEditorsOnEitherEngine();
    void preferencesAndProductsOnEitherEngine();
    void mailLogOnEitherEngine();
    void listsKeepTheKeyOrderAfterAnUpdate();

private:
    QLocale m_locale;
};

void TestProgramSql::userAndOrderEditorsOnEitherEngine()
{
    TempDatabase db;
    ScriptedPrompter prompter;
    UserFields user;
    user.Name = kHostile;
    user.Email = QStringLiteral("Þórður@Example.com");
    user.City = QStringLiteral("Reykjavík");
    user.UserRegistrationDate = QStringLiteral("2/29/2004");
    user.UserStatus = 1;
    int userID = 0;
    RowVersion userVersion;
    // An ID of 0 makes the save insert a record and write the new ID back. The next save finds it
    // set to 1 and updates that record, using the version that came from the first.
    QVERIFY(SaveUserFields(user, &userID, &userVersion));
    QCOMPARE(userID, 1);
    user.Fax = QStringLiteral("it's");
    QVERIFY(SaveUserFields(user, &userID, &userVersion));
    UserFields loaded;
    QVERIFY(LoadUserFields(userID, &loaded, &userVersion));
    QCOMPARE(loaded, user);
    QCOMPARE(GetUserIDByEmail(QStringLiteral("ÞÓRÐUR@EXAMPLE.COM")), userID);

    OrderFields order;
    order.ProductID = 1;
    order.ResellerID = 1;
    order.DeviceType = 1;
    order.ResellerOrderID = QStringLiteral("O'B-1");
    order.OrderDate = QStringLiteral("12/31/2003");
    order.Price = QStringLiteral("19.95");
    order.Quantity = QStringLiteral("2");
    order.EmailSent = true;
    order.Comments = kHostile;
    int orderID = 0;
    RowVersion orderVersion;
    QVERIFY(SaveOrderFields(order, true, userID, &orderID, &orderVersion));
    // Saved first as true and then as false: an update that passed over false values would read
    // back as true.
    order.EmailSent = false;
    QVERIFY(SaveOrderFields(order, true, userID, &orderID, &orderVersion));
    OrderFields loadedOrder;
    QVERIFY(LoadOrderFields(orderID, &loadedOrder, &orderVersion));
    QCOMPARE(loadedOrder, order);
    QCOMPARE(GetOrderIDByResellerOrderID(QStringLiteral("o'b-1"), 1), orderID);
    QCOMPARE(GetUserIDByOrderID(orderID), userID);
    // The order already refers to product 1 and reseller 1; these rows give the list query
    // something to find under those IDs.
    db.Exec(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Tool')"));
    db.Exec(QStringLiteral("INSERT INTO Resellers (name) VALUES ('Acme')"));
    RecordSet orders = gDatabase->OpenRecordset(UserOrdersQuery(userID));
    QVERIFY(!orders.Eof());
    QCOMPARE(orders.Fields(QStringLiteral("deviceTypeName")).value.toString(), QStringLiteral("Palm OS"));
    orders.Close();

    QVERIFY(DeleteUserWithOrders(userID));
    // Counts can't be negative, so a sum of 0 means that both tables are empty.
    QCOMPARE(Count(QStringLiteral("SELECT Count(*) FROM Users")) + Count(QStringLiteral("SELECT Count(*) FROM Orders")),
             0);
    // The prompter records the messages a user would have seen; none of the saves, loads or the
    // delete may have raised one.
    QCOMPARE(prompter.Texts(), QStringList());
}

void TestProgramSql::preferencesAndProductsOnEitherEngine()
{
    TempDatabase db;
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("pref_x"), QStringLiteral("first")), QStringLiteral("first"));
    // Preference names match regardless of case: the value set as PREF_X is read as pref_x, and
    // one row exists, not two. The default "second" would come back only if nothing were stored.
    SetPrefValueInDatabase(QStringLiteral("PREF_X"), kHostile);
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("pref_x"), QStringLiteral("second")), kHostile);
    QCOMPARE(Count(QStringLiteral("SELECT Count(*) FROM Preferences")), 1);

    Product product;
    product.name = kHostile;
    product.subject = QStringLiteral("Your code");
    product.emailAccount = 1;
    DbError error;
    product.price = 20;
    // An ID of 0 inserts the product and returns its new ID; with an existing ID, as below, the
    // same row is updated and its ID returned.
    const int productID = WriteProduct(0, product, &error);
    QCOMPARE(productID, 1);
    product.subject = QStringLiteral("Changed");
    // A price with a fraction after a whole one shows that the column doesn't round.
    product.price = 21.5;
    QCOMPARE(WriteProduct(productID, product, &error), productID);
    const std::optional<Product> read = ReadProduct(productID);
    QVERIFY(read);
    QCOMPARE(read->name, kHostile);
    QCOMPARE(read->subject, QStringLiteral("Changed"));
    QCOMPARE(read->price, 21.5);
    // The stored name with its letter case swapped. The % and _ in it must count as plain
    // characters, and the apostrophe, bar and ÿ must each match themselves.
    QCOMPARE(GetProductIDByName(QStringLiteral("o'BRIEN | <B>X</B> ÞÓRÐUR ÿ 100% A_B \\")), productID);
}

void TestProgramSql::mailLogOnEitherEngine()
{
    TempDatabase db;
    EnsureMailLog();
    // Called twice on purpose: the second call must accept a table that is already there.
    EnsureMailLog();
    {
        // The group lives in its own block, so it is committed and gone before the log is read.
        WriteGroup writes;
        QList<qint32> failed;
        DbError error;
        writes.Write(
            MailLogInsertSql(),
            MailLogRow(MailRunKind::Order, 7, QStringLiteral("a@example.com"), kHostile, 0, QStringLiteral("250 OK")),
            0,
            &failed,
            &error);
        writes.Write(
            MailLogInsertSql(),
            MailLogRow(MailRunKind::General, 8, QStringLiteral("b@example.com"), QStringLiteral("Hi"), 1007, kHostile),
            0,
            &failed,
            &error);
        QVERIFY2(writes.Commit(&failed, &error), qPrintable(error.text));
        QVERIFY2(failed.isEmpty(), qPrintable(error.text));
    }
    RecordSet rs = gDatabase->OpenRecordset(MailLogQuery());
    QStringList rows;
    // The subject and server text can hold a bar themselves, so a joined row can be compared as a
    // whole but not split again.
    for (; !rs.Eof(); rs.MoveNext())
        rows << QStringList{rs.Fields(QStringLiteral("RunKind")).value.toString(),
                            rs.Fields(QStringLiteral("RunKey")).value.toString(),
                            rs.Fields(QStringLiteral("Subject")).value.toString(),
                            rs.Fields(QStringLiteral("ServerText")).value.toString()}
                    .join(QLatin1Char('|'));
    // The row written second comes back first. The parentheses round the list keep its commas from
    // being read as separators of the macro's arguments.
    QCOMPARE(rows,
             (QStringList{QStringLiteral("general|8|Hi|") + kHostile,
                          QStringLiteral("order|7|") + kHostile + QStringLiteral("|250 OK")}));
}

// SQLite hands the rows of the lists out in the order of their keys; PostgreSQL in the order it finds them, where
// an updated row goes to the end.
void TestProgramSql::listsKeepTheKeyOrderAfterAnUpdate()
{
    TempDatabase db;
    ScriptedPrompter prompter;
    db.Exec(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Tool')"));
    for (const char* name : {"Acme", "Bolt", "Cogs"})
        db.Exec(QStringLiteral("INSERT INTO Resellers (name) VALUES ('%1')").arg(QLatin1String(name)));
    UserFields user;
    user.Name = QStringLiteral("Ann");
    user.UserRegistrationDate = QStringLiteral("1/2/2003");
    user.UserStatus = 1;
    OrderFields order;
    order.ProductID = 1;
    order.ResellerID = 1;
    order.DeviceType = 1;
    order.OrderDate = QStringLiteral("1/2/2003");
    order.Price = QStringLiteral("9.95");
    order.Quantity = QStringLiteral("1");
    for (int i = 1; i <= 3; ++i) {
        user.Email = QStringLiteral("u%1@example.com").arg(i);
        int userID = 0, orderID = 0;
        RowVersion userVersion, orderVersion;
        QVERIFY(SaveUserFields(user, &userID, &userVersion));
        // All three orders go to user 1 and not to the user just saved, so that the list of this
        // one user has three rows whose order can be checked.
        QVERIFY(SaveOrderFields(order, true, 1, &orderID, &orderVersion));
    }
    db.Exec(QStringLiteral("UPDATE Users SET Name = 'First' WHERE UserID = 1"));
    db.Exec(QStringLiteral("UPDATE Orders SET Comments = 'First' WHERE OrderID = 1"));
    db.Exec(QStringLiteral("UPDATE Resellers SET name = 'Able' WHERE resellerID = 1"));
    // Setting the name to itself changes no value, yet PostgreSQL still writes a new version of
    // the row, which is enough to move it.
    db.Exec(QStringLiteral("UPDATE UserStatuses SET name = name WHERE StatusID = 1"));

    QCOMPARE(Keys(OrdersListQuery(0, QString())), QStringLiteral("1,2,3"));
    QCOMPARE(Keys(UsersListQuery(QString())), QStringLiteral("1,2,3"));
    QCOMPARE(Keys(UserOrdersQuery(1)), QStringLiteral("1,2,3"));
    QComboBox resellers;
    int index = 0;
    FillResellersCombo(resellers, index);
    // "Able" was "Acme", the first reseller, so it comes first both by key and by name; only the
    // order in which PostgreSQL finds the rows would put it last.
    QCOMPARE(resellers.itemText(0), QStringLiteral("Able"));
    QCOMPARE(resellers.count(), 3);
    QCOMPARE(prompter.Texts(), QStringList());
}

VELMORA_TEST_ON_BOTH_ENGINES(TestProgramSql)
#include "tst_programsql.moc"
