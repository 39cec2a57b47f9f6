#pragma once

#include "common/GridCellColumn.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <span>
#include <vector>

// The grid's cells, in grid addresses: row 0 holds the captions, column 0 the row headers, data rows and
// columns count from 1. The data cells are kept column by column (GridCellColumn), four bytes a cell and its
// text in the column's one block, so that a million rows cost no allocation per row; the text a cell shows
// is made when it is asked for. Cell changes are gathered into one dirty block and announced with a single
// dataChanged: at once when batching ends, otherwise once the event loop runs again.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    int ColumnCount() const { return m_columnCount; }
    void SetColumnCount(int count);
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int count);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    // Cells 1 to texts.size() of data row `row`; a row that is empty yet is packed in one go.
    void SetRowCells(int row, std::span<const QString> texts);
    // Empties the cells of the block; the corners are inclusive and lie inside the grid.
    void ClearBlock(int col1, int row1, int col2, int row2);
    // Sorts rows row1..row2 by the key column, stable, moving the cells of columns col1..col2 only.
    void SortBlock(int col1, int row1, int col2, int row2, int keyCol, bool descending);

    // While batching, cell changes raise no signal; ending it announces them at once.
    void SetBatching(bool on);

    // Columns whose cells the user may edit in place; none until set.
    void SetColumnEditable(int col, bool editable);
    bool AnyColumnEditable() const { return !m_editable.isEmpty(); }
    // Removes data row `row`; the rows below it move up.
    void RemoveRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // The user changed a cell's text in place.
    void CellEdited(int col, int row);

private:
    QString DataCell(int col, int row) const;
    void MarkDirty(int col1, int row1, int col2, int row2);
    void ScheduleFlush();
    void Flush();

    int m_columnCount = 0;
    int m_rowCount = 0;
    std::vector<GridCellColumn> m_columns; // data column c at index c - 1, data row r at row r - 1
    QList<QString> m_captions; // row 0, columns 0..m_columnCount
    QHash<int, QString> m_rowHeaders; // column 0 where text was set
    QSet<int> m_editable; // data columns the user may edit

    bool m_batching = false;
    bool m_flushQueued = false;
    int m_dirtyCol1 = 0, m_dirtyRow1 = 0, m_dirtyCol2 = -1, m_dirtyRow2 = -1;
    bool m_headerDirty = false;
};
