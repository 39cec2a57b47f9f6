// velmora-bench grid: fills a shown grid with an orders listing of N rows of 11 columns, sorts it by the
// date column, by the name column (few distinct names) and by the registration code column (every text its
// own), and prints the times, what the cells cost a row and the process's peak memory.
#include "Bench.h"

#include "common/Grid.h"
#include "data/DateText.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <cstdio>
#include <vector>

namespace {

// Times a grid filled with made-up orders drawn from the lists below. Run shows the grid and sets
// up its columns, then measures the fill, a sort by date and a sort by name, in that order. Each
// stage ends by processing events, so the painting it caused is counted in its own time. OrderRow
// builds a row through Pick and Code from one generator with a fixed seed, so equal row counts
// give equal data, and a changed order of draws changes every later row.
const QStringList kFirstNames{
    "Anna", "Bernd", "Chloé", "David", "Elif", "Frank", "Greta", "Hiroshi", "Ingrid", "Jamal"};
const QStringList kLastNames{
    "Müller", "O'Brien", "Smith", "van der Berg", "Nakamura", "Kowalski", "García", "Johansson", "Dubois", "Rossi"};
const QStringList kProducts{"Pocket Planner", "TravelLog Pro", "Budget Buddy", "NoteTaker", "Chess Master 3"};
const QStringList kResellers{"Handango", "PalmGear", "Mobihand", "PocketGear", "Direct"};
const QStringList kDevices{"Palm OS", "Pocket PC", "Smartphone", "Symbian"};
const QStringList kStatuses{"New", "Shipped", "Refunded", "On hold"};

constexpr int kBlockRows = 1000;

QString Pick(QRandomGenerator& random, const QStringList& from)
{
    // The bound is exclusive, so the index runs from 0 to size - 1; the list must not be empty.
    return from[random.bounded(int(from.size()))];
}

// Groups of four capitals joined by hyphens: 3 groups give the form ABCD-EFGH-IJKL, 14 characters.
QString Code(QRandomGenerator& random, int groups)
{
    QString code;
    for (int g = 0; g < groups; ++g) {
        if (g > 0)
            code += QLatin1Char('-');
        for (int i = 0; i < 4; ++i)
            code += QLatin1Char(char('A' + random.bounded(26)));
    }
    return code;
}

// The cells of one row of the main window's orders list, in its column order.
QStringList OrderRow(QRandomGenerator& random, int orderNumber, const QDate& firstDay)
{
    const QString first = Pick(random, kFirstNames), last = Pick(random, kLastNames);
    QString mailName = (first + QLatin1Char('.') + last).toLower();
    // Spaces and apostrophes go, accents stay: Bernd van der Berg becomes bernd.vanderberg.
    mailName.remove(QLatin1Char(' ')).remove(QLatin1Char('\''));
    // A braced list is evaluated from left to right, so the random draws happen in column order on
    // every compiler.
    return {first + QLatin1Char(' ') + last,
            mailName + QString::number(random.bounded(100)) + QStringLiteral("@example.com"),
            first + QStringLiteral("'s ") + Pick(random, kDevices),
            FormatShortDate(firstDay.addDays(random.bounded(3650))),
            Code(random, 3),
            random.bounded(2) ? QStringLiteral("Yes") : QStringLiteral("No"),
            Pick(random, kResellers),
            QStringLiteral("R") + QString::number(1000000 + random.bounded(9000000)),
            Pick(random, kProducts),
            Pick(random, kStatuses),
            QString::number(orderNumber)};
}

int Run(const QStringList& args)
{
    const int rows = BenchOption(args, QStringLiteral("rows"), QStringLiteral("100000")).toInt();
    // Dates in a numeric short form, as most users' regional settings write them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Grid grid;
    grid.resize(800, 500);
    grid.show();
    QApplication::processEvents();

    // Laid out as the main window prepares its grid.
    grid.SetMaxCols(11);
    grid.SetMaxRows(50);
    const QStringList captions{"Name",
                               "Email",
                               "Reg Name",
                               "Date",
                               "Reg Code",
                               "Email Sent",
                               "Reseller Name",
                               "Order ID",
                               "Product Name",
                               "Status",
                               ""};
    for (int col = 1; col <= 11; ++col) {
        grid.SetCellText(col, 0, captions[col - 1]);
        grid.SetColWidth(col, col == 2 ? 15 : 10);
    }
    grid.SetColWidth(0, 5);
    grid.SetColHidden(11, true);
    QRandomGenerator random(20031);
    const QDate firstDay(2001, 1, 1);
    qint64 textChars = 0;

    const double startRssMb = PeakRssMb();
    QElapsedTimer timer;
    timer.start();
    grid.SetRedraw(false);
    grid.SetMaxRows(rows);
    // The grid's own part of the fill: the time of the writes alone, the rows made beforehand a block at a time.
    QElapsedTimer writes;
    qint64 writeNs = 0;
    for (int first = 1; first <= rows; first += kBlockRows) {
        std::vector<QStringList> block;
        for (int row = first; row < first + kBlockRows && row <= rows; ++row)
            block.push_back(OrderRow(random, row, firstDay));
        writes.start();
        for (int row = first; row < first + int(block.size()); ++row)
            for (int col = 1; col <= 11; ++col)
                grid.SetCellText(col, row, block[row - first][col - 1]);
        writeNs += writes.nsecsElapsed();
        for (const QStringList& cells : block)
            for (const QString& text : cells)
                textChars += text.size();
    }
    grid.SetRedraw(true);
    QApplication::processEvents();
    const double fillSeconds = timer.nsecsElapsed() / 1e9;
    const double filledRssMb = PeakRssMb();

    timer.restart();
    grid.SortBlock(1, 1, 11, rows, 4, Grid::Ascending);
    QApplication::processEvents();
    const double sortDateSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    grid.SortBlock(1, 1, 11, rows, 1, Grid::Descending);
    QApplication::processEvents();
    const double sortTextSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    grid.SortBlock(1, 1, 11, rows, 5, Grid::Ascending);
    QApplication::processEvents();
    const double sortUniqueSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("rows=%d text_mb=%.1f start_rss_mb=%.1f filled_rss_mb=%.1f bytes_per_row=%.0f fill_s=%.3f "
                "write_s=%.3f sort_s=%.3f "
                "sort_date_s=%.3f sort_text_s=%.3f sort_unique_text_s=%.3f peak_rss_mb=%.1f\n",
                rows,
                textChars * 2 / 1048576.0,
                startRssMb,
                filledRssMb,
                (filledRssMb - startRssMb) * 1048576.0 / rows,
                fillSeconds,
                writeNs / 1e9,
                sortDateSeconds + sortTextSeconds,
                sortDateSeconds,
                sortTextSeconds,
                sortUniqueSeconds,
                PeakRssMb());
    return 0;
}

BenchmarkRegistrar registrar("grid", "[--rows N]", Run);

} // namespace
