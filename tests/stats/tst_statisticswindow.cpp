/*
 * Drives the statistics window through its named child widgets and checks what reaches the grid,
 * the preferences and the saved files. OpenWindow sets the last month and loads the figures; the
 * tests then flip switches or save, with file names queued in the scripted prompter beforehand.
 * The product name full of markup must come out as plain text in each place it is checked.
 */
#include "common/Grid.h"
#include "data/Preferences.h"
#include "data/StoredText.h"
#include "stats/frmStatistics.h"
#include "support/PythonCsv.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// One product whose name would be markup if anything read it as rich text, with orders in two months.
struct WindowData
{
    TempDatabase db;
    ScriptedPrompter prompter;
    WindowData()
    {
        db.Exec(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('%1')")
                    .arg(EncodeForDatabase(QStringLiteral("<b>Tom's</b>"))));
        // The product is the first row of a new database, hence id 1. Its orders are of 3 January
        // and 9 March, which leaves February as the gap.
        db.Exec(QStringLiteral("INSERT INTO Orders (ProductID, OrderDate, Quantity, Price) VALUES "
                               "(1, #03-01-2026#, 2, 4.5), (1, #09-03-2026#, 1, 4.5)"));
    }
};

// The window over January to March 2026, under `filter`.
std::unique_ptr<frmStatistics> OpenWindow(const QString& filter = QString())
{
    // The window takes a function that yields the filter, so the text is captured by value and
    // outlives this call.
    auto window = std::make_unique<frmStatistics>([filter] { return filter; });
    window->findChild<QDateEdit*>(QStringLiteral("txtLastMonth"))->setDate(QDate(2026, 3, 1));
    window->Load();
    return window;
}

} // namespace

class TestStatisticsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableFollowsTheSwitches();
    void savesTheChartAndTheTable();
};

void TestStatisticsWindow::tableFollowsTheSwitches()
{
    WindowData data;
    auto window = OpenWindow();
    window->findChild<QSpinBox*>(QStringLiteral("txtMonths"))->setValue(3);
    window->Redraw();
    const Grid& grid = *window->findChild<Grid*>(QStringLiteral("grid"));
    QCOMPARE(grid.MaxRows(), 3);
    // CellText takes the column first, then the row; row 0 is the heading.
    QCOMPARE(grid.CellText(2, 0), QStringLiteral("<b>Tom's</b>"));
    const QStringList february = {grid.CellText(1, 2), grid.CellText(2, 2), grid.CellText(3, 2)};
    QCOMPARE(february, (QStringList{"2026-02", "0", "0"}));
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("1"));

    // No Redraw follows: the switch alone must bring the grid up to date. January is 2 x 4.5 =
    // 9.00, and column 5 of row 3 is March's revenue.
    window->findChild<QRadioButton*>(QStringLiteral("optRevenue"))->setChecked(true);
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("9.00"));
    QCOMPARE(grid.CellText(5, 3), QStringLiteral("4.50"));

    // The filter in force when the figures are queried: none of these orders has a user.
    auto filtered = OpenWindow(QStringLiteral("users.name LIKE '*'"));
    // A missing user name is NULL, which no pattern matches, not even a lone star.
    QVERIFY(filtered->Figures().groups.isEmpty());
    // The switches are the window's remembered state.
    filtered->reject();
    // The state is stored on closing. The first window already shows revenue but is still open, so
    // the second one stores Orders, and closing the first then overwrites that.
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("stats_measure"), QString()), QStringLiteral("Orders"));
    window->reject();
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("stats_measure"), QString()), QStringLiteral("Revenue"));
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("stats_months"), QString()), QStringLiteral("3"));
}

void TestStatisticsWindow::savesTheChartAndTheTable()
{
    WindowData data;
    auto window = OpenWindow();
    window->resize(800, 600);
    window->show();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    const QString csv = dir.filePath(QStringLiteral("figures.csv"));
    // Names are handed out in this order, so it must match the three calls below. Both SaveImage
    // calls are alike; the file name's ending alone asks for PNG or SVG.
    data.prompter.fileNames << png << svg << csv;
    window->SaveImage();
    window->SaveImage();
    window->ExportList();
    // A failed save would have shown a message, and its text is printed here.
    QVERIFY2(data.prompter.shown.isEmpty(), qPrintable(data.prompter.Texts().join(u'\n')));
    QVERIFY(!QImage(png).isNull());
    QFile picture(svg);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const QByteArray drawing = picture.readAll();
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.contains("&lt;b&gt;Tom"));
    const QList<QStringList> rows = ReadCsvWithPython(csv);
    QCOMPARE(rows.value(0), (QStringList{"Month", "<b>Tom's</b>", "Orders", "Quantity", "Revenue"}));
    // The last row is March whatever number of months the window covers, as OpenWindow set the
    // last month.
    QCOMPARE(rows.value(rows.size() - 1), (QStringList{"2026-03", "1", "1", "1", "4.50"}));

    // Only SQLite keeps the open database in a file that could be picked as the target.
    if (TestEngine() == SqlEngine::Sqlite) {
        data.prompter.fileNames << data.db.FilePath();
        window->SaveImage();
        QCOMPARE(data.prompter.Texts().value(0),
                 QStringLiteral("The image cannot be written over the open database ") + data.db.FilePath());
    }
}

VELMORA_TEST_ON_BOTH_ENGINES(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
