/*
 * Checks the monthly sales figures against a small database whose right answers can be worked out
 * by hand. Every test builds a fresh SalesData, calls LoadSalesFigures, and compares the result
 * with literal numbers or with DirectCount, which asks the tables again for one group and one
 * month at a time. Seven of the ten orders fall within kMonths, and the expected totals rest on
 * that, so a changed order means new totals.
 */
#include "data/StoredText.h"
#include "stats/SalesFigures.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

namespace {

// Two products and two resellers with orders spread over March to June 2026, one of each month's cases:
// an order without a product or reseller, one whose product and reseller were deleted, one without a user,
// one without a date, one outside the range, and no order at all in May.
struct SalesData
{
    // Declared first, so the database exists before the initializers below insert into it.
    TempDatabase db;
    ScriptedPrompter prompter;

    int Insert(const QString& sql) const
    {
        db.Exec(sql);
        return static_cast<int>(gDatabase->LastInsertRowId());
    }
    // These initializers run in the order written and before the constructor's body, so each id is
    // known when the orders are added. The apostrophe is encoded first, as it would otherwise end
    // the SQL literal.
    int planner = Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('%1')")
                             .arg(EncodeForDatabase(QStringLiteral("Zeta's Planner"))));
    int notes = Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Alpha Notes')"));
    int gone = Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('Gone')"));
    int shop = Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES ('Shop')"));
    int depot = Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES ('Depot')"));
    int ann = Insert(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('Ann', 'ann@example.com')"));
    int bob = Insert(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('Bob', 'bob@example.com')"));

    // The text arguments are pasted in as SQL, without quotes: an id, NULL, or a date with its own
    // # marks, day first.
    void Order(const QString& product,
               const QString& reseller,
               const QString& user,
               const char* date,
               int quantity,
               const char* price) const
    {
        db.Exec(QStringLiteral("INSERT INTO Orders (ProductID, ResellerID, UserID, OrderDate, Quantity, Price) "
                               "VALUES (%1, %2, %3, %4, %5, %6)")
                    .arg(product, reseller, user, QLatin1String(date))
                    .arg(quantity)
                    .arg(QLatin1String(price)));
    }

    SalesData()
    {
        const QString p = QString::number(planner), n = QString::number(notes), g = QString::number(gone);
        const QString s = QString::number(shop), d = QString::number(depot);
        const QString a = QString::number(ann), b = QString::number(bob);
        // The days test the edges of the range: 1 March, 31 March and 30 April must count in their
        // month, while 28 February and 1 July fall just outside.
        Order(p, s, a, "#01-03-2026#", 1, "10");
        Order(p, s, b, "#31-03-2026#", 2, "10");
        Order(n, d, a, "#15-03-2026#", 3, "2.5");
        Order(QStringLiteral("NULL"), QStringLiteral("NULL"), a, "#02-04-2026#", 1, "7");
        Order(g, QStringLiteral("99"), b, "#03-04-2026#", 4, "1");
        Order(n, s, QStringLiteral("NULL"), "#30-04-2026#", 1, "NULL");
        Order(n, d, b, "#01-06-2026#", 5, "3");
        Order(p, d, a, "NULL", 1, "10");
        Order(p, d, a, "#28-02-2026#", 1, "10");
        Order(p, d, a, "#01-07-2026#", 1, "10");
        // Deleted only after its order is in, which leaves that order with no product row to
        // match; reseller 99 was never added.
        db.Exec(QStringLiteral("DELETE FROM Products WHERE ProductID = ") + g);
    }
};

const QList<QDate> kMonths = MonthRange(QDate(2026, 6, 17), 4);

// The same figures counted month by month and group by group, straight from the tables.
MonthFigures DirectCount(
    const TempDatabase& db, StatsGrouping by, const FigureGroup& group, const QDate& month, const QString& filter)
{
    const QString column = by == StatsGrouping::Product ? QStringLiteral("ProductID") : QStringLiteral("ResellerID");
    const QString table = by == StatsGrouping::Product ? QStringLiteral("Products") : QStringLiteral("Resellers");
    const QString key = by == StatsGrouping::Product ? QStringLiteral("ProductID") : QStringLiteral("resellerID");
    // Key 0 is the group of orders without a matching row. NOT EXISTS catches both kinds, a NULL
    // id and an id whose row is gone, because a comparison with NULL is never true.
    const QString inGroup = group.key != 0
        ? QStringLiteral("orders.%1 = %2").arg(column).arg(group.key)
        : QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE %1.%2 = orders.%3)").arg(table, key, column);
    // The left join keeps orders without a user unless the filter tests a users column. For March
    // the bounds are 2026-03-01 and 2026-03-31, both included; an order without a date meets
    // neither. One arg call fills in all four texts, so a percent sign in the filter is not taken
    // for a placeholder.
    const QString where = QStringLiteral(" FROM Orders LEFT JOIN Users ON users.UserID = orders.UserID WHERE %1 AND "
                                         "orders.OrderDate >= '%2' AND orders.OrderDate <= '%3'%4")
                              .arg(inGroup,
                                   month.toString(Qt::ISODate),
                                   month.addMonths(1).addDays(-1).toString(Qt::ISODate),
                                   filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter);
    MonthFigures figures;
    figures.orders = db.Scalar(QStringLiteral("SELECT COUNT(*)") + where).toLongLong();
    // SUM over no rows is NULL, hence the COALESCE. Below, a missing price makes quantity times
    // price NULL, which SUM skips.
    figures.quantity = db.Scalar(QStringLiteral("SELECT COALESCE(SUM(orders.Quantity), 0)") + where).toLongLong();
    figures.revenue
        = db.Scalar(QStringLiteral("SELECT COALESCE(SUM(orders.Quantity * orders.Price), 0)") + where).toDouble();
    return figures;
}

qint64 TotalOrders(const SalesFigures& figures)
{
    qint64 total = 0;
    for (int month = 0; month < figures.months.size(); ++month)
        total += figures.MonthTotal(month).orders;
    return total;
}

} // namespace

class TestSalesFigures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void figuresEqualADirectCount_data();
    void figuresEqualADirectCount();
    void groupsAndEmptyMonths();
    void filterTextCannotBreakTheQuery();
};

void TestSalesFigures::figuresEqualADirectCount_data()
{
    QTest::addColumn<StatsGrouping>("by");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<qint64>("orders");
    // Seven orders in range; the one without a user goes where a filter names a user's column.
    QTest::newRow("by product") << StatsGrouping::Product << QString() << qint64(7);
    // The order without a reseller and the one of reseller 99 still count, so the total stays
    // seven.
    QTest::newRow("by reseller") << StatsGrouping::Reseller << QString() << qint64(7);
    QTest::newRow("orders clause") << StatsGrouping::Product << QStringLiteral("orders.Quantity >= 2") << qint64(4);
    // Ann's orders of 1 March, 15 March and 2 April.
    QTest::newRow("users clause") << StatsGrouping::Reseller << QStringLiteral("users.name LIKE 'A*'") << qint64(3);
    // Day first: 1 April leaves three orders of April and one of June. Read month first, it would
    // be 4 January and let all seven through.
    QTest::newRow("date clause") << StatsGrouping::Reseller << QStringLiteral("orders.orderDate >= #01-04-2026#")
                                 << qint64(4);
}

void TestSalesFigures::figuresEqualADirectCount()
{
    QFETCH(StatsGrouping, by);
    QFETCH(QString, filter);
    QFETCH(qint64, orders);
    SalesData data;
    const SalesFigures figures = LoadSalesFigures(*gDatabase, by, kMonths, filter);
    // The loop below visits just the groups that were returned, so a group left out would go
    // unnoticed there; this total catches it.
    QCOMPARE(TotalOrders(figures), orders);
    for (const FigureGroup& group : figures.groups)
        for (int month = 0; month < kMonths.size(); ++month) {
            const MonthFigures direct = DirectCount(data.db, by, group, kMonths[month], filter);
            const MonthFigures shown = group.months[month];
            QCOMPARE(shown.orders, direct.orders);
            QCOMPARE(shown.quantity, direct.quantity);
            QCOMPARE(shown.revenue, direct.revenue);
        }
}

void TestSalesFigures::groupsAndEmptyMonths()
{
    SalesData data;
    const SalesFigures figures = LoadSalesFigures(*gDatabase, StatsGrouping::Product, kMonths, QString());
    QCOMPARE(figures.months,
             (QList<QDate>{QDate(2026, 3, 1), QDate(2026, 4, 1), QDate(2026, 5, 1), QDate(2026, 6, 1)}));
    QStringList names;
    for (const FigureGroup& group : figures.groups)
        names << group.name;
    // By decoded name; the order without a product and the one of a deleted product share the last group.
    QCOMPARE(names, (QStringList{"Alpha Notes", "Zeta's Planner", "(no product)"}));
    // April: one order of 1 at 7 and one of 4 at 1, so quantity 5 and revenue 7 + 4 = 11.
    QCOMPARE(figures.groups[2].months[1], (MonthFigures{2, 5, 11.0}));
    // An order without a price counts and adds its quantity, but no revenue.
    QCOMPARE(figures.MonthTotal(1), (MonthFigures{3, 6, 11.0}));
    // May has no orders but keeps its place, with zeros.
    QCOMPARE(figures.MonthTotal(2), MonthFigures{});
    // March: 1 x 10 + 2 x 10 + 3 x 2.5 = 37.5.
    QCOMPARE(figures.MonthTotal(0), (MonthFigures{3, 6, 37.5}));

    const SalesFigures none
        = LoadSalesFigures(*gDatabase, StatsGrouping::Reseller, MonthRange(QDate(2020, 1, 1), 3), QString());
    QCOMPARE(none.months.size(), 3);
    QVERIFY(none.groups.isEmpty());
    // Looked up over all orders, not just those in kMonths, so the order of 1 July decides.
    QCOMPARE(LatestOrderMonth(*gDatabase), QDate(2026, 7, 1));
}

void TestSalesFigures::filterTextCannotBreakTheQuery()
{
    SalesData data;
    // What the orders filter makes of a name pattern with an apostrophe: the stored form, so no match and no error.
    const QString filter = QStringLiteral("users.name LIKE '%1'").arg(EncodeForDatabase(QStringLiteral("O'*")));
    QCOMPARE(TotalOrders(LoadSalesFigures(*gDatabase, StatsGrouping::Product, kMonths, filter)), qint64(0));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestSalesFigures)
#include "tst_salesfigures.moc"
