/*
 * Checks the lookups, the combo box fillers and the writing of awkward texts against a real
 * database, on the engine that TestEngine() names. A test opens its TempDatabase first, because
 * the helpers reach the rows through gDatabase. The column lists tell for each column whether its
 * text is stored encoded or as typed; InsertRow and UpdateRow write by that flag, and CheckRow
 * reads back by it. Rows with known keys go in, the lookup or filler runs, and NoOpenRecordSet
 * then shows whether a statement was left behind.
 */
#include "common/ComboFillers.h"
#include "data/DBUtil.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QRegularExpression>
#include <functional>
#include <sqlite3.h>

namespace {

bool OnPostgres()
{
    return TestEngine() == SqlEngine::Postgres;
}

// SQLite's statements are counted; on PostgreSQL a record set left open is read to its end by the next statement.
bool NoOpenRecordSet()
{
    // Given a null statement, sqlite3_next_stmt returns the connection's first prepared statement,
    // so a null result means that none is left unfinalized. Ask while the test's TempDatabase is
    // still open.
    return OnPostgres() || sqlite3_next_stmt(gDatabase->Handle(), nullptr) == nullptr;
}

QString Encoded(const QString& text)
{
    // No apostrophe is doubled here, because the encoded form has none: O'Brien is stored with ÿ's
    // code in its place. A text that is stored as typed needs QuoteForDatabase instead.
    return QLatin1Char('\'') + EncodeForDatabase(text) + QLatin1Char('\'');
}

// The entries of a combo box as "text=data;...".
QString Entries(const QComboBox& combo)
{
    QStringList entries;
    // The order of the box is kept, so comparing the result also checks the sorting. An entry
    // without text still shows its data, as in "=8".
    for (int i = 0; i < combo.count(); ++i)
        entries << combo.itemText(i) + QLatin1Char('=') + combo.itemData(i).toString();
    return entries.join(QLatin1Char(';'));
}

struct Column
{
    const char* name;
    // True when the column holds the EncodeForDatabase form, false when it holds the text as
    // typed. It picks the literal for writing and the reader for checking, so both sides follow
    // the same flag.
    bool encoded;
};

// Email has to stay at index 1, where the round trip test takes the value by which it finds the
// user again.
const QList<Column> kUserColumns = {{"Name", true},
                                    {"Email", true},
                                    {"Address1", true},
                                    {"Address2", true},
                                    {"City", true},
                                    {"State", true},
                                    {"ZIP", true},
                                    {"Country", true},
                                    {"Phone", true},
                                    {"CellularPhone", true},
                                    {"BusinessPhone", true},
                                    {"Fax", true}};
// ResellerOrderID has to stay first, since the round trip test looks the order up by it. An
// apostrophe in the two columns marked false is stored as an apostrophe.
const QList<Column> kOrderColumns = {{"ResellerOrderID", false},
                                     {"RegCode", false},
                                     {"DeviceUniqueName", true},
                                     {"Comments", true},
                                     {"Status", true},
                                     {"Special1", true},
                                     {"Special2", true},
                                     {"Special3", true},
                                     {"Special4", true}};
// ProductName has to stay first, as the product's generated key is found by its value.
const QList<Column> kProductColumns
    = {{"ProductName", true}, {"EmailFileName", true}, {"AttachFileName", true}, {"Subject", true}};

// Each column gets its own value, so that a value landing in the wrong column shows.
QString ValueFor(const Column& column, const QString& text)
{
    // For Email and the text a|b| the value is "Email:a|b|". The empty text gives "Email:", so a
    // lookup by the value still has something to match.
    return QLatin1String(column.name) + QLatin1Char(':') + text;
}

QString Literal(const Column& column, const QString& value)
{
    return column.encoded ? Encoded(value) : QuoteForDatabase(value);
}

void InsertRow(const QString& table, const QList<Column>& columns, const QString& text)
{
    QStringList names, values;
    for (const Column& column : columns) {
        names << QLatin1String(column.name);
        values << Literal(column, ValueFor(column, text));
    }
    // Giving arg all three texts at once fills the markers in a single pass, so a value that
    // itself contains %1 would not be filled in again. Chained calls would do that.
    gDatabase->Execute(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), values.join(", ")));
}

void UpdateRow(const QString& table, const QList<Column>& columns, const QString& text, const QString& where)
{
    QStringList sets;
    for (const Column& column : columns)
        sets << QLatin1String(column.name) + QLatin1Char('=') + Literal(column, ValueFor(column, text));
    // The condition goes in as it stands. CheckRow later expects one row, so it should select by
    // key.
    gDatabase->Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(", "), where));
}

// Every column reads back as written, through the reader its kind calls for, and is stored in its own form.
void CheckRow(const QString& table, const QList<Column>& columns, const QString& text, const QString& where)
{
    RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, where));
    // A failed check returns from this helper only; the failure is recorded, but the calling test
    // normally goes on with its next step.
    QVERIFY(!rs.Eof());
    for (const Column& column : columns) {
        const QString value = ValueFor(column, text);
        const Field field = rs.Fields(QLatin1String(column.name));
        // The fallback "<null>" can't equal an expected value, which starts with the column's name
        // and a colon, so a column left Null fails the comparison.
        const QString read = column.encoded ? GetDecodedFieldString(field, "<null>") : GetFieldString(field, "<null>");
        QCOMPARE(read, value);
        // The raw field is compared too. Without this, a writer and a reader that both left out
        // the encoding would agree with each other and pass.
        QCOMPARE(field.value.toString(), column.encoded ? EncodeForDatabase(value) : value);
    }
    // The condition has to match exactly one row, so that the values checked above are the ones
    // just written.
    rs.MoveNext();
    QVERIFY(rs.Eof());
}

} // namespace

// Qt Test runs the private slots in the order of declaration and feeds a slot from the one with
// the same name and "_data". The tests share no rows, since each opens its own TempDatabase.
class TestDBUtil : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lookupsCompareOnTheStoredForm();
    void lookupsWithoutAMatch();
    void productsFillInNameOrderBehindExistingEntries();
    void emptyProductsLeaveBoxAndCounter();
    void refillReplacesTheEntriesAndChoosesNone();
    void namedFillersSkipRowsWithoutAName_data();
    void namedFillersSkipRowsWithoutAName();
    void hostileTextsSurviveEveryTextColumn_data();
    void hostileTextsSurviveEveryTextColumn();
    void importLookupsUseAnIndex_data();
    void importLookupsUseAnIndex();
};

void TestDBUtil::lookupsCompareOnTheStoredForm()
{
    TempDatabase db;
    db.Exec("INSERT INTO Users (UserID, Name, Email) VALUES (7, " + Encoded("O'Brien") + ", "
            + Encoded("o'brien|x@example.com") + ")");
    // The name needs no encoding, as it has neither an apostrophe nor a bar. Order 11 below
    // belongs to this user, not to the first one, so user and order lookups can't agree by chance.
    db.Exec("INSERT INTO Users (UserID, Name, Email) VALUES (8, 'Ärger', " + Encoded("ärger@example.com") + ")");
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (3, " + Encoded("Joe's Tool") + ")");
    db.Exec("INSERT INTO Orders (OrderID, UserID, ProductID, ResellerOrderID, RegCode) VALUES (11, 8, 3, "
            + QuoteForDatabase("R'1") + ", " + QuoteForDatabase("AB'CD") + ")");

    // The two stored forms side by side: the product's apostrophe has become U+00FF, while the
    // order's two texts keep theirs.
    QCOMPARE(db.Scalar("SELECT ProductName FROM Products").toString(), QStringLiteral("Joe\u00FFs Tool"));
    QCOMPARE(db.Scalar("SELECT ResellerOrderID || RegCode FROM Orders").toString(), QString("R'1AB'CD"));

    QCOMPARE(GetUserIDByEmail("o'brien|x@example.com"), 7);
    QCOMPARE(GetUserIDByEmail("O'BRIEN|X@EXAMPLE.COM"), 7);
    // Case is ignored beyond ASCII as well: Ä has to match the stored ä, which SQLite's built-in
    // NOCASE would not do.
    QCOMPARE(GetUserIDByEmail("ÄRGER@Example.com"), 8);
    QCOMPARE(GetProductIDByName("Joe's Tool"), 3);
    QCOMPARE(GetProductIDByName("JOE'S TOOL"), 3);
    QCOMPARE(GetOrderIDByResellerOrderID("R'1", 3), 11);
    QCOMPARE(GetOrderIDByResellerOrderID("r'1", 3), 11);
    // No device type is inserted here; the row with ID 2 comes with a fresh TempDatabase.
    QCOMPARE(GetDeviceTypeIDByName("pocket PC", 0), 2);
    QCOMPARE(GetUserIDByOrderID(11), 8);
    QVERIFY(NoOpenRecordSet());
}

void TestDBUtil::lookupsWithoutAMatch()
{
    TempDatabase db;
    // The order gets no UserID, so that an order without a user can be told from an order that
    // doesn't exist. Both give 0.
    db.Exec("INSERT INTO Orders (OrderID, ProductID, ResellerOrderID) VALUES (11, 3, 'R-1')");
    QCOMPARE(GetUserIDByEmail("nobody@example.com"), 0);
    QCOMPARE(GetProductIDByName("No Tool"), 0);
    // The reseller's number counts only together with its product: the order belongs to product 3,
    // so asking for product 4 finds nothing. The next line shows that the start of a number is not
    // enough.
    QCOMPARE(GetOrderIDByResellerOrderID("R-1", 4), 0);
    QCOMPARE(GetOrderIDByResellerOrderID("R-", 3), 0);
    QCOMPARE(GetUserIDByOrderID(11), 0); // the order has no user
    QCOMPARE(GetUserIDByOrderID(12), 0);
    QCOMPARE(GetDeviceTypeIDByName("Walkman", 0), 0);
    // The second argument comes back unchanged when no name matches, be it 0, 42 or a negative
    // number, and also for an empty name.
    QCOMPARE(GetDeviceTypeIDByName("Walkman", 42), 42);
    QCOMPARE(GetDeviceTypeIDByName("", -5), -5);
    QVERIFY(NoOpenRecordSet());
}

void TestDBUtil::productsFillInNameOrderBehindExistingEntries()
{
    TempDatabase db;
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (5, 'zeta')");
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (6, " + Encoded("Joe's Tool") + ")");
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (7, 'Alpha')");
    // A product without a name is still listed, with an empty text. The keys 5 to 8 are expected
    // back as 8, 7, 6, 5, so an order by key or by insertion would fail.
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (8, Null)");
    QComboBox combo;
    combo.addItem("<none>", -1);
    int index = 1;
    FillProductsCombo(combo, index);
    QCOMPARE(index, 5);
    QCOMPARE(Entries(combo), QString("<none>=-1;=8;Alpha=7;Joe's Tool=6;zeta=5"));
    QVERIFY(NoOpenRecordSet());
}

void TestDBUtil::emptyProductsLeaveBoxAndCounter()
{
    TempDatabase db;
    QComboBox combo;
    combo.addItem("<none>", -1);
    int index = 1;
    FillProductsCombo(combo, index);
    QCOMPARE(index, 1);
    QCOMPARE(Entries(combo), QString("<none>=-1"));
}

void TestDBUtil::refillReplacesTheEntriesAndChoosesNone()
{
    TempDatabase db;
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (5, 'zeta')");
    db.Exec("INSERT INTO Products (ProductID, ProductName) VALUES (7, 'Alpha')");
    QComboBox combo;
    combo.addItem("old", 1);
    RefillCombo(combo, FillProductsCombo);
    QCOMPARE(Entries(combo), QString("Alpha=7;zeta=5"));
    // QComboBox makes the first item current when it is added to an empty box, so the choice has
    // to be cleared after the filling, not before.
    QCOMPARE(combo.currentIndex(), -1);
    QVERIFY(combo.currentText().isEmpty());
}

void TestDBUtil::namedFillersSkipRowsWithoutAName_data()
{
    // The number is an index into the fillers array of the test, so a new row here needs its
    // function at the same position there.
    QTest::addColumn<int>("filler");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("order statuses") << 0 << "OrderStatuses"
                                    << "StatusID"
                                    << "name";
    QTest::newRow("user statuses") << 1 << "UserStatuses"
                                   << "StatusID"
                                   << "name";
    QTest::newRow("device types") << 2 << "DeviceType"
                                  << "ID"
                                  << "DeviceType";
    QTest::newRow("mail accounts") << 3 << "MailAccounts"
                                   << "ID"
                                   << "name";
    QTest::newRow("resellers") << 4 << "Resellers"
                               << "resellerID"
                               << "name";
}

void TestDBUtil::namedFillersSkipRowsWithoutAName()
{
    using Filler = void (*)(QComboBox&, int&);
    static const Filler fillers[] = {
        FillOrderStatusesCombo, FillUserStatusesCombo, FillDeviceTypesCombo, FillMailAccountsCombo, FillResellersCombo};
    QFETCH(int, filler);
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, name);
    TempDatabase db;
    // A fresh database already has rows in some lookup tables, such as the device types; they
    // would show up among the expected entries.
    db.Exec("DELETE FROM " + table);
    const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ").arg(table, key, name);
    db.Exec(insert + "(20, 'B')");
    db.Exec(insert + "(21, Null)");
    // Lookup names are stored as typed, so the entry shows the apostrophe and bar themselves.
    db.Exec(insert + "(22, " + QuoteForDatabase("O'Neil|2") + ")");
    // An empty name is not Null and is listed. The entries come by key, 20, 22, 23; sorted by
    // name, the empty one would stand first. Row 21 is left out, so the counter goes from 1 to 4.
    db.Exec(insert + "(23, '')");

    QComboBox combo;
    combo.addItem("first", 99);
    int index = 1;
    fillers[filler](combo, index);
    QCOMPARE(index, 4);
    QCOMPARE(Entries(combo), QString("first=99;B=20;O'Neil|2=22;=23"));
    QVERIFY(NoOpenRecordSet());
}

void TestDBUtil::hostileTextsSurviveEveryTextColumn_data()
{
    // The text with a NUL is joined from parts around QChar(0), because a QString made from a
    // plain literal ends at the first NUL.
    QTest::addColumn<QString>("text");
    const QStringList texts = {"O'Brien",
                               "'",
                               "''",
                               "a|b|",
                               "say \"hi\"",
                               "#01-02-2003#",
                               "*?[a]",
                               "100%_",
                               "x'; DROP TABLE Users; --",
                               "' OR '1'='1",
                               QStringLiteral("ÿþ\u00FF\u00FE"),
                               QStringLiteral("Ÿ Müller Ĳ 日本 🙂"),
                               "Yes No True",
                               "back\\slash",
                               "tab\tnew\r\nline",
                               ""};
    for (const QString& text : texts)
        QTest::newRow(qPrintable(text)) << text;
    // PostgreSQL's text holds no NUL.
    if (!OnPostgres())
        QTest::newRow("nul\\0byte") << QString("nul") + QChar(0) + QString("byte");
}

void TestDBUtil::hostileTextsSurviveEveryTextColumn()
{
    QFETCH(QString, text);
    TempDatabase db;

    InsertRow("Products", kProductColumns, text);
    // The generated key is found through the lookup, so the text has to work as a search value
    // before its columns are compared.
    const int productID = GetProductIDByName(ValueFor(kProductColumns[0], text));
    QVERIFY(productID > 0);
    const QString product = QStringLiteral("ProductID=%1").arg(productID);
    CheckRow("Products", kProductColumns, text, product);

    InsertRow("Users", kUserColumns, text);
    const int userID = GetUserIDByEmail(ValueFor(kUserColumns[1], text));
    QVERIFY(userID > 0);
    const QString user = QStringLiteral("UserID=%1").arg(userID);
    CheckRow("Users", kUserColumns, text, user);

    InsertRow("Orders", kOrderColumns, text);
    // The insert leaves ProductID empty, yet the lookup below needs it. The statement can do
    // without a condition as the table holds a single order.
    db.Exec(QStringLiteral("UPDATE Orders SET ProductID=%1").arg(productID));
    const int orderID = GetOrderIDByResellerOrderID(ValueFor(kOrderColumns[0], text), productID);
    QVERIFY(orderID > 0);
    const QString order = QStringLiteral("OrderID=%1").arg(orderID);
    CheckRow("Orders", kOrderColumns, text, order);

    // The suffix puts an apostrophe and a bar into each value, even where the first text had
    // neither: the empty text becomes "Name:'|" in the column Name.
    const QString changed = text + "'|";
    UpdateRow("Users", kUserColumns, changed, user);
    CheckRow("Users", kUserColumns, changed, user);
    UpdateRow("Orders", kOrderColumns, changed, order);
    CheckRow("Orders", kOrderColumns, changed, order);
    UpdateRow("Products", kProductColumns, changed, product);
    CheckRow("Products", kProductColumns, changed, product);
    QCOMPARE(GetUserIDByEmail(ValueFor(kUserColumns[1], changed)), userID);
    // One user is left, so the updates added no row and a text with DROP TABLE in it was stored,
    // not run.
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Users").toInt(), 1);
}

void TestDBUtil::importLookupsUseAnIndex_data()
{
    // Each lookup in the form of the engine under test, which the database opened in the test sets.
    QTest::addColumn<std::function<QString()>>("lookup");
    // The deduced type is std::function<QString()>, the same as the column's; Qt Test stops on a
    // value of another type, which a bare lambda would be.
    QTest::newRow("user by e-mail") << std::function([] { return UserIDByEmailSql("o'brien@example.com"); });
    QTest::newRow("order by product and reseller order")
        << std::function([] { return OrderIDByResellerOrderIDSql("R'1", 3); });
    QTest::newRow("product by name") << std::function([] { return ProductIDByNameSql("Joe's Tool"); });
    QTest::newRow("device type by name") << std::function([] { return DeviceTypeIDByNameSql("Pocket PC"); });
}

void TestDBUtil::importLookupsUseAnIndex()
{
    QFETCH(std::function<QString()>, lookup);
    TempDatabase db;
    // Call this only after the database is open, since the statement takes the form of the engine
    // in use.
    const QString sql = lookup();
    // PostgreSQL's planner reads a table this small whole; told not to, it shows whether an index serves the lookup.
    if (OnPostgres())
        db.Exec("SET enable_seqscan = off");
    QStringList plan;
    // SQLite describes each step of the plan in the column "detail", PostgreSQL returns a single
    // text column. The record set lives in the loop only and is gone before the plan is judged.
    for (RecordSet rs = gDatabase->OpenRecordset((OnPostgres() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql); !rs.Eof();
         rs.MoveNext())
        plan << GetFieldString(rs.Fields(OnPostgres() ? 0 : rs.FieldIndex("detail")), "");
    qInfo("%s\n    %s", qPrintable(sql), qPrintable(plan.join("\n    ")));
    if (OnPostgres()) {
        static const QRegularExpression indexScan(QStringLiteral("\\bIndex (Only )?Scan\\b"));
        const QString text = plan.join('\n');
        // Turning sequential scans off only makes them expensive for the planner. Without a
        // fitting index the plan would still show "Seq Scan", so its absence is checked as well.
        QVERIFY2(text.contains(indexScan) && !text.contains(QLatin1String("Seq Scan")), qPrintable(text));
        return;
    }
    // A single step means one table access, with no separate sort or subquery beside it.
    QCOMPARE(plan.size(), 1);
    QVERIFY2(plan[0].contains("USING INDEX") || plan[0].contains("USING COVERING INDEX"), qPrintable(plan[0]));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestDBUtil)
#include "tst_dbutil.moc"
