#pragma once

#include "stats/SalesFigures.h"

#include <QString>

class Grid;
class QChart;

// What the bars stand for: the number of orders or the revenue.
enum class StatsMeasure { Orders, Revenue };

// "2026-03".
QString MonthText(const QDate& month);
// A revenue as the window shows it, in the user's locale with two decimals.
QString RevenueText(double revenue);

// The stacked bars: one category per month, one set per group. The caller owns the chart.
QChart* BuildSalesChart(const SalesFigures& figures, StatsMeasure measure);
// What hovering a bar shows: the group, the month and its three figures.
QString BarFiguresText(const SalesFigures& figures, int group, int month);

// The table under the chart: a row per month, a column per group with the measure, then the month's orders,
// quantity and revenue.
void FillFiguresGrid(Grid& grid, const SalesFigures& figures, StatsMeasure measure);

// Writes the chart as its scene shows it: SVG for a name ending in ".svg", PNG otherwise. The file appears
// whole or not at all; false with *failure, the message to show.
bool SaveChartImage(QChart& chart, const QString& path, QString* failure);
