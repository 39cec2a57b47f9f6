// The statements the program builds in the Access dialect give the same rows on SQLite and on PostgreSQL: the
// same rows are written through both engines' translations, then each filter, list and lookup runs on both.
#include "app/OrdersFilter.h"
#include "app/OrdersList.h"
#include "data/AccessDialect.h"
#include "data/DBUtil.h"
#include "data/Schema.h"
#include "data/StoredText.h"
#include "orders/OrderRecord.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"
#include "users/UserRecord.h"
#include "users/UsersFilter.h"

#include <memory>

namespace {

// The engine's message when the statement fails, else empty; the rows' first `columns` fields joined by bars.
QString Rows(Database& db, const QString& sql, QStringList* rows = nullptr, int columns = 1)
{
    // The rows are added to what the list already holds, so a caller that uses a list twice has to
    // clear it first. On an error the list is left as it was.
    RecordSet rs;
    DbError error;
    if (!db.TryOpenRecordset(sql, &rs, &error))
        return error.text;
    // Without a list the statement is opened but no row is read. Otherwise each row must have at
    // least as many fields as are asked for.
    for (; rows && !rs.Eof(); rs.MoveNext()) {
        QStringList fields;
        for (int column = 0; column < columns; ++column)
            fields << rs.Fields(column).value.toString();
        *rows << fields.join(QLatin1Char('|'));
    }
    return QString();
}

QString Run(Database& db, const QString& sql)
{
    DbError error;
    // Comparing the result with an empty QString makes a failing test print the engine's own
    // message.
    return db.TryExecute(sql, &error) ? QString() : error.text;
}

QStringList SqliteRows(const QString& sql, int columns = 1)
{
    QStringList rows;
    const QString error = Rows(*gDatabase, sql, &rows, columns);
    // An error becomes the only row, so the comparison with the expected keys fails and shows the
    // message instead of an empty result.
    return error.isEmpty() ? rows : QStringList{error};
}

// Runs while the static list of users is built, before initTestCase sets the locale. The date
// therefore stays a text in day/month/year order and is not read here.
UserFields User(const char* name, const char* email, const char* country, const char* registered)
{
    UserFields user;
    user.Name = QString::fromUtf8(name);
    user.Email = QString::fromUtf8(email);
    user.Country = QString::fromUtf8(country);
    user.UserRegistrationDate = QString::fromLatin1(registered);
    user.UserStatus = 1;
    return user;
}

struct OrderRow
{
    // The three numbers are keys that the database hands out from 1 in insertion order: user 12 is
    // the twelfth entry of kUsers, and product 2 the second product seeded.
    int user;
    int reseller;
    int product;
    const char* resellerOrderID;
    // Day first, as the en_GB locale set in initTestCase reads it.
    const char* date;
    bool sent;
    const char* comments;
    double price;
};

// Users 1-21 and orders 1-9: the texts and dates that engines read differently.
const UserFields kUsers[] = {
    User("O'Brien", "ob@example.com", "Ireland", "01/02/2003"),
    User("a|b", "bar@example.com", "", "15/02/2003"),
    User("Müller", "mueller@example.de", "Deutschland", "28/02/2003"),
    User("MÜLLER", "MUELLER2@EXAMPLE.DE", "DEUTSCHLAND", "01/03/2003"),
    User("Þórður", "thordur@example.is", "Ísland", "02/03/2003"),
    User("þórður", "thordur2@example.is", "ísland", "03/03/2003"),
    User("ÿ", "y1@example.com", "", "04/03/2003"),
    User("Ÿ", "y2@example.com", "", "05/03/2003"),
    User("100% sure", "p@example.com", "", "06/03/2003"),
    User("under_score", "u@example.com", "", "07/03/2003"),
    User("back\\slash", "bs@example.com", "", "08/03/2003"),
    User("Zoe", "zoe@example.com", "", "31/12/2003"),
    User("adam", "adam@example.com", "", "01/01/2004"),
    User("Évb", "evb@example.com", "", "29/02/2004"),
    User("Early", "early@example.com", "", "01/01/0100"),
    User("Late", "late@example.com", "", "31/12/9999"),
    // Look-alikes of the texts above: an apostrophe or a bar is stored as ÿ's or þ's own code.
    User("OŸBrien", "o'neil@example.com", "", "01/02/2005"),
    User("aÞb", "a|b@example.com", "", "01/02/2005"),
    User("aþb", "oÿneil@example.com", "", "01/02/2005"),
    // Decomposed: e and a combining acute.
    User("Jose\u0301 Nu\u0301n\u0303ez", "jose\u0301@example.com", "", "01/02/2005"),
    User("Anna", "anna@example.com", "", "01/02/2005"),
};
// The position gives the OrderID, so the first row is order 1. The expected keys in the tests rest
// on this and on the order of kUsers; add new rows at the end. Orders 4 and 8 share user 4, and
// order 9 belongs to user 17, the look-alike of user 1.
const OrderRow kOrders[] = {
    {1, 1, 1, "R-1", "01/02/2003", true, "fine", 9.95},
    {2, 1, 1, "r-2", "10/02/2003", false, "100% paid", 19.5},
    {3, 2, 2, "O'B-3", "20/02/2003", false, "it's ok", 0},
    {4, 2, 2, "50%", "28/02/2003", true, "under_score", 1e-3},
    {5, 1, 2, "a_b", "01/03/2003", false, "a|b", 12},
    {6, 1, 1, "x\\y", "31/12/2003", true, "ÞÓRÐUR", 7},
    {12, 2, 1, "R-7", "01/01/2004", false, "", 3.25},
    {4, 2, 2, "R-8", "29/02/2004", true, "MÜLLER & Co", 4},
    {17, 1, 2, "OÿB-3", "01/02/2005", false, "itŸs ok", 1},
};

QStringList SeedStatements()
{
    // The third product holds U+E0FF, a private-use code, where its look-alike would have an
    // apostrophe. The lookups expect it for a typed Ÿ and not for an apostrophe. The two device
    // types are expected at IDs 4 and 5, behind the three that a new database brings.
    QStringList statements{QStringLiteral("INSERT INTO Resellers (name) VALUES ('Acme')"),
                           QStringLiteral("INSERT INTO Resellers (name) VALUES ('Handango')"),
                           QStringLiteral("INSERT INTO Products (ProductName, Price) VALUES ('Tool A', 9.95)"),
                           QStringLiteral("INSERT INTO Products (ProductName, Price) VALUES ('Tool B', 19.5)"),
                           QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Joe\uE0FFs Tool')"),
                           QStringLiteral("INSERT INTO Products (ProductName) VALUES ('File Tool')"),
                           QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Cafe\u0301')"),
                           QStringLiteral("INSERT INTO DeviceType (DeviceType) VALUES ('O''Phone')"),
                           QStringLiteral("INSERT INTO DeviceType (DeviceType) VALUES ('O\u00FFPhone')")};
    for (const UserFields& user : kUsers)
        statements << InsertUserSql(user);
    // Orders come last because they name users, products and resellers by number.
    for (const OrderRow& row : kOrders) {
        OrderFields order;
        order.ProductID = row.product;
        order.ResellerID = row.reseller;
        order.DeviceType = 1;
        order.ResellerOrderID = QString::fromUtf8(row.resellerOrderID);
        order.OrderDate = QString::fromLatin1(row.date);
        order.EmailSent = row.sent;
        order.Comments = QString::fromUtf8(row.comments);
        statements << InsertOrderSql(order, OrderNumbers{1, row.price}, row.user);
    }
    return statements;
}

QString UsersWhere(const UsersFilter& filter)
{
    // The filter becomes a condition first and then part of the complete list statement, so a test
    // covers both builders in one go.
    return UsersListQuery(GetUserFilterQuery(filter));
}

// The users list with one text of the filter set.
QString UsersWith(QString UsersFilter::*text, const char* value)
{
    // The member pointer chooses which text is set; the other fields keep their defaults and add
    // no condition of their own to the result.
    UsersFilter filter;
    filter.*text = QString::fromUtf8(value);
    return UsersWhere(filter);
}

QString OrdersWhere(const CommittedFilter& filter)
{
    // Product 0 stands for all products: the list of sent orders, for one, holds orders of
    // products 1 and 2.
    return OrdersListQuery(0, BuildFilterQuery(filter, true));
}

QString OrdersWith(QString CommittedFilter::*text, const char* value)
{
    CommittedFilter filter;
    filter.*text = QString::fromUtf8(value);
    return OrdersWhere(filter);
}

} // namespace

// Runs each statement on a SQLite and a PostgreSQL database that hold the same rows. The data is
// seeded once and shared by the tests, so a test that writes must leave the seeded tables as they
// are; the one that inserts successfully uses a table of its own.
class TestDialectEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameRowsOnBothEngines_data();
    void sameRowsOnBothEngines();
    void lookupsFindTheSameRows_data();
    void lookupsFindTheSameRows();
    void aNulIsRefusedOnPostgresAndNothingIsWritten();
    void aTableInSqliteTermsIsMadeOnBothEngines();
    void tableColumnsOnBothEngines();

private:
    // The default locale from before the test, put back in cleanupTestCase.
    QLocale m_locale;
    // Keeps the SQLite database open for the whole class; the tests reach it through gDatabase.
    std::unique_ptr<TempDatabase> m_sqlite;
    // A second connection beside gDatabase, so it has to be passed to Rows and Run by hand.
    std::unique_ptr<Database> m_pg;
};

void TestDialectEngines::initTestCase()
{
    m_locale = QLocale();
    // This has to come before the seeding, where the typed dates are turned into SQL. Read month
    // first, 01/03/2003 would become 3 January, and the date ranges below would find other rows.
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    m_sqlite = std::make_unique<TempDatabase>();
    DbError error;
    m_pg = Database::Connect(CreateScratchPgDatabase(), &error);
    QVERIFY2(m_pg, qPrintable(error.text));
    // The scratch database starts without tables, so the schema is loaded here. TempDatabase needs
    // no such step: the inserts below run on it directly.
    QVERIFY2(m_pg->ExecuteScript(DatabaseSchema(SqlEngine::Postgres), &error), qPrintable(error.text));
    // Both engines get the same statements in the same order, so the keys they hand out stay
    // equal. The tests depend on that, since they compare keys and not texts.
    for (const QString& statement : SeedStatements()) {
        gDatabase->Execute(statement);
        QCOMPARE(Run(*m_pg, statement), QString());
    }
}

void TestDialectEngines::cleanupTestCase()
{
    // Resetting an empty pointer does nothing, so this also works when initTestCase stopped before
    // the connection was made.
    m_pg.reset();
    m_sqlite.reset();
    QLocale::setDefault(m_locale);
}

void TestDialectEngines::sameRowsOnBothEngines_data()
{
    QTest::addColumn<QString>("sql");
    // The first field of the expected rows, joined by commas. For a count it is the number itself.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("ordered");

    // Leave the last argument out unless the statement has an ORDER BY; otherwise both sides are
    // sorted before they are compared.
    const auto add = [](const char* name, const QString& sql, const char* keys, bool ordered = false) {
        QTest::newRow(name) << sql << QString::fromLatin1(keys) << ordered;
    };
    add("name in another case", UsersWith(&UsersFilter::gUserName, "müller"), "3,4");
    // The star stands for any run of characters and the question mark for exactly one, so the
    // pattern fits Müller and MÜLLER. The engines' own wildcards are plain characters in a filter,
    // as the rows on percent and underscore show.
    add("star and question mark", UsersWith(&UsersFilter::gUserName, "*ll?r"), "3,4");
    add("lower-case thorn finds the capital", UsersWith(&UsersFilter::gUserName, "þórður"), "5,6");
    add("capital thorn finds the stored thorn", UsersWith(&UsersFilter::gUserName, "ÞÓRÐUR"), "5,6");
    add("ÿ and Ÿ", UsersWith(&UsersFilter::gUserName, "ÿ"), "7,8");
    // This row and the next belong together. O'Brien is stored with ÿ's code, so a careless
    // comparison would mix it up with OŸBrien; each search has to find just one of them.
    add("apostrophe", UsersWith(&UsersFilter::gUserName, "o'b*"), "1");
    add("y-umlaut beside an apostrophe", UsersWith(&UsersFilter::gUserName, "oÿb*"), "17");
    add("bar", UsersWith(&UsersFilter::gUserName, "A|B"), "2");
    add("thorn beside a bar", UsersWith(&UsersFilter::gUserName, "AÞB"), "18,19");
    add("e-mail with an apostrophe", UsersWith(&UsersFilter::gEmail, "O'NEIL*"), "17");
    add("e-mail with a capital y-umlaut", UsersWith(&UsersFilter::gEmail, "OŸNEIL*"), "19");
    add("e-mail with a bar", UsersWith(&UsersFilter::gEmail, "*|b@*"), "18");
    // The filter has É as one character, while user 20 has e followed by a combining acute. They
    // match only if both forms are brought to one.
    add("composed name finds the decomposed", UsersWith(&UsersFilter::gUserName, "JOSÉ N*"), "20");
    add("percent is a plain character", UsersWith(&UsersFilter::gUserName, "100%*"), "9");
    // The stored name has a blank after the percent sign. If % worked as a wildcard, it would
    // cover the blank and find user 9.
    add("percent is no wildcard", UsersWith(&UsersFilter::gUserName, "100%sure"), "");
    // As a wildcard of LIKE the underscore would fit any character and return every user; only
    // under_score may come back.
    add("underscore is a plain character", UsersWith(&UsersFilter::gUserName, "*_*"), "10");
    add("backslash is a plain character", UsersWith(&UsersFilter::gUserName, "*\\*"), "11");
    add("no match", UsersWith(&UsersFilter::gUserName, "nobody*"), "");
    add("accented capital", UsersWith(&UsersFilter::gCountry, "ÍSLAND"), "5,6");
    add("e-mail in another case", UsersWith(&UsersFilter::gEmail, "*@example.DE"), "3,4");
    UsersFilter registered;
    registered.gFromDate = QDate(2003, 2, 28);
    registered.gToDate = QDate(2003, 3, 3);
    // User 3 registered on 28 February and user 6 on 3 March, so both limits belong to the range.
    // User 7, one day later, is out.
    add("registration dates, both ends kept", UsersWhere(registered), "3,4,5,6");
    UsersFilter first, last;
    first.gToDate = QDate(100, 1, 1);
    last.gFromDate = QDate(9999, 12, 31);
    add("up to the first date a user can type", UsersWhere(first), "15");
    add("from the last date a user can type", UsersWhere(last), "16");
    // Names sort without regard to case: adam, O'Brien, Zoe. By character code the small a would
    // come last and give 1,12,13.
    add("ordered by name",
        QStringLiteral("SELECT UserID FROM Users WHERE UserID IN (12, 13, 1) ORDER BY Name"),
        "13,1,12",
        true);
    // The date literal of the Access dialect is written day first here, and order 4 of that very
    // day is included.
    add("ordered by date, newest first",
        QStringLiteral("SELECT OrderID FROM Orders WHERE OrderDate >= #28-02-2003# ORDER BY OrderDate DESC"),
        "9,8,7,6,5,4",
        true);

    add("e-mail sent", OrdersWith(&CommittedFilter::gEmailSent, "Yes"), "1,4,6,8");
    add("e-mail not sent", OrdersWith(&CommittedFilter::gEmailSent, "No"), "2,3,5,7,9");
    // Reseller order numbers are stored as typed, unlike names and comments, so their apostrophe
    // and ÿ take another way through the filter. The same look-alike pairs are tried on them for
    // this reason.
    const auto resellerOrder = &CommittedFilter::gResellerOrderID;
    add("reseller order number with an apostrophe", OrdersWith(resellerOrder, "o'b*"), "3");
    add("reseller order number with a y-umlaut", OrdersWith(resellerOrder, "oÿb*"), "9");
    add("reseller order number with a capital y-umlaut, stored as typed", OrdersWith(resellerOrder, "OŸB*"), "9");
    add("comments with an apostrophe", OrdersWith(&CommittedFilter::gComments, "IT'S*"), "3");
    add("comments with a y-umlaut", OrdersWith(&CommittedFilter::gComments, "itÿs*"), "9");
    add("orders by a name with an apostrophe", OrdersWith(&CommittedFilter::gUserName, "o'b*"), "1");
    add("orders by a name with a y-umlaut", OrdersWith(&CommittedFilter::gUserName, "oÿb*"), "9");
    add("orders by an e-mail with an apostrophe", OrdersWith(&CommittedFilter::gEmail, "o'neil*"), "9");
    // The address belongs to user 19, who has no order. A mix-up with the o'neil address of user
    // 17 would return order 9.
    add("orders by an e-mail with a y-umlaut", OrdersWith(&CommittedFilter::gEmail, "oÿneil*"), "");
    add("reseller order number with a percent", OrdersWith(resellerOrder, "50%"), "4");
    add("reseller order number with a backslash", OrdersWith(resellerOrder, "X\\?"), "6");
    // Both R and r match, and the question mark takes the last digit. Order 3, O'B-3, has the dash
    // elsewhere and stays out.
    add("one character", OrdersWith(resellerOrder, "r-?"), "1,2,7,8");
    CommittedFilter dates;
    dates.gFromDate = QDate(2003, 2, 10);
    dates.gToDate = QDate(2003, 12, 31);
    dates.gResellerID = 1;
    // Orders 2 to 6 lie in the range, the first on 10 February and the last on 31 December. Orders
    // 3 and 4 drop out, as they belong to reseller 2.
    add("dates and a reseller", OrdersWhere(dates), "2,5,6");
    CommittedFilter comments;
    comments.gComments = QStringLiteral("*ü*");
    comments.gUserName = QStringLiteral("m*");
    // The conditions add up: order 4 has a user whose name starts with M, but only order 8 also
    // has the ü in its comments.
    add("comments and the user's name", OrdersWhere(comments), "8");
    add("comments with a thorn", OrdersWith(&CommittedFilter::gComments, "þórður"), "6");
    add("orders of a product", OrdersListQuery(2, QString()), "3,4,5,8,9");
    // Of the orders 2, 5 and 6 found by the same filter above, only order 5 is for product 2.
    add("count of a product's listed orders", OrdersCountQuery(2, BuildFilterQuery(dates, true)), "1");
    add("count of the listed users", UsersCountQuery(GetUserFilterQuery(registered)), "4");

    // The sent orders 1, 4, 6 and 8 have the prices 9.95, 0.001, 7 and 4, and two of them are
    // above 5. The statement also tries the Access constant Yes on both engines.
    add("count", QStringLiteral("SELECT Count(*) FROM Orders WHERE EmailSent = Yes AND Price > 5"), "2");
}

// Each lookup in each engine's form: texts are the same by one rule on both (SameTextSql).
void TestDialectEngines::lookupsFindTheSameRows_data()
{
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");
    QTest::addColumn<QString>("keys");
    const auto user = [](const char* name, const char* email, const char* keys) {
        const QString text = QString::fromUtf8(email);
        // The engine is passed explicitly, so both forms are built from the same text, whatever
        // engine is in use.
        QTest::newRow(name) << UserIDByEmailSql(text, SqlEngine::Sqlite) << UserIDByEmailSql(text, SqlEngine::Postgres)
                            << QString::fromLatin1(keys);
    };
    const auto product = [](const char* name, const char* productName, const char* keys) {
        const QString text = QString::fromUtf8(productName);
        QTest::newRow(name) << ProductIDByNameSql(text, SqlEngine::Sqlite)
                            << ProductIDByNameSql(text, SqlEngine::Postgres) << QString::fromLatin1(keys);
    };
    const auto device = [](const char* name, const char* deviceType, const char* keys) {
        const QString text = QString::fromUtf8(deviceType);
        QTest::newRow(name) << DeviceTypeIDByNameSql(text, SqlEngine::Sqlite)
                            << DeviceTypeIDByNameSql(text, SqlEngine::Postgres) << QString::fromLatin1(keys);
    };
    const auto order = [](const char* name, const char* resellerOrderID, int productID, const char* keys) {
        const QString text = QString::fromUtf8(resellerOrderID);
        QTest::newRow(name) << OrderIDByResellerOrderIDSql(text, productID, SqlEngine::Sqlite)
                            << OrderIDByResellerOrderIDSql(text, productID, SqlEngine::Postgres)
                            << QString::fromLatin1(keys);
    };
    user("user by e-mail in another case", "MUELLER@example.DE", "3");
    user("user by e-mail with a percent", "p%@example.com", "");
    user("e-mail with an apostrophe", "O'NEIL@example.com", "17");
    user("e-mail with a capital y-umlaut", "OŸNEIL@example.com", "19");
    user("e-mail with a y-umlaut", "oÿneil@EXAMPLE.com", "19");
    user("e-mail with a bar", "A|B@example.com", "18");
    // User 18 has a bar at this place, which is stored with þ's code. The typed letter, small here
    // and capital in the next row, must not find it.
    user("e-mail with a thorn", "aþb@example.com", "");
    user("e-mail with a capital thorn", "aÞb@example.com", "");
    user("composed e-mail finds the decomposed", "JOSÉ@example.com", "20");
    user("zero-width space counts", "an​na@example.com", "");
    user("soft hyphen counts", "an­na@example.com", "");
    user("fullwidth letter counts", "ａnna@example.com", "");
    user("blank counts", " anna@example.com", "");
    user("plain e-mail", "ANNA@example.com", "21");
    product("product by name", "TOOL b", "2");
    product("product with a y-umlaut", "JOEŸS TOOL", "3");
    product("product with an apostrophe", "Joe's Tool", "");
    // The first character is the single ligature ﬁ. Compatibility mapping or full case folding
    // would turn it into f and i and wrongly find product 4.
    product("ligature counts", "ﬁle tool", "");
    product("product in another case", "FILE TOOL", "4");
    product("decomposed product by its composed name", "CAFÉ", "5");
    order("order by reseller order number", "o'b-3", 2, "3");
    order("order number with a y-umlaut", "OÿB-3", 2, "9");
    order("order number with a capital y-umlaut, stored as typed", "oŸb-3", 2, "9");
    device("device type by name", "pocket pc", "2");
    device("device type with an apostrophe", "O'PHONE", "4");
    device("device type with a y-umlaut, as typed", "OÿPhone", "5");
    device("device type with a capital y-umlaut", "OŸPHONE", "5");
}

void TestDialectEngines::lookupsFindTheSameRows()
{
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    QFETCH(QString, keys);
    // Nothing is sorted here, as each lookup expects one key or none. A second match would show up
    // as "3,4" and fail.
    QCOMPARE(SqliteRows(sqlite).join(QLatin1Char(',')), keys);
    QStringList pg;
    QCOMPARE(Rows(*m_pg, postgres, &pg), QString());
    QCOMPARE(pg.join(QLatin1Char(',')), keys);
}

void TestDialectEngines::sameRowsOnBothEngines()
{
    QFETCH(QString, sql);
    QFETCH(QString, keys);
    QFETCH(bool, ordered);
    // Sorting is by text, so 10 comes before 2. That does no harm, since the expected keys pass
    // through the same function.
    const auto inOrder = [ordered](QStringList values) {
        if (!ordered)
            values.sort();
        return values.join(QLatin1Char(','));
    };
    // Skipping empty parts turns the empty key list into no rows; otherwise it would be one row
    // with an empty key.
    const QString expected = inOrder(keys.split(QLatin1Char(','), Qt::SkipEmptyParts));
    QCOMPARE(inOrder(SqliteRows(sql)), expected);
    // A server that reads a backslash in a text as an escape gives the same rows.
    for (const char* conforming : {"on", "off"}) {
        // SET lasts for the session, so the tests that run after this one find the last value,
        // off.
        QCOMPARE(Run(*m_pg, QStringLiteral("SET standard_conforming_strings = ") + QLatin1String(conforming)),
                 QString());
        // A new list for each round, because Rows adds to the one it is given.
        QStringList pg;
        QCOMPARE(Rows(*m_pg, sql, &pg), QString());
        QCOMPARE(inOrder(pg), expected);
    }
}

void TestDialectEngines::aNulIsRefusedOnPostgresAndNothingIsWritten()
{
    // The NUL is put in as a QChar between two literals, which makes it part of the string's
    // content.
    const QString sql = QStringLiteral("INSERT INTO Resellers (name) VALUES ('a") + QChar(0) + QStringLiteral("b')");
    QString translated, error;
    QVERIFY(!TranslateAccessSql(sql, SqlEngine::Postgres, &translated, &error));
    QVERIFY2(error.contains(QLatin1String("NUL")), qPrintable(error));
    // The same statement goes through the connection now. Only the start is compared, so the
    // database may add to the translator's message.
    const QString refusal = Run(*m_pg, sql);
    QVERIFY2(refusal.startsWith(error), qPrintable(refusal));
    // The one-text form hands back a statement that the server refuses with the same reason.
    const QString raised = Run(*m_pg, TranslateAccessSql(sql, SqlEngine::Postgres));
    QVERIFY2(raised.startsWith(error), qPrintable(raised));
    QStringList count;
    QCOMPARE(Rows(*m_pg, QStringLiteral("SELECT count(*) FROM Resellers"), &count), QString());
    // Two resellers are seeded, so neither attempt left a row behind.
    QCOMPARE(count, QStringList{QStringLiteral("2")});
}

void TestDialectEngines::aTableInSqliteTermsIsMadeOnBothEngines()
{
    const QString create = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Log (ID INTEGER PRIMARY KEY AUTOINCREMENT, Text TEXT COLLATE NOCASE)");
    const QString insert = QStringLiteral("INSERT INTO Log (Text) VALUES ('Müller')");
    const QString find = QStringLiteral("SELECT ID FROM Log WHERE Text = 'MÜLLER'");
    // The second round meets an existing table and must pass without an error, which shows that IF
    // NOT EXISTS holds on both engines.
    for (int run = 0; run < 2; ++run) {
        gDatabase->Execute(create);
        QCOMPARE(Run(*m_pg, create), QString());
    }
    // No ID is given, so the keys 1 and 2 expected below also prove that the column numbers its
    // rows by itself.
    gDatabase->Execute(insert);
    gDatabase->Execute(insert);
    QCOMPARE(Run(*m_pg, insert), QString());
    QCOMPARE(Run(*m_pg, insert), QString());
    QStringList pg;
    QCOMPARE(Rows(*m_pg, find, &pg), QString());
    // The search text differs from the stored one in the case of ü too, so the column's NOCASE has
    // to reach beyond ASCII on both engines. The brackets around the list keep its comma from
    // splitting the macro's arguments.
    QCOMPARE(SqliteRows(find), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(pg, SqliteRows(find));
}

void TestDialectEngines::tableColumnsOnBothEngines()
{
    QStringList pg;
    // Three fields are read for each column: its name, its type and 1 if it belongs to the primary
    // key. PostgreSQL folds unquoted names to lower case, hence smtpserver here and SMTPServer on
    // SQLite.
    QCOMPARE(Rows(*m_pg, TableColumnsSql(QStringLiteral("MailAccounts"), SqlEngine::Postgres), &pg, 3), QString());
    QCOMPARE(pg.join(QLatin1Char(';')),
             QStringLiteral("id|integer|1;name|text|0;address|text|0;smtpserver|text|0;authentication|boolean|0;"
                            "username|text|0;userpassword|text|0;cafile|text|0;parallelconnections|integer|0"));
    QCOMPARE(SqliteRows(TableColumnsSql(QStringLiteral("MailAccounts"), SqlEngine::Sqlite), 3).join(QLatin1Char(';')),
             QStringLiteral("ID|INTEGER|1;name|TEXT|0;address|TEXT|0;SMTPServer|TEXT|0;authentication|BOOLEAN|0;"
                            "userName|TEXT|0;userPassword|TEXT|0;CAFile|TEXT|0;ParallelConnections|INTEGER|0"));
    // Rows adds to the list, so the columns of the previous table have to go first.
    pg.clear();
    QCOMPARE(Rows(*m_pg, TableColumnsSql(QStringLiteral("Products"), SqlEngine::Postgres), &pg, 3), QString());
    QCOMPARE(pg.last(), QStringLiteral("price|double precision|0"));
    pg.clear();
    QCOMPARE(Rows(*m_pg, TableColumnsSql(QStringLiteral("Nowhere"), SqlEngine::Postgres), &pg, 3), QString());
    // A table that doesn't exist gives an empty list and no error, so a caller can tell it by the
    // missing rows.
    QCOMPARE(pg, QStringList());
}

VELMORA_TEST(TestDialectEngines)
#include "tst_dialectengines.moc"
