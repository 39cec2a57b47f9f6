/*
 * Gives list windows one shared way to fill, sort, search and size a Grid. It holds no state of
 * its own: what must last sits in the grid or in a GridPlace. The sort direction lives in the
 * column's user data, which a header click reads to choose the next direction and the return to a
 * kept place writes back. A re-read takes the place before the rows are replaced and returns to it
 * afterwards. Column widths travel as one comma-joined text that is written and read back in the
 * same order and number format.
 */
#include "common/GridHelpers.h"

#include "common/Grid.h"
#include "common/SplitCommaLine.h"
#include "common/WaitCursor.h"

#include <QLocale>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QTableView>
#include <cmath>

void SetRowCellSetting(Grid& grid, int row, int value)
{
    grid.SetRow(row);
    for (int col = 1; col <= grid.MaxCols(); ++col) {
        grid.SetCol(col);
        grid.SetCellSetting(col, row, value);
    }
}

void SetAllColumnWidths(Grid& grid, double width)
{
    for (int col = 1; col <= grid.MaxCols(); ++col)
        grid.SetColWidth(col, width);
}

void ListRowsInGrid(Grid& grid, std::span<const GridColumn> columns, const QList<QStringList>& rows)
{
    grid.SetRedraw(false);
    grid.SetMaxCols(int(columns.size()));
    // Going down to no rows first drops the old cells, so a new row with fewer texts than columns
    // shows nothing left over.
    grid.SetMaxRows(0);
    for (int col = 1; col <= int(columns.size()); ++col) {
        grid.SetCellText(col, 0, QLatin1String(columns[col - 1].caption));
        grid.SetColWidth(col, columns[col - 1].width);
    }
    grid.SetMaxRows(int(rows.size()));
    for (int row = 1; row <= int(rows.size()); ++row)
        grid.SetRowTexts(row, rows[row - 1]);
    grid.SetRedraw(true);
}

bool IsGridEmpty(const Grid& grid)
{
    for (int row = 1; row <= grid.MaxRows(); ++row)
        for (int col = 1; col <= grid.MaxCols(); ++col)
            if (!grid.CellText(col, row).isEmpty())
                return false;
    return true;
}

void SortGridByColumn(Grid& grid, int col, int row)
{
    // A header click leaves the current row where the user sees it highlighted.
    if (row != 0) {
        grid.SetRow(row);
        return;
    }
    Grid::SortDirection direction = Grid::Ascending;
    // Must be tested before SetCol below moves the current column. Repeated clicks on one header
    // give ascending, descending, ascending; a click on another header and back starts at
    // ascending again.
    if (col == grid.Col() && grid.ColUserData(col) == Grid::Ascending)
        direction = Grid::Descending;
    // A million rows take a second to sort.
    const WaitCursor wait;
    grid.SortBlock(1, 1, grid.MaxCols(), grid.MaxRows(), col, direction);
    grid.SetCol(col);
    grid.SetColUserData(col, direction);
}

GridPlace KeepGridPlace(const Grid& grid, int keyCol)
{
    GridPlace place;
    place.sortedColumn = grid.SortedColumn();
    place.direction = grid.SortedDirection();
    place.keyCol = keyCol;
    place.key = grid.CellText(keyCol, grid.Row());
    place.col = grid.Col();
    place.row = grid.Row();
    place.top = grid.View()->verticalScrollBar()->value();
    place.left = grid.View()->horizontalScrollBar()->value();
    return place;
}

void ReturnToGridPlace(Grid& grid, const GridPlace& place)
{
    // With no rows the clamp below would get an upper bound under its lower one, which std::clamp
    // does not allow.
    if (grid.MaxRows() < 1)
        return;
    // Sorting comes before the search for the key and before scrolling, because it moves the rows
    // both depend on.
    if (place.sortedColumn > 0) {
        grid.SortBlock(1, 1, grid.MaxCols(), grid.MaxRows(), place.sortedColumn, Grid::SortDirection(place.direction));
        grid.SetColUserData(place.sortedColumn, place.direction);
    }
    // The fallback when the key is gone: kept row 12 in a list now 9 rows long becomes row 9.
    int row = std::clamp(place.row, 1, grid.MaxRows());
    // An empty key would match the first row with an empty key cell. Of several rows with the same
    // key the first wins.
    if (!place.key.isEmpty())
        for (int r = 1; r <= grid.MaxRows(); ++r)
            if (grid.CellText(place.keyCol, r) == place.key) {
                row = r;
                break;
            }
    grid.SetRow(row);
    grid.SetCol(std::clamp(place.col, 1, grid.MaxCols()));
    // The scroll ranges follow the new rows only once the view has laid them out.
    grid.View()->doItemsLayout();
    grid.View()->verticalScrollBar()->setValue(place.top);
    grid.View()->horizontalScrollBar()->setValue(place.left);
    grid.Activate();
}

bool FindInGrid(Grid& grid, const QString& text)
{
    if (text.isEmpty())
        return true;
    const int last = grid.MaxRows();
    const int current = grid.Row();
    auto search = [&](int from, int to) {
        for (int row = std::max(from, 1); row <= std::min(to, last); ++row)
            for (int col = 1; col <= grid.MaxCols(); ++col)
                if (grid.CellText(col, row).contains(text, Qt::CaseInsensitive)) {
                    grid.SetRow(row);
                    grid.SetCol(col);
                    grid.Activate();
                    return true;
                }
        return false;
    };
    // From row 3 of 5 the first pass takes rows 4 and 5, the second starts at 1 and reaches row 3
    // itself, so a match in the current row alone still counts.
    return search(current + 1, last) || search(1, current + 1);
}

void RestoreGridColumns(Grid& grid, const QString& list)
{
    QStringList fields(201);
    // A list the splitter cannot take (more fields than it holds) is ignored: the columns keep their widths.
    try {
        SplitCommaLine(list, fields);
    } catch (const SubscriptOutOfRange&) {
        return;
    }
    for (int col = 1; col <= std::min(grid.MaxCols(), int(fields.size())); ++col) {
        bool ok = false;
        // The C locale reads the decimal point that GetGridColumns writes, whatever the user's
        // settings; a decimal comma would clash with the separator.
        const double width = QLocale::c().toDouble(fields[col - 1], &ok);
        // A width that does not read as a usable number leaves the column as it is.
        if (ok && std::isfinite(width) && width >= 0) {
            grid.SetColWidth(col, width);
            grid.KeepWidths();
        }
    }
}

void ShowFirstRow(Grid& grid)
{
    grid.FitColumnsToContent();
    grid.SetRow(1);
    grid.SetCol(1);
    grid.Activate();
}

QString GetGridColumns(const Grid& grid)
{
    QStringList widths;
    for (int col = 1; col <= grid.MaxCols(); ++col)
        widths << QString::number(grid.ColWidth(col), 'g', 12);
    return widths.join(QLatin1Char(','));
}

void OpenRowsWithEnter(Grid& grid)
{
    // Call once for a grid: a second shortcut for the same key on the view makes the key
    // ambiguous, and Qt then does not emit activated. The view owns the shortcuts, and the grid as
    // context ends the connection with its own life.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), grid.View(), nullptr, nullptr, Qt::WidgetShortcut),
                         &QShortcut::activated,
                         &grid,
                         [&grid] { Q_EMIT grid.DoubleClicked(grid.Col(), grid.Row()); });
}
