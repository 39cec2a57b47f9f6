#pragma once

#include <QDate>
#include <QList>
#include <QString>

class Database;

// Orders per month, stacked by product or by reseller: the figures of the statistics window and of
// `velmora-bench chart`.

enum class StatsGrouping { Product, Reseller };

struct MonthFigures
{
    qint64 orders = 0;
    qint64 quantity = 0;
    // Quantity x price, summed over the orders that have both.
    double revenue = 0;

    MonthFigures& operator+=(const MonthFigures& other);
    bool operator==(const MonthFigures&) const = default;
};

// One stack of the chart: a product or a reseller; key 0 holds the orders without one (none given, or one that
// is no longer there).
struct FigureGroup
{
    int key = 0;
    QString name;
    // One per month of SalesFigures::months.
    QList<MonthFigures> months;
};

struct SalesFigures
{
    // The first day of each month, oldest first; every month of the range, with or without orders.
    QList<QDate> months;
    // By name, the group without a product or reseller last.
    QList<FigureGroup> groups;

    MonthFigures MonthTotal(int month) const;
};

// The group of the orders without a product or reseller.
QString NoGroupName(StatsGrouping by);

// The `count` months up to and including the month of `lastMonth`.
QList<QDate> MonthRange(const QDate& lastMonth, int count);

// One grouped query: the orders of the months (a range from MonthRange) under `filter` (a condition over
// orders.* and users.* columns, or empty), counted per day and product or reseller, folded into months here.
QString SalesFiguresQuery(StatsGrouping by, const QList<QDate>& months, const QString& filter);
SalesFigures LoadSalesFigures(Database& db, StatsGrouping by, const QList<QDate>& months, const QString& filter);

// The month of the latest order, or of today when there is none.
QDate LatestOrderMonth(Database& db);

// The index on the order date that the figures' range is read through, for a database made without it. A user
// who may not change the schema still gets the figures, only slower.
void EnsureOrderDateIndex(Database& db);
