#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <span>

class Grid;

// The helpers that make every list behave alike; they act through the grid's operations and leave its
// current row and column where their last step put them.
void SetRowCellSetting(Grid& grid, int row, int value);
void SetAllColumnWidths(Grid& grid, double width);
bool IsGridEmpty(const Grid& grid);
// A column of a list that a window fills whole: its caption and its width in characters.
struct GridColumn
{
    const char* caption;
    double width;
};
// Fills the grid with the columns' captions and widths and with `rows`, repainting once at the end.
void ListRowsInGrid(Grid& grid, std::span<const GridColumn> columns, const QList<QStringList>& rows);
// The handler of a grid click: a header click sorts by the column, alternating the direction on the
// current column and ascending on any other.
void SortGridByColumn(Grid& grid, int col, int row);
// After a listing: the columns fitted to their content unless widths were kept (Grid::FitColumnsToContent), and
// row 1, column 1 the current and active cell, at the top of the view.
void ShowFirstRow(Grid& grid);
// Enter (and the keypad's Enter) on the grid reports a double click on its current cell, so that a list opens
// its rows from the keyboard.
void OpenRowsWithEnter(Grid& grid);
// Where the user stands in a list, so that re-reading it (after an editor saved) keeps the last sort, the
// highlighted row (found again by its key in `keyCol`) and the scroll position.
struct GridPlace
{
    int sortedColumn = 0;
    int direction = 0;
    int keyCol = 0;
    QString key;
    int col = 1;
    int row = 1;
    int top = 0;
    int left = 0;
};
GridPlace KeepGridPlace(const Grid& grid, int keyCol);
// Sorts again as the place was sorted, makes the row with the kept key (else the kept row number, within the
// rows) current and active, and scrolls back.
void ReturnToGridPlace(Grid& grid, const GridPlace& place);
// Makes the next cell after the current row that contains the text the active cell, wrapping round.
// False when no cell contains the text; an empty text finds nothing to look for and gives true.
bool FindInGrid(Grid& grid, const QString& text);

// The column-width list of a grid: the widths of columns 1 to the last, joined by commas ("10,15,12.5").
// Restoring leaves a column whose field is empty, missing, negative or no number as it is; a list of more
// than 201 fields is ignored as a whole.
void RestoreGridColumns(Grid& grid, const QString& list);
QString GetGridColumns(const Grid& grid);
