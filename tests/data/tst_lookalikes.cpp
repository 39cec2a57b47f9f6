// An apostrophe and a bar are stored as the codes of ÿ and þ: in every filter box of the orders and the users
// lists, every lookup and the order of the products box they still find only themselves, and ÿ and þ find their
// capitals, on either engine; also in the columns stored as typed, where ÿ and þ are stored as their own codes.
#include "app/OrdersFilter.h"
#include "app/OrdersList.h"
#include "common/ComboFillers.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/StoredText.h"
#include "orders/OrderRecord.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"
#include "users/UserRecord.h"
#include "users/UsersFilter.h"

#include <QComboBox>
#include <QLocale>

namespace {

// Every text of the user and of the order is this text.
const char* const kTexts[] = {"x'y|z", "xŸyÞz"};

QStringList Keys(const QString& sql)
{
    QStringList keys;
    for (RecordSet rs = gDatabase->OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        keys << rs.Fields(0).value.toString();
    return keys;
}

} // namespace

class TestLookAlikes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup()
    {
        m_db.reset();
        QLocale::setDefault(m_locale);
    }
    void everyFilterBoxTellsThemApart_data();
    void everyFilterBoxTellsThemApart();
    void everyLookupTellsThemApart();
    void productsBoxSortsThemApart();

private:
    std::unique_ptr<TempDatabase> m_db;
    QStringList m_users, m_orders, m_products, m_devices;
    QLocale m_locale;
};

void TestLookAlikes::init()
{
    m_locale = QLocale();
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    m_db = std::make_unique<TempDatabase>();
    m_users.clear();
    m_orders.clear();
    m_products.clear();
    m_devices.clear();
    m_db->Exec("INSERT INTO Products (ProductName) VALUES ('Tool')");
    m_db->Exec("INSERT INTO Resellers (name) VALUES ('Acme')");
    for (const char* utf8 : kTexts) {
        const QString text = QString::fromUtf8(utf8);
        m_db->Exec("INSERT INTO Products (ProductName) VALUES ('" + EncodeForDatabase(text) + "')");
        m_products << QString::number(gDatabase->LastInsertRowId());
        m_db->Exec("INSERT INTO DeviceType (DeviceType) VALUES (" + QuoteForDatabase(text) + ")");
        m_devices << QString::number(gDatabase->LastInsertRowId());
        UserFields user;
        user.Name = user.Country = text;
        user.Email = text + QStringLiteral("@example.com");
        user.UserRegistrationDate = QStringLiteral("01/02/2003");
        user.UserStatus = 1;
        m_db->Exec(InsertUserSql(user));
        m_users << QString::number(gDatabase->LastInsertRowId());
        OrderFields order;
        order.ProductID = 1;
        order.ResellerID = 1;
        order.DeviceType = 1;
        order.OrderDate = QStringLiteral("01/02/2003");
        order.ResellerOrderID = order.DeviceUniqueName = order.Comments = order.Status = order.Special1 = order.Special2
            = order.Special3 = order.Special4 = text;
        m_db->Exec(InsertOrderSql(order, OrderNumbers{1, 1}, m_users.last().toInt()));
        m_orders << QString::number(gDatabase->LastInsertRowId());
    }
}

void TestLookAlikes::everyFilterBoxTellsThemApart_data()
{
    QTest::addColumn<QString>("box");
    for (const char* box : {"gResellerOrderID",
                            "gRegistrationName",
                            "gComments",
                            "gStatus",
                            "gField1",
                            "gField2",
                            "gField3",
                            "gField4",
                            "gEmail",
                            "gUserName",
                            "gCountry",
                            "users: gEmail",
                            "users: gUserName",
                            "users: gCountry"})
        QTest::newRow(box) << QString::fromLatin1(box);
}

void TestLookAlikes::everyFilterBoxTellsThemApart()
{
    QFETCH(QString, box);
    const QHash<QString, QString CommittedFilter::*> orderBoxes
        = {{"gResellerOrderID", &CommittedFilter::gResellerOrderID},
           {"gRegistrationName", &CommittedFilter::gRegistrationName},
           {"gComments", &CommittedFilter::gComments},
           {"gStatus", &CommittedFilter::gStatus},
           {"gField1", &CommittedFilter::gField1},
           {"gField2", &CommittedFilter::gField2},
           {"gField3", &CommittedFilter::gField3},
           {"gField4", &CommittedFilter::gField4},
           {"gEmail", &CommittedFilter::gEmail},
           {"gUserName", &CommittedFilter::gUserName},
           {"gCountry", &CommittedFilter::gCountry}};
    const QHash<QString, QString UsersFilter::*> userBoxes = {{"users: gEmail", &UsersFilter::gEmail},
                                                              {"users: gUserName", &UsersFilter::gUserName},
                                                              {"users: gCountry", &UsersFilter::gCountry}};
    // Each text typed as its look-alike in other letter case: x'Y|Z finds the first only, XÿYþZ the second only,
    // in the reseller's order number too, which is stored as typed.
    const QString typed[] = {QStringLiteral("x'Y|Z*"), QString::fromUtf8("XÿYþZ*")};
    for (int i = 0; i < 2; ++i) {
        if (orderBoxes.contains(box)) {
            CommittedFilter filter;
            filter.*orderBoxes[box] = typed[i];
            QCOMPARE(Keys(OrdersListQuery(0, BuildFilterQuery(filter, true))), QStringList{m_orders[i]});
        } else {
            UsersFilter filter;
            filter.*userBoxes[box] = typed[i];
            QCOMPARE(Keys(UsersListQuery(GetUserFilterQuery(filter))), QStringList{m_users[i]});
        }
    }
}

// The lookups of the editors and the import by address, product name, reseller's order number and device type:
// the last two are stored as typed.
void TestLookAlikes::everyLookupTellsThemApart()
{
    const QString typed[] = {QStringLiteral("X'Y|Z"), QString::fromUtf8("XÿYþZ")};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(QString::number(GetUserIDByEmail(typed[i] + QStringLiteral("@EXAMPLE.com"))), m_users[i]);
        QCOMPARE(QString::number(GetProductIDByName(typed[i])), m_products[i]);
        QCOMPARE(QString::number(GetOrderIDByResellerOrderID(typed[i], 1)), m_orders[i]);
        QCOMPARE(QString::number(GetDeviceTypeIDByName(typed[i], 0)), m_devices[i]);
    }
}

// ÿ sorts with Ÿ, an apostrophe with an apostrophe: the two never tie.
void TestLookAlikes::productsBoxSortsThemApart()
{
    m_db->Exec("DELETE FROM Products");
    for (const char* name : {"p'1", "pŸ2", "p'3", "pÿ4"})
        m_db->Exec("INSERT INTO Products (ProductName) VALUES ('" + EncodeForDatabase(QString::fromUtf8(name)) + "')");
    QComboBox box;
    int index = 0;
    FillProductsCombo(box, index);
    QStringList names;
    for (int i = 0; i < box.count(); ++i)
        names << box.itemText(i);
    QCOMPARE(names.join(QLatin1Char(' ')), QString::fromUtf8("pŸ2 pÿ4 p'1 p'3"));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestLookAlikes)
#include "tst_lookalikes.moc"
