/*
 * Turns loaded sales figures into what the statistics window shows: a stacked bar chart, the text
 * for a hovered bar and a table, and saves the chart as an image. Chart and table index groups and
 * months alike, so group g and month m mean the same cell in both. StatsMeasure picks orders or
 * revenue for the bars and the group columns. The chart has to be in a scene before SaveChartImage
 * can draw it.
 */
#include "stats/SalesChart.h"

#include "common/Grid.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <array>

namespace {

double Measured(const MonthFigures& figures, StatsMeasure measure)
{
    return measure == StatsMeasure::Orders ? double(figures.orders) : figures.revenue;
}

QString MeasuredText(const MonthFigures& figures, StatsMeasure measure)
{
    return measure == StatsMeasure::Orders ? QString::number(figures.orders) : RevenueText(figures.revenue);
}

QString MeasureCaption(StatsMeasure measure)
{
    return measure == StatsMeasure::Orders ? QStringLiteral("Orders") : QStringLiteral("Revenue");
}

// Renders the chart's part of its scene onto `device`, `size` in its units.
void PaintChart(QChart& chart, QPaintDevice& device, const QSizeF& size)
{
    // The painter ends with this function. That matters to the callers: an SVG is complete only
    // once painting has ended, and the file is committed after that.
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    chart.scene()->render(&painter, QRectF(QPointF(0, 0), size), chart.sceneBoundingRect());
}

} // namespace

QString MonthText(const QDate& month)
{
    return month.toString(QStringLiteral("yyyy-MM"));
}

QString RevenueText(double revenue)
{
    return QLocale().toString(revenue, 'f', 2);
}

QChart* BuildSalesChart(const SalesFigures& figures, StatsMeasure measure)
{
    auto* chart = new QChart;
    // The sets belong to the series and the series to the chart, so deleting the chart frees them
    // all.
    auto* series = new QStackedBarSeries(chart);
    for (const FigureGroup& group : figures.groups) {
        // Legend labels are shown as HTML; a name is plain text.
        auto* set = new QBarSet(group.name.toHtmlEscaped(), series);
        for (const MonthFigures& month : group.months)
            set->append(Measured(month, measure));
        series->append(set);
    }
    chart->addSeries(series);
    QStringList categories;
    for (const QDate& month : figures.months)
        categories << MonthText(month);
    auto* months = new QBarCategoryAxis(chart);
    months->append(categories);
    months->setLabelsAngle(-90);
    chart->addAxis(months, Qt::AlignBottom);
    // An axis can be attached only after both it and the series were added to the chart, so this
    // order has to stay, here and for the value axis.
    series->attachAxis(months);
    auto* values = new QValueAxis(chart);
    values->setTitleText(MeasureCaption(measure));
    values->setLabelFormat(measure == StatsMeasure::Orders ? QStringLiteral("%d") : QStringLiteral("%.2f"));
    // The bars of a month are stacked, so the axis must reach the month's total and not its
    // largest group: groups with 3 and 4 orders need a height of 7.
    double peak = 0;
    for (int month = 0; month < figures.months.size(); ++month)
        peak = std::max(peak, Measured(figures.MonthTotal(month), measure));
    // Without sales the range would be 0 to 0, so it becomes 0 to 1. applyNiceNumbers then rounds
    // the ends and works on the range set here, so it follows.
    values->setRange(0, peak > 0 ? peak : 1);
    values->applyNiceNumbers();
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

QString BarFiguresText(const SalesFigures& figures, int group, int month)
{
    // value() returns a default entry for an index out of range, where operator[] would read past
    // the list.
    const MonthFigures cell = figures.groups.value(group).months.value(month);
    return QStringLiteral("%1, %2\n%3 orders, quantity %4, revenue %5")
        .arg(figures.groups.value(group).name, MonthText(figures.months.value(month)))
        .arg(cell.orders)
        .arg(cell.quantity)
        .arg(RevenueText(cell.revenue));
}

void FillFiguresGrid(Grid& grid, const SalesFigures& figures, StatsMeasure measure)
{
    // Grid columns count from 1 and row 0 holds the captions, while cells counts from 0. With two
    // groups there are six columns: month, groups in 2 and 3, totals in 4 to 6; the order total is
    // caption column 4 and cells[3].
    const int groups = int(figures.groups.size());
    grid.SetRedraw(false);
    grid.SetMaxCols(groups + 4);
    grid.SetMaxRows(int(figures.months.size()));
    grid.SetCellText(1, 0, QStringLiteral("Month"));
    grid.SetColWidth(1, 8);
    for (int g = 0; g < groups; ++g) {
        grid.SetCellText(g + 2, 0, figures.groups[g].name);
        grid.SetColWidth(g + 2, 12);
    }
    const std::array<const char*, 3> totals = {"Orders", "Quantity", "Revenue"};
    for (int t = 0; t < 3; ++t) {
        grid.SetCellText(groups + 2 + t, 0, QLatin1String(totals[t]));
        grid.SetColWidth(groups + 2 + t, 10);
    }
    QList<QString> cells(groups + 4);
    for (int month = 0; month < figures.months.size(); ++month) {
        cells[0] = MonthText(figures.months[month]);
        // Each group needs as many months as figures.months, since the index is not checked;
        // LoadSalesFigures builds them so.
        for (int g = 0; g < groups; ++g)
            cells[g + 1] = MeasuredText(figures.groups[g].months[month], measure);
        const MonthFigures total = figures.MonthTotal(month);
        cells[groups + 1] = QString::number(total.orders);
        cells[groups + 2] = QString::number(total.quantity);
        cells[groups + 3] = RevenueText(total.revenue);
        grid.SetRowTexts(month + 1, cells);
    }
    grid.SetRedraw(true);
}

bool SaveChartImage(QChart& chart, const QString& path, QString* failure)
{
    const QSizeF size = chart.size();
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written && path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size.toSize());
        svg.setViewBox(QRectF(QPointF(0, 0), size));
        svg.setTitle(chart.title());
        PaintChart(chart, svg, size);
    } else if (written) {
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the chart need not cover them all.
        image.fill(Qt::white);
        PaintChart(chart, image, size);
        written = image.save(&file, "PNG");
    }
    // Without a commit QSaveFile discards what was written, so a file already at the path survives
    // a failure.
    if (written && file.commit())
        return true;
    *failure = QStringLiteral("The image could not be written to %1: %2").arg(path, file.errorString());
    return false;
}
