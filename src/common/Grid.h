#pragma once

#include <QWidget>
#include <span>

class QTableView;
class GridModel;

// The grid control every list of the program uses, over a QTableView with a compact model of its own
// (no object per cell). Row 0 is the header row (the captions), column 0 the row-header column; data rows
// and columns count from 1. Widths are in characters of the grid's font.
class Grid : public QWidget
{
    Q_OBJECT
public:
    enum SortDirection { Ascending = 1, Descending = 2 };

    explicit Grid(QWidget* parent = nullptr);
    ~Grid() override;

    // The current cell, on which Text, Activate and the header cell setting act.
    int Col() const;
    void SetCol(int col);
    int Row() const;
    void SetRow(int row);
    QString Text() const;

    // Any cell at once; row 0 holds the captions, column 0 the row headers. An empty cell reads as "".
    QString CellText(int col, int row) const;
    void SetCellText(int col, int row, const QString& text);
    // Cells 1 to texts.size() of a data row at once: what a listing uses, row after row.
    void SetRowTexts(int row, std::span<const QString> texts);

    // Number of columns (without column 0) and of data rows; new cells are empty.
    int MaxCols() const;
    void SetMaxCols(int count);
    int MaxRows() const;
    void SetMaxRows(int count);

    // Width in characters of the grid's font; 0 shows nothing of the column. Column 0 is the row header.
    double ColWidth(int col) const;
    void SetColWidth(int col, double chars);
    // Widens every shown column to its caption's longest word and the texts of the first `sampleRows` rows (up
    // to 40 characters); an empty grid keeps its widths. Then the widths count as kept, and it does
    // nothing more: a window sizes its columns on its first listing unless stored widths were restored.
    void FitColumnsToContent(int sampleRows = 200);
    // Widths that stay as they are: restored from the preferences, set by the user, or fitted once.
    bool WidthsKept() const;
    void KeepWidths();
    // A hidden column keeps its texts and still counts among the columns.
    bool ColHidden(int col) const;
    void SetColHidden(int col, bool hidden);

    // Empties every cell of the block from (col1, row1) to (col2, row2). In these blocks -1 as a column or a
    // row stands for every data column or row.
    void ClearBlock(int col1, int row1, int col2, int row2);
    // Sorts the rows row1..row2 (cells of columns col1..col2 move with their row) by one key column, stable.
    // Numbers sort as numbers and dates in the user's short form as dates when the whole key column of the
    // block reads that way; other texts with a locale-aware comparison that ignores letter case. Empty key
    // cells go last in either direction.
    void SortBlock(int col1, int row1, int col2, int row2, int keyCol, SortDirection direction);
    // The key column of the last sort, 0 when the rows stand as listed (emptying every cell forgets it).
    int SortedColumn() const;
    SortDirection SortedDirection() const;
    // Makes the current cell the selected one and scrolls it into view.
    void Activate();
    // Off while the grid is being filled, on afterwards.
    void SetRedraw(bool on);

    // A whole number kept with each column, 0 until set (the last sort direction).
    int ColUserData(int col) const;
    void SetColUserData(int col, int value);
    // The per-cell header cell setting (the list windows set 0 on their header cells); kept, 0 until set,
    // with no effect on the display.
    void SetCellSetting(int col, int row, int value);

    // Whether the user may resize the columns (rows have one fixed height).
    void SetUserResize(bool allowed);

    // For a grid bound to a table: lets the user edit the column's cells in place (no column is editable until
    // set); every edit raises CellEdited. DeleteRow is the delete-row action: the rows below move up.
    void SetColEditable(int col, bool editable);
    void DeleteRow(int row);

    QTableView* View() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // A cell was clicked or double-clicked; row 0 for a header cell.
    void Clicked(int col, int row);
    void DoubleClicked(int col, int row);
    // The user changed the text of a cell in place.
    void CellEdited(int col, int row);

private:
    struct Impl;
    Impl* d;
};
