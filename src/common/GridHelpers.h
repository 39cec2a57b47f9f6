#pragma once

#include <QString>

class Grid;

// The helpers that make every list behave alike; they act through the grid's operations and leave its
// current row and column where their last step put them.
void SetRowCellSetting(Grid& grid, int row, int value);
void SetAllColumnWidths(Grid& grid, double width);
bool IsGridEmpty(const Grid& grid);
// The handler of a grid click: a header click sorts by the column, alternating the direction on the
// current column and ascending on any other.
void SortGridByColumn(Grid& grid, int col, int row);
// After a listing: row 1, column 1 is the current and active cell, at the top of the view.
void ShowFirstRow(Grid& grid);
// Enter (and the keypad's Enter) on the grid reports a double click on its current cell, so that a list opens
// its rows from the keyboard.
void OpenRowsWithEnter(Grid& grid);
// Makes the next cell after the current row that contains the text the active cell, wrapping round.
void FindInGrid(Grid& grid, const QString& text);

// The column-width list of a grid: the widths of columns 1 to the last, joined by commas ("10,15,12.5").
// Restoring leaves a column whose field is empty, missing, negative or no number as it is; a list of more
// than 201 fields is ignored as a whole.
void RestoreGridColumns(Grid& grid, const QString& list);
QString GetGridColumns(const Grid& grid);
