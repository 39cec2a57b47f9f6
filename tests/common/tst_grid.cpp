/*
 * Drives the Grid widget through its public calls and checks both what it returns and what the
 * QTableView inside it shows. The grid counts columns and rows from 1, column first, with row 0
 * for captions and column 0 for row headings; the view and its model count from 0, row first, so
 * grid cell (2, 3) is model index (2, 1). Most tests fill cells, act on a block and read whole
 * columns back. Tests of clicks, keys and scrolling show the widget and process events first,
 * because positions in the view are settled only then.
 */
#include "common/Grid.h"
#include "support/TestMain.h"

#include <QCollator>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

// Each test builds its own Grid, so they can run in any order. The default locale is the one thing
// they share, and the collation test that changes it puts it back.
class TestGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellsKeepTheirTextsWhateverIsWrittenAround();
    void newRowsAndColumnsAreEmpty();
    void headersShowCaptionsAndRowNumbers();
    void clearBlockEmptiesOnlyTheBlock();
    void widthsReadBackInCharacters();
    void userResizeBecomesCharacters();
    void hiddenColumnKeepsTextsAndCounts();
    void sorts_data();
    void sorts();
    void sortIsStableOnLongRuns();
    void sortMovesWholeRowsWithinTheBlock();
    void textsSortAsTheLocaleCollates_data();
    void textsSortAsTheLocaleCollates();
    void equalTextsStoredApartKeepTheirOrder();
    void numberLikeTextsReadBackAsWritten();
    void rewrittenCellsKeepTheirTexts();
    void fillWithRedrawOffSignalsOnce();
    void activateSelectsAndScrollsIntoView();
    void clicksCarryColumnAndRow();
    void currentRowFollowsTheHighlight_data();
    void currentRowFollowsTheHighlight();
    void sortShowsItsIndicatorAndKeepsTheHighlightedRow();
    void tabLeavesTheGrid();
};

namespace {
// Reads the data rows from 1 on, so the caption in row 0 is left out. Empty cells stay in the list
// as empty texts, which keeps the list index equal to row - 1.
QStringList Column(const Grid& grid, int col)
{
    QStringList texts;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        texts << grid.CellText(col, row);
    return texts;
}

// Grows the grid when the list is longer but does not shrink it, so a second, shorter column
// leaves the rows of the first alone.
void FillColumn(Grid& grid, int col, const QStringList& texts)
{
    grid.SetMaxRows(std::max(grid.MaxRows(), int(texts.size())));
    for (int row = 1; row <= texts.size(); ++row)
        grid.SetCellText(col, row, texts[row - 1]);
}
} // namespace

// Random writes of cells, whole rows and clears against a plain map: texts of every length (also past a two-byte length
// prefix), empty texts, texts that Latin-1 cannot hold beside ones it can, and the characters the packing itself uses.
void TestGrid::cellsKeepTheirTextsWhateverIsWrittenAround()
{
    Grid grid;
    grid.SetMaxCols(6);
    grid.SetMaxRows(5);
    const QStringList samples{"",
                              "a",
                              "Müller",
                              "Łódź 😀",
                              QString(3, QChar(0)),
                              QString(2, QChar(0xFFFF)),
                              QString(70000, QLatin1Char('x')),
                              "ends in nul" + QString(QChar(0))};
    std::map<std::pair<int, int>, QString> expected;
    // A fixed seed repeats the same writes in each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    const auto sample = [&] { return samples[random.bounded(int(samples.size()))]; };
    for (int step = 0; step < 600; ++step) {
        // The upper bound of bounded is exclusive: columns 1 to 6 and rows 1 to 5, the size set
        // above.
        const int col = random.bounded(1, 7), row = random.bounded(1, 6);
        // Of eight values one writes a row, one clears a row, and the other six write a single
        // cell.
        switch (random.bounded(8)) {
        case 0: { // a whole row at once, as a listing writes, onto an empty or a filled row
            // Between 0 and 6 texts. Columns past the end of a short list keep what they had: two
            // texts onto a filled row change columns 1 and 2, and the map still expects the old
            // texts in 3 to 6.
            std::vector<QString> texts(random.bounded(0, 7));
            for (int c = 1; c <= int(texts.size()); ++c)
                expected[{c, row}] = texts[c - 1] = sample();
            grid.SetRowTexts(row, texts);
            break;
        }
        case 1:
            grid.ClearBlock(1, row, 6, row);
            for (int c = 1; c <= 6; ++c)
                expected[{c, row}] = QString();
            break;
        default: {
            const QString text = sample();
            grid.SetCellText(col, row, text);
            expected[{col, row}] = text;
        }
        }
        // All cells written so far are compared after each step, so a write that damages a
        // neighbour fails at that step and not hundreds of steps later.
        for (const auto& [cell, want] : expected)
            QCOMPARE(grid.CellText(cell.first, cell.second), want);
    }
}

void TestGrid::newRowsAndColumnsAreEmpty()
{
    Grid grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(2);
    // This cell lies in both the column and the row that are cut off below. Growing the grid back
    // must show it empty, not bring the old text back.
    grid.SetCellText(3, 2, QStringLiteral("gone"));
    grid.SetCellText(1, 1, QStringLiteral("kept"));
    grid.SetMaxCols(2);
    grid.SetMaxRows(1);
    grid.SetMaxCols(3);
    grid.SetMaxRows(2);
    QCOMPARE(grid.CellText(3, 2), QString());
    QCOMPARE(grid.CellText(1, 1), QStringLiteral("kept"));
    QCOMPARE(grid.CellText(4, 1), QString()); // outside the grid
    // A write outside the grid is dropped and does not enlarge it, so the count below stays at 3.
    grid.SetCellText(4, 1, QStringLiteral("ignored"));
    QCOMPARE(grid.MaxCols(), 3);
}

void TestGrid::headersShowCaptionsAndRowNumbers()
{
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(3);
    // Row 0 writes a column's caption and column 0 a row's heading. A row without a heading of its
    // own shows its number, as row 1 does below.
    grid.SetCellText(1, 0, QStringLiteral("Name"));
    grid.SetCellText(0, 2, QStringLiteral("*"));
    QAbstractItemModel* model = grid.View()->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QCOMPARE(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(grid.CellText(1, 0), QStringLiteral("Name"));
}

void TestGrid::clearBlockEmptiesOnlyTheBlock()
{
    Grid grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(3);
    // Starts at row 0 so that the captions are filled too and a clear that reaches them would
    // show.
    for (int row = 0; row <= 3; ++row)
        for (int col = 1; col <= 3; ++col)
            grid.SetCellText(col, row, QStringLiteral("%1,%2").arg(col).arg(row));
    // The corners are given as column, row, column, row: columns 2 to 3 of rows 1 to 2.
    grid.ClearBlock(2, 1, 3, 2);
    QCOMPARE(Column(grid, 1), (QStringList{"1,1", "1,2", "1,3"}));
    QCOMPARE(Column(grid, 2), (QStringList{"", "", "2,3"}));
    QCOMPARE(Column(grid, 3), (QStringList{"", "", "3,3"}));
    QCOMPARE(grid.CellText(2, 0), QStringLiteral("2,0"));

    // With -1 for all four corners the block is the whole data area.
    grid.ClearBlock(-1, -1, -1, -1);
    QCOMPARE(Column(grid, 1), (QStringList{"", "", ""}));
    QCOMPARE(grid.CellText(1, 0), QStringLiteral("1,0")); // the captions are no data cells
}

void TestGrid::widthsReadBackInCharacters()
{
    Grid grid;
    grid.SetMaxCols(3);
    // A fraction has to come back exactly although the view works in whole pixels, so the width
    // cannot be worked out again from the section size.
    grid.SetColWidth(1, 12.5);
    // Width 0 and the hidden flag are separate states: the view hides the section, while ColHidden
    // still answers false.
    grid.SetColWidth(2, 0);
    grid.SetColWidth(3, 10);
    QCOMPARE(grid.ColWidth(1), 12.5);
    QCOMPARE(grid.ColWidth(2), 0.0);
    QHeaderView* header = grid.View()->horizontalHeader();
    QVERIFY(header->isSectionHidden(1)); // width 0 shows nothing
    QVERIFY(!grid.ColHidden(2));
    // A column of ten characters shows a number or date of ten digits whole.
    const QFontMetrics metrics(grid.View()->font());
    // The two extra pixels are room beside the digits, without which the view could cut the text
    // short.
    QVERIFY(header->sectionSize(2) >= metrics.horizontalAdvance(QString(10, QLatin1Char('0'))) + 2);

    // A larger font gives the same characters more pixels.
    const int before = header->sectionSize(0);
    QFont font = grid.View()->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    grid.setFont(font);
    QCOMPARE(grid.ColWidth(1), 12.5);
    // The font doubles, but glyph widths and pixels are rounded, so the check asks for 1.8 times
    // and not exactly 2.
    QVERIFY(header->sectionSize(0) > before * 1.8);
}

void TestGrid::userResizeBecomesCharacters()
{
    Grid grid;
    // Not the last column, which stretches over the room the others leave.
    grid.SetMaxCols(3);
    // Resizing the section on the header raises the same signal as dragging its edge. Section 1 is
    // grid column 2.
    grid.View()->horizontalHeader()->resizeSection(1, 137);
    const double chars = grid.ColWidth(2);
    // A width below 137 shows that the pixels were converted to characters and not simply stored.
    QVERIFY(chars > 0 && chars < 137);
    // Setting that width again gives the same pixels.
    grid.SetColWidth(2, chars);
    QCOMPARE(grid.View()->horizontalHeader()->sectionSize(1), 137);
}

void TestGrid::hiddenColumnKeepsTextsAndCounts()
{
    Grid grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(1);
    grid.SetCellText(3, 1, QStringLiteral("key"));
    // Set before hiding, because Qt reports size 0 for a hidden section; the 7 read back below has
    // to come from the grid's own record.
    grid.SetColWidth(3, 7);
    grid.SetColHidden(3, true);
    QVERIFY(grid.View()->isColumnHidden(2));
    QCOMPARE(grid.MaxCols(), 3);
    QCOMPARE(grid.CellText(3, 1), QStringLiteral("key"));
    QCOMPARE(grid.ColWidth(3), 7.0);
    grid.SetColHidden(3, false);
    QVERIFY(!grid.View()->isColumnHidden(2));
}

void TestGrid::sorts_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");
    // The test column is of type int, so the enum values are stored as int here and cast back in
    // sorts.
    const int up = Grid::Ascending, down = Grid::Descending;
    // Compared as text, "100" would come before "9".
    QTest::newRow("numbers by value") << QStringList{"10", "9", "100", "-1.5"} << up
                                      << QStringList{"-1.5", "9", "10", "100"};
    QTest::newRow("numbers descending") << QStringList{"10", "9", "100"} << down << QStringList{"100", "10", "9"};
    // Dates are read month first: 1 February 2003, 31 December 2003, 5 January 2004. As texts,
    // "1/5/2004" would lead.
    QTest::newRow("dates by value") << QStringList{"12/31/2003", "1/5/2004", "2/1/2003"} << up
                                    << QStringList{"2/1/2003", "12/31/2003", "1/5/2004"};
    // A single text switches the whole column to text order, where "10" comes before "9".
    QTest::newRow("a text among numbers sorts all as text")
        << QStringList{"10", "9", "x"} << up << QStringList{"10", "9", "x"};
    QTest::newRow("texts ignore case, equal keys keep their order")
        << QStringList{"b", "A", "a", "B"} << up << QStringList{"A", "a", "b", "B"};
    // Descending turns the groups round but not the order within them: b stays before B and A
    // before a. Reversing an ascending result would give B, b, a, A.
    QTest::newRow("texts descending stay stable")
        << QStringList{"b", "A", "a", "B"} << down << QStringList{"b", "B", "A", "a"};
    QTest::newRow("accents collate by letter")
        << QStringList{"Zoe", "Émile", "Adam"} << up << QStringList{"Adam", "Émile", "Zoe"};
    // Empty cells go to the end in both directions, so descending is not the plain reverse of
    // ascending here either.
    QTest::newRow("empty cells last ascending") << QStringList{"", "2", "", "1"} << up << QStringList{"1", "2", "", ""};
    QTest::newRow("empty cells last descending")
        << QStringList{"", "2", "", "1"} << down << QStringList{"2", "1", "", ""};
    // Qt's number parsing accepts "nan" and "inf". The grid must not, so this column sorts as
    // text.
    QTest::newRow("not-a-number texts are no numbers")
        << QStringList{"nan", "inf", "2"} << up << QStringList{"2", "inf", "nan"};
}

void TestGrid::sorts()
{
    QFETCH(QStringList, keys);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);
    Grid grid;
    grid.SetMaxCols(2);
    FillColumn(grid, 2, keys);
    // The arguments are the block's corners as column and row pairs, then the key column, then the
    // direction.
    grid.SortBlock(1, 1, 2, grid.MaxRows(), 2, Grid::SortDirection(direction));
    QCOMPARE(Column(grid, 2), expected);
}

// Long enough that an unstable sort would reorder equal keys.
void TestGrid::sortIsStableOnLongRuns()
{
    for (const auto direction : {Grid::Ascending, Grid::Descending}) {
        Grid grid;
        grid.SetMaxCols(2);
        grid.SetMaxRows(200);
        // Seven keys over 200 rows make long runs of equals, and "A" with "a" and "B" with "b"
        // also count as equal. Row 1 gets "A" and row 7 gets "b".
        const QStringList keys{"b", "A", "a", "B", "", "10", "c"};
        for (int row = 1; row <= 200; ++row) {
            // Column 1 records the original row, so within a run of equal keys these numbers must
            // rise, whichever the direction.
            grid.SetCellText(1, row, QString::number(row));
            grid.SetCellText(2, row, keys[row % keys.size()]);
        }
        grid.SortBlock(1, 1, 2, 200, 2, direction);
        for (int row = 2; row <= 200; ++row) {
            // Lower case stands in for the sort's own disregard of case, so that "A" next to "a"
            // is checked as a tie.
            const QString before = grid.CellText(2, row - 1).toLower(), here = grid.CellText(2, row).toLower();
            if (before == here)
                QVERIFY2(grid.CellText(1, row - 1).toInt() < grid.CellText(1, row).toInt(), qPrintable(here));
        }
        // Empty keys are in the data, and they have to end up last in both directions.
        QCOMPARE(grid.CellText(2, 200), QString());
    }
}

void TestGrid::sortMovesWholeRowsWithinTheBlock()
{
    Grid grid;
    grid.SetMaxCols(3);
    FillColumn(grid, 1, {"c", "b", "a", "first"});
    // The cells beside the key have to travel with it, empty ones included: the row of "a" takes
    // "" and "1" along to the top.
    FillColumn(grid, 2, {"3", "2", "", "x"});
    FillColumn(grid, 3, {"", "keep", "1", "y"});
    grid.SortBlock(1, 1, 3, 3, 1, Grid::Ascending); // row 4 lies outside the block
    QCOMPARE(Column(grid, 1), (QStringList{"a", "b", "c", "first"}));
    QCOMPARE(Column(grid, 2), (QStringList{"", "2", "3", "x"}));
    QCOMPARE(Column(grid, 3), (QStringList{"1", "keep", "", "y"}));

    // A block of some columns moves only their cells.
    grid.SortBlock(2, 1, 2, 3, 2, Grid::Descending);
    // Column 1 was the key of the earlier sort and lies outside this block, so it must not move
    // although column 2 turns round.
    QCOMPARE(Column(grid, 1), (QStringList{"a", "b", "c", "first"}));
    QCOMPARE(Column(grid, 2), (QStringList{"3", "2", "", "x"}));
}

// The grid's order of texts is QCollator's sort key order ignoring case in the default locale, C included.
void TestGrid::textsSortAsTheLocaleCollates_data()
{
    QTest::addColumn<QString>("locale");
    // Each of these locales orders some of the texts below in its own way, and C is tried beside
    // them.
    for (const char* name : {"en_US", "de_DE", "da_DK", "cs_CZ", "tr_TR", "C"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestGrid::textsSortAsTheLocaleCollates()
{
    QFETCH(QString, locale);
    // A copy of the default locale, to be put back once both directions are checked.
    const QLocale before;
    QLocale::setDefault(locale == QLatin1String("C") ? QLocale::c() : QLocale(locale));
    // Contractions, letters a locale puts elsewhere, punctuation, case pairs, and long texts alike in their first
    // bytes.
    const QStringList texts{"ch",
                            "h",
                            "cz",
                            "aa",
                            "å",
                            "ab",
                            "Ærø",
                            "ae",
                            "ı",
                            "I",
                            "i",
                            "İ",
                            "straße",
                            "strasse",
                            "Strasse",
                            "o'brien",
                            "OBrien",
                            "x y",
                            "xy",
                            "-x",
                            "Zoë",
                            "zoe",
                            "ZOE",
                            "😀",
                            "Łódź",
                            "lodz",
                            "10a",
                            "9a",
                            "long prefix a",
                            "long prefix B",
                            "long prefix b",
                            "long prefix",
                            "Ü",
                            "ue"};
    // Built after setDefault, because a QCollator made without a locale takes the default one at
    // that moment.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const auto direction : {Grid::Ascending, Grid::Descending}) {
        // Both directions start from the unsorted list, and the grid is filled anew too, so ties
        // are judged against the same input order.
        QStringList expected = texts;
        // Descending flips the comparison and not the finished list, so texts with equal keys,
        // such as "strasse" and "Strasse", keep their input order both ways.
        std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            const int order = collator.sortKey(a).compare(collator.sortKey(b));
            return direction == Grid::Ascending ? order < 0 : order > 0;
        });
        Grid grid;
        grid.SetMaxCols(1);
        FillColumn(grid, 1, texts);
        grid.SortBlock(1, 1, 1, grid.MaxRows(), 1, direction);
        QCOMPARE(Column(grid, 1), expected);
    }
    QLocale::setDefault(before);
}

// Once a column holds too many distinct texts to look each new one up, equal texts are stored apart: they still
// sort as equal and keep their order.
void TestGrid::equalTextsStoredApartKeepTheirOrder()
{
    // Has to stay above the number of distinct texts up to which a column looks up equal ones;
    // with a lower number the test would pass without reaching the case it is for.
    const int distinct = 40000;
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(distinct + 6);
    for (int row = 1; row <= distinct; ++row)
        grid.SetCellText(2, row, QStringLiteral("t%1").arg(row));
    // Written last, in rows 40001 to 40006, so these repeats arrive when the column is already
    // past that point.
    const QStringList late{"same", "Same", "other", "same", "SAME", "other"};
    for (int k = 0; k < late.size(); ++k) {
        // Column 1 numbers the late rows from 0, which lets the check tell apart texts that sort
        // as equal.
        grid.SetCellText(1, distinct + 1 + k, QString::number(k));
        grid.SetCellText(2, distinct + 1 + k, late[k]);
    }
    for (const auto direction : {Grid::Ascending, Grid::Descending}) {
        grid.SortBlock(1, 1, 2, grid.MaxRows(), 2, direction);
        QStringList sames, others;
        for (int row = 1; row <= grid.MaxRows(); ++row) {
            const QString text = grid.CellText(2, row);
            if (text.compare(QLatin1String("same"), Qt::CaseInsensitive) == 0)
                sames << grid.CellText(1, row);
            else if (text == QLatin1String("other"))
                others << grid.CellText(1, row);
        }
        // Positions 0, 1, 3 and 4 hold "same" in some case and 2 and 5 hold "other". Both lists
        // must rise in both directions.
        QCOMPARE(sames, (QStringList{"0", "1", "3", "4"}));
        QCOMPARE(others, (QStringList{"2", "5"}));
        // Sorting again by the first column puts the rows back where they were.
        grid.SortBlock(1, 1, 2, grid.MaxRows(), 1, Grid::Ascending);
    }
}

// Whole numbers in their plain form are kept as numbers: every other text that looks like one stays as written.
void TestGrid::numberLikeTextsReadBackAsWritten()
{
    // Only some of these are whole numbers in plain form. Keeping "007", "+1" or "1e3" as a number
    // would lose how it was written, and the values past 2147483647 do not fit in a signed 32-bit
    // integer.
    const QStringList texts{"0",
                            "7",
                            "007",
                            "-1",
                            "+1",
                            "2147483647",
                            "2147483648",
                            "99999999999",
                            "1.5",
                            "1e3",
                            " 12",
                            "12 ",
                            "٣",
                            "4294967295"};
    Grid grid;
    grid.SetMaxCols(1);
    FillColumn(grid, 1, texts);
    QCOMPARE(Column(grid, 1), texts);
    // Leaves "0", "7" and "007" in the first three rows for the sort.
    grid.ClearBlock(1, 4, 1, grid.MaxRows());
    grid.SortBlock(1, 1, 1, 3, 1, Grid::Descending);
    // "7" and "007" have the same value, so they keep their order ahead of "0", and each still
    // reads back in its own spelling.
    QCOMPARE(Column(grid, 1).first(3), (QStringList{"7", "007", "0"}));
}

// Writing the cells over and over (an editor saving, a user editing) keeps every text, also once the column
// reclaims the room its old texts took.
void TestGrid::rewrittenCellsKeepTheirTexts()
{
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(3000);
    QStringList expected(3000);
    for (int round = 0; round < 6; ++round) {
        for (int row = 1; row <= 3000; ++row) {
            // Texts that repeat beside texts that do not, and Latin-1 beside wider ones.
            const QString text = row % 3 == 0
                ? QStringLiteral("shared %1").arg(row % 7)
                : QStringLiteral("row %1 round %2 %3")
                      .arg(row)
                      .arg(round)
                      .arg(row % 5 == 0 ? QStringLiteral("Łódź") : QStringLiteral("Müller"));
            // A quarter of the rows is skipped in each round, and a different quarter each time:
            // row 4 is skipped in rounds 0 and 4. Old texts so lie among rewritten ones and must
            // survive when room is reclaimed.
            if ((row + round) % 4 != 0) {
                grid.SetCellText(2, row, text);
                expected[row - 1] = text;
            }
        }
        // The whole column is compared after each round, so a text lost in one round is not hidden
        // by being written again in the next.
        QCOMPARE(Column(grid, 2), expected);
    }
}

void TestGrid::fillWithRedrawOffSignalsOnce()
{
    Grid grid;
    grid.SetMaxCols(11);
    // Connected before the first write, so that the count covers the whole fill.
    QSignalSpy changed(grid.View()->model(), &QAbstractItemModel::dataChanged);
    grid.SetRedraw(false);
    grid.SetMaxRows(200);
    for (int row = 1; row <= 200; ++row)
        for (int col = 1; col <= 11; ++col)
            grid.SetCellText(col, row, QStringLiteral("r%1c%2").arg(row).arg(col));
    // Gives a notification waiting in the event queue the chance to arrive; none may while redraw
    // is off.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    grid.SetRedraw(true);
    // Turning redraw on announces the change at once, with no event processing in between.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(grid.View()->model()->index(199, 10).data().toString(), QStringLiteral("r200c11"));

    // With redraw on, a run of writes is still announced once.
    grid.SetCellText(1, 1, QStringLiteral("a"));
    // Far from the first cell, yet both fall under one signal, which comes only when events are
    // processed. The total goes from 1 to 2.
    grid.SetCellText(2, 150, QStringLiteral("b"));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 2);
}

void TestGrid::activateSelectsAndScrollsIntoView()
{
    Grid grid;
    // Far too low for 5000 rows, so row 4000 can only be seen if the grid really scrolls.
    grid.resize(400, 300);
    grid.SetMaxCols(3);
    grid.SetMaxRows(5000);
    grid.show();
    QCoreApplication::processEvents(); // offscreen windows are exposed as they are shown
    // SetCol and SetRow choose the cell, and Activate then makes it the view's current and
    // selected one.
    grid.SetCol(2);
    grid.SetRow(4000);
    grid.Activate();
    QTableView* view = grid.View();
    QCOMPARE(view->currentIndex(), view->model()->index(3999, 1));
    QVERIFY(view->selectionModel()->isSelected(view->model()->index(3999, 1)));
    // The whole cell has to lie inside the viewport, not just an edge of it.
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));

    // A cell of a hidden column still brings its row into view.
    grid.SetColHidden(3, true);
    grid.SetCol(3);
    grid.SetRow(10);
    grid.Activate();
    QCOMPARE(view->currentIndex().row(), 9);
    // The row's own position is used, because a cell in a hidden column has no rectangle to test.
    QVERIFY(view->rowViewportPosition(9) >= 0 && view->rowViewportPosition(9) < view->viewport()->height());
}

void TestGrid::clicksCarryColumnAndRow()
{
    Grid grid;
    grid.resize(400, 300);
    grid.SetMaxCols(3);
    grid.SetMaxRows(5);
    grid.show();
    QCoreApplication::processEvents(); // offscreen windows are exposed as they are shown
    QSignalSpy clicked(&grid, &Grid::Clicked);
    QSignalSpy doubleClicked(&grid, &Grid::DoubleClicked);
    QTableView* view = grid.View();

    // Model index (2, 1) is grid column 2, row 3, the pair the signals are expected to carry.
    const QPoint cell = view->visualRect(view->model()->index(2, 1)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    QHeaderView* header = view->horizontalHeader();
    // The middle of the third caption, in header viewport coordinates.
    const QPoint caption(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);

    // A double click brings presses and releases of its own, so the number of single clicks is
    // left open and only the first and last are compared.
    QVERIFY(clicked.count() >= 2);
    QCOMPARE(clicked.first(), (QVariantList{2, 3}));
    // A click on a caption is reported as row 0, the row that holds captions elsewhere too.
    QCOMPARE(clicked.last(), (QVariantList{3, 0}));
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.first(), (QVariantList{2, 3}));
}

void TestGrid::currentRowFollowsTheHighlight_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("modifiers");
    // A value above 0 is the exact row. With 0 the check only asks for a row below the third,
    // since how far a page goes depends on the row height.
    QTest::addColumn<int>("expected"); // -1: the last row
    // Each row starts from the click on row 2, so two steps down end at 4 and one step up at 1.
    QTest::newRow("two arrows down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 0 << 4;
    QTest::newRow("arrow up") << QList<int>{Qt::Key_Up} << 0 << 1;
    QTest::newRow("page down") << QList<int>{Qt::Key_PageDown} << 0 << 0;
    QTest::newRow("ctrl+end") << QList<int>{Qt::Key_End} << int(Qt::ControlModifier) << -1;
}

// Clicking row 2 and moving by keys: the row the view highlights is the grid's current row.
void TestGrid::currentRowFollowsTheHighlight()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    Grid grid;
    grid.resize(400, 300);
    grid.SetMaxCols(3);
    grid.SetMaxRows(500);
    grid.show();
    QCoreApplication::processEvents();
    QTableView* view = grid.View();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    QCOMPARE(grid.Row(), 2);
    // Keys go to the view itself, which handles moving the highlight, while mouse clicks go to its
    // viewport.
    for (int key : keys)
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // SetRow is not called in this test, so the grid can know the row only by following the view's
    // current index.
    const int highlighted = view->currentIndex().row() + 1;
    QCOMPARE(grid.Row(), highlighted);
    if (expected == -1)
        QCOMPARE(highlighted, grid.MaxRows());
    else if (expected > 0)
        QCOMPARE(highlighted, expected);
    else
        QVERIFY(highlighted > 3);
}

void TestGrid::sortShowsItsIndicatorAndKeepsTheHighlightedRow()
{
    Grid grid;
    grid.SetMaxCols(1);
    FillColumn(grid, 1, {"c", "a", "b"});
    // Row 3 holds "b", which the descending sort moves to row 2, so the sort has to deal with a
    // highlighted row that changes place.
    grid.SetRow(3);
    grid.Activate();
    QHeaderView* header = grid.View()->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    // The indicator is switched on from the start, but section -1 means that no column is marked
    // yet.
    QCOMPARE(header->sortIndicatorSection(), -1);
    grid.SortBlock(1, 1, 1, 3, 1, Grid::Descending);
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Compares the grid's row with the view's, so the two cannot drift apart after a sort.
    QCOMPARE(grid.Row(), grid.View()->currentIndex().row() + 1);
    // Emptied for a new listing, the grid no longer claims an order.
    grid.ClearBlock(1, 1, -1, -1);
    QCOMPARE(header->sortIndicatorSection(), -1);
}

void TestGrid::tabLeavesTheGrid()
{
    // The window owns the layout and the widgets created with it as parent and deletes them when
    // it goes out of scope.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The grid is created before the line edit because Qt builds the tab order from the order of
    // creation.
    auto* grid = new Grid(&window);
    auto* next = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(next);
    grid->SetMaxCols(3);
    grid->SetMaxRows(3);
    window.show();
    // A widget gets keyboard focus only in an active window, so the test waits for that before
    // setting it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid->View()->setFocus();
    grid->SetRow(1);
    // Puts the highlight in row 1 of a three by three grid, so there are cells left that Tab could
    // move to. By default a QTableView would do so and keep the focus.
    grid->Activate();
    QTest::keyClick(grid->View(), Qt::Key_Tab);
    QVERIFY(next->hasFocus());
}

VELMORA_TEST(TestGrid)
#include "tst_grid.moc"
