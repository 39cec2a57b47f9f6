/*
 * Gives lists their common behaviour through the public operations of Grid, keeping no state of
 * its own. The last sort direction lives in the column's user data and the search position in the
 * current row, so whatever moves the current cell also affects the next sort or search. Column
 * widths travel as comma-joined text, written by one function and read back by another.
 */
#include "common/GridHelpers.h"

#include "common/Grid.h"
#include "common/SplitCommaLine.h"

#include <QLocale>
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
    // The current column is compared before SetCol below changes it. Clicks on a column that stays
    // current store 1, then 2, then 1 again.
    Grid::SortDirection direction = Grid::Ascending;
    if (col == grid.Col() && grid.ColUserData(col) == Grid::Ascending)
        direction = Grid::Descending;
    grid.SortBlock(1, 1, grid.MaxCols(), grid.MaxRows(), col, direction);
    grid.SetCol(col);
    grid.SetColUserData(col, direction);
}

void FindInGrid(Grid& grid, const QString& text)
{
    if (text.isEmpty())
        return;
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
    // With 10 rows and row 4 current, rows 5 to 10 are searched first, then 1 to 5, so a match in
    // the current row alone is still found.
    if (!search(current + 1, last))
        search(1, current + 1);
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
        // The C locale reads the decimal point that GetGridColumns writes, whatever the user's own
        // decimal sign is. An empty field fails to convert.
        const double width = QLocale::c().toDouble(fields[col - 1], &ok);
        // A width that does not read as a usable number leaves the column as it is.
        if (ok && std::isfinite(width) && width >= 0)
            grid.SetColWidth(col, width);
    }
}

void ShowFirstRow(Grid& grid)
{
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
    // The widget context fires only while the view itself has the focus, so Enter in an in-place
    // editor is left to the editor.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), grid.View(), nullptr, nullptr, Qt::WidgetShortcut),
                         &QShortcut::activated,
                         &grid,
                         [&grid] { Q_EMIT grid.DoubleClicked(grid.Col(), grid.Row()); });
}
