/*
 * Runs the grid helpers for sorting, finding, emptiness and column widths against real Grid
 * objects. Row 0 is the header and data starts at row 1, which decides both what a click does and
 * what counts as content. Sorting and finding leave their results in the grid itself, as the
 * current cell and the column's user data, so repeated calls build on each other. Widths travel as
 * one comma-separated list that is written from one grid and read into another.
 */
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "support/TestMain.h"

#include <QTableView>

class TestGridHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerClicksAlternateAndAnotherColumnStartsAscending();
    void dataCellClickSortsNothing();
    void findMovesRowByRowAndWraps();
    void findWithoutMatchChangesNothing();
    void isGridEmpty();
    void restoresWidths_data();
    void restoresWidths();
    void tooManyWidthsAreIgnored();
    void writesWidthsWithAPointWhateverTheLocale();
};

namespace {
// Three data rows: column 1 a name, column 2 a number; the first key of each column is in the middle.
void FillPeople(Grid& grid)
{
    grid.SetMaxCols(2);
    grid.SetMaxRows(3);
    const QStringList names{"bea", "Cid", "al"}, numbers{"2", "10", "1"};
    for (int row = 1; row <= 3; ++row) {
        grid.SetCellText(1, row, names[row - 1]);
        grid.SetCellText(2, row, numbers[row - 1]);
    }
}

// Starts at row 1, so a header caption never appears among the texts.
QStringList Column(const Grid& grid, int col)
{
    QStringList texts;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        texts << grid.CellText(col, row);
    return texts;
}

QList<double> Widths(const Grid& grid)
{
    QList<double> widths;
    for (int col = 1; col <= grid.MaxCols(); ++col)
        widths << grid.ColWidth(col);
    return widths;
}
} // namespace

void TestGridHelpers::headerClicksAlternateAndAnotherColumnStartsAscending()
{
    Grid grid;
    FillPeople(grid);
    // Case is ignored: a case-sensitive order would put "Cid" before "al" and "bea".
    const QStringList up{"al", "bea", "Cid"}, down{"Cid", "bea", "al"};
    // Row 0 stands for a click on the header; the same call with a data row must not sort.
    SortGridByColumn(grid, 1, 0);
    QCOMPARE(Column(grid, 1), up);
    SortGridByColumn(grid, 1, 0);
    QCOMPARE(Column(grid, 1), down);
    SortGridByColumn(grid, 1, 0);
    QCOMPARE(Column(grid, 1), up);
    SortGridByColumn(grid, 1, 0);
    QCOMPARE(Column(grid, 1), down);

    SortGridByColumn(grid, 2, 0);
    // These are ordered as numbers; as text, "10" would come before "2".
    QCOMPARE(Column(grid, 2), (QStringList{"1", "2", "10"}));
    QCOMPARE(grid.Col(), 2);
    QCOMPARE(grid.ColUserData(2), int(Grid::Ascending));
    // Back on column 1, which last sorted descending: a new column always starts ascending.
    SortGridByColumn(grid, 1, 0);
    QCOMPARE(Column(grid, 1), up);
}

void TestGridHelpers::dataCellClickSortsNothing()
{
    Grid grid;
    FillPeople(grid);
    // The click still makes row 3 current, but the rows keep their order and the column's user
    // data stays 0, so no sort direction is recorded.
    SortGridByColumn(grid, 1, 3);
    QCOMPARE(Column(grid, 1), (QStringList{"bea", "Cid", "al"}));
    QCOMPARE(grid.Row(), 3);
    QCOMPARE(grid.ColUserData(1), 0);
}

void TestGridHelpers::findMovesRowByRowAndWraps()
{
    Grid grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(4);
    grid.SetCellText(1, 1, QStringLiteral("Smith"));
    grid.SetCellText(2, 1, QStringLiteral("smith@example.com")); // a second match in row 1
    grid.SetCellText(2, 3, QStringLiteral("jo.SMITH@example.com"));
    grid.SetCellText(3, 4, QStringLiteral("Blacksmith")); // hidden column
    grid.SetColHidden(3, true);
    // Starting on the header lets the first search find row 1, because a search begins with the
    // row after the current one.
    grid.SetRow(0);

    QList<QPair<int, int>> visited;
    // Four presses give column and row (1, 1), (2, 3), (3, 4) and, after the last row, (1, 1)
    // again. The match in column 2 of row 1 is never visited, since each press leaves the row it
    // stands on.
    for (int press = 0; press < 4; ++press) {
        FindInGrid(grid, QStringLiteral("smith"));
        visited << qMakePair(grid.Col(), grid.Row());
    }
    QCOMPARE(visited, (QList<QPair<int, int>>{{1, 1}, {2, 3}, {3, 4}, {1, 1}}));
    // The view must follow the grid's current cell; its index counts from 0, so grid cell (1, 1)
    // is (0, 0) here.
    const QModelIndex active = grid.View()->currentIndex();
    QCOMPARE(qMakePair(active.column(), active.row()), qMakePair(0, 0));
}

void TestGridHelpers::findWithoutMatchChangesNothing()
{
    Grid grid;
    FillPeople(grid);
    grid.SetCol(2);
    grid.SetRow(3);
    FindInGrid(grid, QStringLiteral("zed"));
    FindInGrid(grid, QString());
    QCOMPARE(qMakePair(grid.Col(), grid.Row()), qMakePair(2, 3));
    // From the last row the search starts again at the first.
    FindInGrid(grid, QStringLiteral("BEA"));
    QCOMPARE(qMakePair(grid.Col(), grid.Row()), qMakePair(1, 1));
}

void TestGridHelpers::isGridEmpty()
{
    Grid grid;
    grid.SetMaxCols(3);
    QVERIFY(IsGridEmpty(grid)); // no rows
    grid.SetMaxRows(50);
    // Text in row 0 is a caption and does not make the grid non-empty.
    grid.SetCellText(2, 0, QStringLiteral("Caption"));
    QVERIFY(IsGridEmpty(grid));
    // The only data sits in the last row of a hidden last column, so the check has to reach that
    // far and must not skip hidden columns.
    grid.SetColHidden(3, true);
    grid.SetCellText(3, 50, QStringLiteral("1"));
    QVERIFY(!IsGridEmpty(grid));
}

void TestGridHelpers::restoresWidths_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<double>>("expected");
    // Every column starts 5 wide.
    QTest::newRow("empty fields leave columns") << "10,,15" << QList<double>{10, 5, 15, 5};
    // Fields beyond the fourth column are dropped without disturbing the first four.
    QTest::newRow("more widths than columns") << "1,2,3,4,5,6" << QList<double>{1, 2, 3, 4};
    QTest::newRow("fractions") << "12.5,0.25" << QList<double>{12.5, 0.25, 5, 5};
    // A rejected field still uses up its column: "abc" leaves column 1 at 5, and 7 goes to column
    // 2.
    QTest::newRow("non-numeric widths are ignored") << "abc,7,1,5x,nan" << QList<double>{5, 7, 1, 5};
    // Zero is a valid width, so column 2 becomes 0 while the negative and infinite fields leave 5.
    QTest::newRow("negative widths are ignored") << "-3,0,-0.5,inf" << QList<double>{5, 0, 5, 5};
    QTest::newRow("empty list") << "" << QList<double>{5, 5, 5, 5};
}

void TestGridHelpers::restoresWidths()
{
    QFETCH(QString, list);
    QFETCH(QList<double>, expected);
    Grid grid;
    grid.SetMaxCols(4);
    SetAllColumnWidths(grid, 5);
    RestoreGridColumns(grid, list);
    QCOMPARE(Widths(grid), expected);
}

void TestGridHelpers::tooManyWidthsAreIgnored()
{
    Grid grid;
    grid.SetMaxCols(2);
    SetAllColumnWidths(grid, 5);
    // 201 fields are still accepted, although only the first two have a column to go to.
    QStringList widths(201, QStringLiteral("9"));
    RestoreGridColumns(grid, widths.join(QLatin1Char(',')));
    QCOMPARE(Widths(grid), (QList<double>{9, 9}));

    // With 202 fields the whole list is ignored, including the two widths that would fit.
    widths << QStringLiteral("9");
    // Resets the 9s from the first call, so that an ignored list shows as 5s.
    SetAllColumnWidths(grid, 5);
    RestoreGridColumns(grid, widths.join(QLatin1Char(',')));
    QCOMPARE(Widths(grid), (QList<double>{5, 5}));
}

void TestGridHelpers::writesWidthsWithAPointWhateverTheLocale()
{
    const QLocale saved;
    // German writes 12.5 as "12,5", which would read back as two fields and shift every later
    // column.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Grid grid;
    grid.SetMaxCols(11);
    SetAllColumnWidths(grid, 10);
    grid.SetColWidth(2, 12.5);
    grid.SetColWidth(11, 0);
    // A hidden column of width 0 still gets its field, so the list has eleven entries.
    grid.SetColHidden(11, true);
    const QString list = GetGridColumns(grid);
    // The default locale belongs to the whole process, so it is put back before a failing
    // comparison can leave the test.
    QLocale::setDefault(saved);
    QCOMPARE(list, QStringLiteral("10,12.5,10,10,10,10,10,10,10,10,0"));

    Grid restored;
    restored.SetMaxCols(11);
    RestoreGridColumns(restored, list);
    QCOMPARE(Widths(restored), Widths(grid));
}

VELMORA_TEST(TestGridHelpers)
#include "tst_gridhelpers.moc"
