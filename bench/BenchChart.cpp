// velmora-bench chart: the statistics window's figures and chart without a window: one grouped query over the
// months up to the latest order's, the stacked bars rendered offscreen to a PNG. Prints each month's totals,
// then the time of query and picture together and the peak memory.
#include "Bench.h"

#include "data/Database.h"
#include "stats/SalesChart.h"

#include <QChart>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <cstdio>
#include <memory>

namespace {

// Measures while the database is open but prints after it is closed, as `figures` and `mapped` are
// held by then. Returns 2 for unusable arguments, 1 when the picture could not be saved and 0
// otherwise.
int RunChart(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString out = BenchOption(args, QStringLiteral("out"));
    const QString by = BenchOption(args, QStringLiteral("by"), QStringLiteral("product"));
    // Text that is no number becomes 0 here, so the check for months below 1 turns it away as
    // well.
    const int months = BenchOption(args, QStringLiteral("months"), QStringLiteral("24")).toInt();
    if (dir.isEmpty() || out.isEmpty() || (by != QLatin1String("product") && by != QLatin1String("reseller"))
        || months < 1) {
        std::fprintf(stderr, "chart: --dir and --out are required; --by is product or reseller, --months a count\n");
        return 2;
    }
    OpenProgramDatabase(dir);
    // Done before the clock starts, so that preparing the index does not count as query time.
    EnsureOrderDateIndex(*gDatabase);

    QElapsedTimer clock;
    clock.start();
    const SalesFigures figures
        = LoadSalesFigures(*gDatabase,
                           by == QLatin1String("reseller") ? StatsGrouping::Reseller : StatsGrouping::Product,
                           MonthRange(LatestOrderMonth(*gDatabase), months),
                           QString());
    QGraphicsScene scene;
    QChart* chart = BuildSalesChart(figures, StatsMeasure::Orders);
    // The scene owns the chart from here on and deletes it, so no delete follows.
    scene.addItem(chart);
    // No view or layout gives the chart a size, so it is set by hand before the picture is made.
    chart->resize(1200, 700);
    QString failure;
    const bool saved = SaveChartImage(*chart, out, &failure);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Read before the database is closed, since closing gives up the mapping this measures.
    const double mapped = MappedFileMb(QDir(dir).filePath(QLatin1String(kDatabaseFileName)));
    CloseProgramDatabase();
    if (!saved) {
        std::fprintf(stderr, "chart: %s\n", qPrintable(failure));
        return 1;
    }
    for (int month = 0; month < figures.months.size(); ++month) {
        const MonthFigures total = figures.MonthTotal(month);
        std::printf("month=%s orders=%lld quantity=%lld revenue=%.2f\n",
                    qPrintable(MonthText(figures.months[month])),
                    static_cast<long long>(total.orders),
                    static_cast<long long>(total.quantity),
                    total.revenue);
    }
    std::printf("chart_s=%.3f peak_rss_mb=%.1f file_mapped_mb=%.1f\n", seconds, PeakRssMb(), mapped);
    return 0;
}

// Constructed during static initialisation, before main, which is what makes the subcommand known.
const BenchmarkRegistrar registrar("chart", "--dir D --out F.png [--by product|reseller] [--months N]", RunChart);

} // namespace
