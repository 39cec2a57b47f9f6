/*
 * Adds up orders per month and per product or reseller. LoadSalesFigures sends the statement from
 * SalesFiguresQuery, whose rows are finer than the result (one per order date, product and
 * reseller), and sums them into a cell for each group and month. The months usually come from
 * MonthRange, as consecutive first days in rising order; the query's date range and the month
 * index both rely on that. Key 0 stands for orders without a group.
 */
#include "stats/SalesFigures.h"

#include "data/Database.h"
#include "data/DateText.h"
#include "data/FieldReaders.h"

#include <QCollator>
#include <QHash>
#include <algorithm>

namespace {

struct GroupTable
{
    const char* table;
    const char* key;
    const char* name;
    // The grouped rows' column of the key.
    const char* groupedColumn;
};

GroupTable GroupTableOf(StatsGrouping by)
{
    return by == StatsGrouping::Product ? GroupTable{"Products", "ProductID", "ProductName", "productID"}
                                        : GroupTable{"Resellers", "resellerID", "name", "resellerID"};
}

QString DateLiteral(const QDate& date)
{
    return QLatin1Char('#') + DatabaseDateForm(date) + QLatin1Char('#');
}

// Takes a date value as it is, otherwise the first ten characters of its text: "2026-03-05
// 00:00:00" gives 5 March 2026. A null field gives an invalid date.
QDate DayOf(const Field& field)
{
    if (field.value.typeId() == QMetaType::QDate)
        return field.value.toDate();
    return QDate::fromString(field.value.toString().left(10), Qt::ISODate);
}

qint64 WholeOf(const Field& field)
{
    return field.IsNull() ? 0 : field.value.toLongLong();
}

// Groups by name as the lists sort names; the orders without a group last.
void SortGroups(QList<FigureGroup>& groups)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(groups.begin(), groups.end(), [&](const FigureGroup& a, const FigureGroup& b) {
        // True when exactly one of the two has no group; the one that has a key then comes first,
        // whatever the names.
        if ((a.key == 0) != (b.key == 0))
            return b.key == 0;
        return collator.compare(a.name, b.name) < 0;
    });
}

} // namespace

MonthFigures& MonthFigures::operator+=(const MonthFigures& other)
{
    orders += other.orders;
    quantity += other.quantity;
    revenue += other.revenue;
    return *this;
}

MonthFigures SalesFigures::MonthTotal(int month) const
{
    MonthFigures total;
    for (const FigureGroup& group : groups)
        total += group.months.value(month);
    return total;
}

QString NoGroupName(StatsGrouping by)
{
    return by == StatsGrouping::Product ? QStringLiteral("(no product)") : QStringLiteral("(no reseller)");
}

QList<QDate> MonthRange(const QDate& lastMonth, int count)
{
    QList<QDate> months;
    // Counting from the first of the month avoids short months: 31 March less a month would be a
    // day in February. For 15 March 2026 and a count of 3 the result is 1 January, 1 February and
    // 1 March; a count of 0 gives an empty list.
    const QDate last(lastMonth.year(), lastMonth.month(), 1);
    for (int i = count - 1; i >= 0; --i)
        months << last.addMonths(-i);
    return months;
}

QString SalesFiguresQuery(StatsGrouping by, const QList<QDate>& months, const QString& filter)
{
    // months must not be empty. The range stops before the first day of the following month, so
    // January to March 2026 ends at < 1 April and a time of day on 31 March still counts.
    const GroupTable group = GroupTableOf(by);
    QString where = QStringLiteral("orders.OrderDate >= %1 AND orders.OrderDate < %2")
                        .arg(DateLiteral(months.first()), DateLiteral(months.last().addMonths(1)));
    // The filter may name users.* columns; an order without a user then fails those clauses, not the others.
    QString users;
    // The filter is SQL; its brackets keep an OR inside from loosening the date range. It is
    // appended, and the final arg call fills all markers at once, so that a percent sign in a LIKE
    // pattern is not taken for a marker.
    if (!filter.isEmpty()) {
        where += QStringLiteral(" AND (") + filter + QLatin1Char(')');
        users = QStringLiteral(" LEFT JOIN Users ON users.UserID = orders.UserID");
    }
    // Grouped in the order of the date index, which either engine reads the range through without a sort; the
    // names are joined to the few grouped rows only, and the other grouping's rows are added up here.
    return QStringLiteral("SELECT f.orderDay, g.%1 AS groupKey, g.%2 AS groupName, f.orderCount, f.quantity, "
                          "f.revenue FROM (SELECT orders.OrderDate AS orderDay, orders.ProductID AS productID, "
                          "orders.ResellerID AS resellerID, COUNT(*) AS orderCount, "
                          "SUM(orders.Quantity) AS quantity, SUM(orders.Quantity * orders.Price) AS revenue "
                          "FROM Orders%4 WHERE %5 GROUP BY orders.OrderDate, orders.ProductID, orders.ResellerID) f "
                          "LEFT JOIN %6 g ON g.%1 = f.%3")
        .arg(QLatin1String(group.key),
             QLatin1String(group.name),
             QLatin1String(group.groupedColumn),
             users,
             where,
             QLatin1String(group.table));
}

SalesFigures LoadSalesFigures(Database& db, StatsGrouping by, const QList<QDate>& months, const QString& filter)
{
    SalesFigures figures;
    figures.months = months;
    if (months.isEmpty())
        return figures;
    const QDate first = months.first();
    QHash<int, qsizetype> groupAt;
    RecordSet rows = db.OpenRecordset(SalesFiguresQuery(by, months, filter));
    for (; !rows.Eof(); rows.MoveNext()) {
        const QDate day = DayOf(rows.Fields(0));
        // The distance from the first month: with November 2025 first, February 2026 gives 12 + 2
        // - 11 = 3. A row without a valid date comes out negative and is skipped.
        const int month = (day.year() - first.year()) * 12 + day.month() - first.month();
        if (month < 0 || month >= months.size())
            continue;
        const int key = GetFieldLong(rows.Fields(1), 0);
        auto at = groupAt.constFind(key);
        if (at == groupAt.constEnd()) {
            const QString name = key == 0 ? NoGroupName(by) : GetDecodedFieldString(rows.Fields(2), QString());
            // The hash keeps positions, not pointers, because append may move the groups. The
            // positions hold until SortGroups runs, which is why sorting waits for the end.
            at = groupAt.insert(key, figures.groups.size());
            figures.groups.append({key, name, QList<MonthFigures>(months.size())});
        }
        MonthFigures& cell = figures.groups[*at].months[month];
        cell.orders += WholeOf(rows.Fields(3));
        cell.quantity += WholeOf(rows.Fields(4));
        cell.revenue += rows.Fields(5).IsNull() ? 0.0 : rows.Fields(5).value.toDouble();
    }
    rows.Close();
    SortGroups(figures.groups);
    return figures;
}

QDate LatestOrderMonth(Database& db)
{
    // MAX over an empty table still returns one row, holding null; the current month then stands
    // in.
    const QDate latest = DayOf(db.OpenRecordset(QStringLiteral("SELECT MAX(OrderDate) FROM Orders")).Fields(0));
    const QDate month = latest.isValid() ? latest : QDate::currentDate();
    return QDate(month.year(), month.month(), 1);
}

// Looks for the index first and creates it when the lookup finds none or fails. Postgres folds
// unquoted names to lower case, hence the two spellings. The first three columns follow the
// query's GROUP BY, and the last two let the sums be read from the index. A failed creation is
// ignored, since the index affects speed and not results.
void EnsureOrderDateIndex(Database& db)
{
    const QString lookup = db.Engine() == SqlEngine::Postgres
        ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = 'orders_orderdate'")
        : QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'Orders_OrderDate'");
    RecordSet found;
    DbError error;
    if (db.TryOpenRecordset(lookup, &found, &error) && !found.Eof())
        return;
    found.Close();
    // As the schema has it.
    db.TryExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS Orders_OrderDate ON Orders "
                                 "(OrderDate, ProductID, ResellerID, Quantity, Price)"),
                  &error);
}
