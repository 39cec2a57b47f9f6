/*
 * Holds a grid's texts for Qt views and translates between two numberings: the grid's calls count
 * from 1, with row 0 for captions and column 0 for row headers, while Qt's indexes and the cell
 * columns count from 0. Writes to cells widen a dirty rectangle, which a queued or direct flush
 * turns into one dataChanged. Changes of size flush first, so that pending changes go out under
 * the old dimensions. Sorting ranks the distinct texts of the key column, gives every row a number
 * from them and permutes the block's columns by the resulting order.
 */
#include "common/GridModel.h"

#include "common/Globals.h"
#include "common/GridSortKeys.h"

#include "data/DateText.h"

#include <QDate>
#include <algorithm>
#include <numeric>

namespace {

// The order of rows by a 32-bit key each, stable: a radix sort of two sixteen-bit digits, a digit that all
// keys share skipped.
std::vector<int> StableOrder(const std::vector<quint32>& keys)
{
    const int count = int(keys.size());
    std::vector<int> order(count), next(count);
    std::iota(order.begin(), order.end(), 0);
    // One slot more than there are digits: counts go in at digit + 1, so that after the running
    // sum starts[digit] is the place of that digit's first item. The digits 5, 3, 5 give starts[3]
    // = 0 and starts[5] = 1.
    std::vector<int> starts(0x10001);
    for (const int shift : {0, 16}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const quint32 key : keys)
            ++starts[((key >> shift) & 0xFFFF) + 1];
        // With no keys the largest count is 0 as well, so both passes are skipped and the empty
        // order is returned.
        if (*std::max_element(starts.begin(), starts.end()) == count)
            continue;
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        // Walking in the order of the previous pass keeps that order among equal digits; otherwise
        // the pass over the high digit would undo the one over the low digit.
        for (const int i : order)
            next[starts[(keys[i] >> shift) & 0xFFFF]++] = i;
        order.swap(next);
    }
    return order;
}

// Ranks from 0 up for items in sorted order, one rank to each run that `less` holds equal; `key` gives the
// place of an item's rank.
template <typename Item, typename Less, typename Key>
std::vector<quint32> Ranks(const std::vector<Item>& sorted, Less less, Key key)
{
    // The loop starts at the second item, since the first keeps the 0 the vector is filled with.
    // The sorted values 3, 7, 7 get the ranks 0, 1, 1.
    std::vector<quint32> ranks(sorted.size());
    quint32 rank = 0;
    for (size_t k = 1; k < sorted.size(); ++k) {
        if (less(sorted[k - 1], sorted[k]))
            ++rank;
        ranks[key(sorted[k])] = rank;
    }
    return ranks;
}

struct KeyedItem
{
    quint64 bytes; // eight bytes of the key, from the depth its run has reached
    // The key's number in GridSortKeys, which is also the place of its text in `refs`.
    int key;
};

// Sorts the items by their keys eight bytes at a time: a run of items whose keys agree so far is sorted by the
// next eight, and keys alike to their end by length. Each step compares whole numbers held in the items.
void SortByKeys(std::vector<KeyedItem>& items, const GridSortKeys& keys)
{
    struct Run
    {
        size_t begin, end, depth;
    };
    const auto byBytes = [](const KeyedItem& a, const KeyedItem& b) { return a.bytes < b.bytes; };
    // A stack of its own instead of recursion, so long common beginnings do not deepen the call
    // stack. Waiting runs never overlap, so the order they are taken in does not matter.
    std::vector<Run> runs{{0, items.size(), 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        for (size_t k = run.begin; k < run.end; ++k)
            items[k].bytes = keys.Prefix(items[k].key, run.depth);
        std::sort(items.begin() + run.begin, items.begin() + run.end, byBytes);
        for (size_t a = run.begin, b = a; a < run.end; a = b) {
            while (b < run.end && items[b].bytes == items[a].bytes)
                ++b;
            if (b - a < 2)
                continue;
            // At depth 0, keys of 6 and 8 bytes that agree are settled here by length, the shorter
            // first. One key of 9 bytes among them sends the whole run on to depth 8.
            const size_t next = run.depth + 8;
            if (std::any_of(items.begin() + a, items.begin() + b, [&](const KeyedItem& item) {
                    return keys.Size(item.key) > next;
                }))
                runs.push_back({a, b, next});
            else
                std::sort(items.begin() + a, items.begin() + b, [&](const KeyedItem& x, const KeyedItem& y) {
                    return keys.Size(x.key) < keys.Size(y.key);
                });
        }
    }
}

// The ranks of the texts `refs` of a column in the locale's order ignoring letter case.
std::vector<quint32> RankByCollation(const GridCellColumn& column, const std::vector<quint32>& refs)
{
    const int count = int(refs.size());
    GridSortKeys keys;
    keys.Reserve(count);
    for (const quint32 ref : refs)
        keys.Add(column.TextOf(ref));
    // Item k stands for refs[k], which relies on the keys having been added in the order of
    // `refs`.
    std::vector<KeyedItem> sorted(count);
    for (int k = 0; k < count; ++k)
        sorted[k].key = k;
    SortByKeys(sorted, keys);
    const auto less = [&](const KeyedItem& a, const KeyedItem& b) { return keys.Compare(a.key, b.key) < 0; };
    return Ranks(sorted, less, [](const KeyedItem& item) { return item.key; });
}

// The rank of each of the distinct texts `refs` of a column, as the sort compares them: as numbers when every
// text reads as one, else as dates in the user's short form when every text reads as one, else with the
// locale's comparison ignoring letter case.
std::vector<quint32> RankTexts(const GridCellColumn& column, const std::vector<quint32>& refs)
{
    const int count = int(refs.size());
    std::vector<double> values(count);
    bool numeric = true;
    // Stops at the first text that is no number, as one such text rules out numbers for the whole
    // column. With no texts at all the column stays numeric and gives no ranks.
    for (int k = 0; k < count && numeric; ++k) {
        if (quint32 number = 0; GridCellColumn::IsNumberRef(refs[k], &number))
            values[k] = number;
        else
            numeric = ReadNumberText(column.TextOf(refs[k]), &values[k]);
    }
    bool dates = !numeric;
    // Starts again from the first text, overwriting the values the number loop left behind.
    for (int k = 0; k < count && dates; ++k) {
        QDate date;
        dates = ParseDateText(column.TextOf(refs[k]), &date);
        // The Julian day is a running count of days, so dates compare as plain numbers. After a
        // failed reading the value goes unused, because the collation takes over.
        values[k] = double(date.toJulianDay());
    }
    if (!numeric && !dates)
        return RankByCollation(column, refs);
    std::vector<int> sorted(count);
    std::iota(sorted.begin(), sorted.end(), 0);
    const auto less = [&](int a, int b) { return values[a] < values[b]; };
    std::sort(sorted.begin(), sorted.end(), less);
    return Ranks(sorted, less, [](int item) { return item; });
}

} // namespace

// Caption 0 belongs to the corner cell (column 0, row 0), so there is always one caption more than
// there are columns.
GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_captions(1)
{
}

void GridModel::SetColumnCount(int count)
{
    count = std::max(count, 0);
    if (count == m_columnCount)
        return;
    // Sends out pending changes while their column numbers still fit what the views know, and does
    // so even during batching.
    Flush();
    if (count > m_columnCount) {
        // Qt wants the first and last new index counted from 0: growing from 2 to 5 columns
        // announces 2 to 4.
        beginInsertColumns(QModelIndex(), m_columnCount, count - 1);
        m_columnCount = count;
        m_captions.resize(count + 1);
        m_columns.resize(count);
        for (GridCellColumn& column : m_columns)
            column.Resize(m_rowCount);
        endInsertColumns();
        return;
    }
    beginRemoveColumns(QModelIndex(), count, m_columnCount - 1);
    m_columnCount = count;
    m_captions.resize(count + 1);
    m_columns.resize(count);
    endRemoveColumns();
}

void GridModel::SetRowCount(int count)
{
    count = std::max(count, 0);
    const int old = RowCount();
    if (count == old)
        return;
    Flush();
    if (count > old) {
        beginInsertRows(QModelIndex(), old, count - 1);
        m_rowCount = count;
        for (GridCellColumn& column : m_columns)
            column.Resize(count);
        endInsertRows();
        return;
    }
    beginRemoveRows(QModelIndex(), count, old - 1);
    m_rowCount = count;
    for (GridCellColumn& column : m_columns)
        column.Resize(count);
    // Header texts are keyed by row number from 1, so a key equal to the new count is the last row
    // and stays.
    m_rowHeaders.removeIf([count](const QHash<int, QString>::iterator& it) { return it.key() > count; });
    endRemoveRows();
}

// Checks nothing: both numbers must lie within the body of the grid. Cell tests them first, and
// data takes them from a valid index.
QString GridModel::DataCell(int col, int row) const
{
    return m_columns[col - 1].Text(row - 1);
}

// A place outside the grid gives an empty text, just as SetCell ignores a write there.
QString GridModel::Cell(int col, int row) const
{
    if (col < 0 || col > m_columnCount || row < 0 || row > RowCount())
        return QString();
    if (row == 0)
        return m_captions[col];
    if (col == 0)
        return m_rowHeaders.value(row);
    return DataCell(col, row);
}

void GridModel::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || col > m_columnCount || row < 0 || row > RowCount())
        return;
    if (row == 0 || col == 0) {
        // An empty row header is removed rather than stored, which brings back the row's number in
        // headerData.
        if (row == 0)
            m_captions[col] = text;
        else if (text.isEmpty())
            m_rowHeaders.remove(row);
        else
            m_rowHeaders.insert(row, text);
        m_headerDirty = true;
        ScheduleFlush();
        return;
    }
    m_columns[col - 1].SetText(row - 1, text);
    MarkDirty(col, row, col, row);
}

// Texts beyond the last column are dropped, and columns beyond the last text keep what they hold.
void GridModel::SetRowCells(int row, std::span<const QString> texts)
{
    if (row < 1 || row > RowCount())
        return;
    const int count = std::min(int(texts.size()), m_columnCount);
    for (int col = 1; col <= count; ++col)
        m_columns[col - 1].SetText(row - 1, texts[col - 1]);
    MarkDirty(1, row, count, row);
}

// The block must lie within the grid, since captions and columns are indexed without a check. Row
// 0 and column 0 may be part of it and stand for the captions and the row headers.
void GridModel::ClearBlock(int col1, int row1, int col2, int row2)
{
    if (row1 == 0) {
        for (int col = col1; col <= col2; ++col)
            m_captions[col].clear();
        m_headerDirty = true;
    }
    if (col1 == 0) {
        for (int row = std::max(row1, 1); row <= row2; ++row)
            m_rowHeaders.remove(row);
        m_headerDirty = true;
    }
    col1 = std::max(col1, 1);
    row1 = std::max(row1, 1);
    if (row1 <= row2)
        for (int col = col1; col <= col2; ++col)
            m_columns[col - 1].Clear(row1 - 1, row2 - 1);
    // For a block of headers alone this rectangle is empty, but the call is still needed: it
    // schedules the flush that reports the header change.
    MarkDirty(col1, row1, col2, row2);
}

// Reorders the cells only; row header texts stay at their row numbers. Fewer than two rows or a
// key column outside the grid leave everything as it was.
void GridModel::SortBlock(int col1, int row1, int col2, int row2, int keyCol, bool descending)
{
    const int count = row2 - row1 + 1;
    if (count < 2 || keyCol < 1 || keyCol > m_columnCount)
        return;

    // Cells that share a stored text are ranked once; equal texts stored apart rank alike all the same.
    const GridCellColumn& key = m_columns[keyCol - 1];
    std::vector<quint32> refs(count);
    for (int i = 0; i < count; ++i)
        refs[i] = key.Ref(row1 - 1 + i);
    std::vector<quint32> distinct;
    std::vector<quint32> rowKeys(count);
    // Going through the rows by reference puts equal ones side by side, so a look at the last
    // distinct entry is enough. The references 9, 0, 4, 9 give distinct 4, 9 and the row keys 1,
    // none, 0, 1.
    for (const int i : StableOrder(refs)) {
        if (refs[i] == 0)
            continue;
        if (distinct.empty() || distinct.back() != refs[i])
            distinct.push_back(refs[i]);
        rowKeys[i] = quint32(distinct.size() - 1);
    }
    const std::vector<quint32> ranks = RankTexts(key, distinct);

    // Empty key cells go last in either direction; equal keys keep their order.
    const quint32 last = quint32(distinct.size());
    // With three texts ranked 0, 1, 2, `last` is 3: descending turns the ranks into 2, 1, 0, while
    // empty cells get 3 either way. Reversing the numbers rather than the finished order is what
    // keeps equal rows in their order.
    for (int i = 0; i < count; ++i) {
        if (refs[i] == 0)
            rowKeys[i] = last;
        else
            rowKeys[i] = descending ? last - 1 - ranks[rowKeys[i]] : ranks[rowKeys[i]];
    }
    // Stability comes from this step; the sorts that made the ranks may shuffle equal items, which
    // share a rank anyway.
    const std::vector<int> order = StableOrder(rowKeys);
    for (int col = std::max(col1, 1); col <= col2; ++col)
        m_columns[col - 1].Permute(row1 - 1, order);
    MarkDirty(std::max(col1, 1), row1, col2, row2);
}

void GridModel::SetBatching(bool on)
{
    m_batching = on;
    // Flushes at once rather than through the event loop, so the views know of the changes when
    // this returns.
    if (!on)
        Flush();
}

void GridModel::MarkDirty(int col1, int row1, int col2, int row2)
{
    if (col1 <= col2 && row1 <= row2) {
        // A last column below the first marks the rectangle as empty. Otherwise it grows to
        // enclose both: column 1, row 1 and column 3, row 10 together report columns 1 to 3 of
        // rows 1 to 10.
        if (m_dirtyCol2 < m_dirtyCol1) {
            m_dirtyCol1 = col1, m_dirtyRow1 = row1, m_dirtyCol2 = col2, m_dirtyRow2 = row2;
        } else {
            m_dirtyCol1 = std::min(m_dirtyCol1, col1);
            m_dirtyRow1 = std::min(m_dirtyRow1, row1);
            m_dirtyCol2 = std::max(m_dirtyCol2, col2);
            m_dirtyRow2 = std::max(m_dirtyRow2, row2);
        }
    }
    ScheduleFlush();
}

// At most one flush is posted at a time, so a loop of SetCell calls ends in one signal once
// control returns to the event loop. While batching nothing is posted, and SetBatching(false)
// delivers instead.
void GridModel::ScheduleFlush()
{
    if (m_batching || m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &GridModel::Flush, Qt::QueuedConnection);
}

void GridModel::Flush()
{
    // Cleared first, so a change made by a slot of the signals below can post a new flush. A
    // posted call that arrives after a direct one emits nothing if no change came in between.
    m_flushQueued = false;
    const int col2 = std::min(m_dirtyCol2, m_columnCount);
    const int row2 = std::min(m_dirtyRow2, RowCount());
    // With an empty rectangle the last column is -1 and the first 0, so the test fails and no
    // signal goes out.
    if (m_dirtyCol1 <= col2 && m_dirtyRow1 <= row2)
        Q_EMIT dataChanged(index(m_dirtyRow1 - 1, m_dirtyCol1 - 1), index(row2 - 1, col2 - 1), {Qt::DisplayRole});
    m_dirtyCol2 = m_dirtyRow2 = -1;
    m_dirtyCol1 = m_dirtyRow1 = 0;
    if (m_headerDirty) {
        m_headerDirty = false;
        if (m_columnCount > 0)
            Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columnCount - 1);
        if (RowCount() > 0)
            Q_EMIT headerDataChanged(Qt::Vertical, 0, RowCount() - 1);
    }
}

// Cells of a table have no children, so a valid parent has to give 0 here and in columnCount.
int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid())
        return QVariant();
    return DataCell(index.column() + 1, index.row() + 1);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Section 0 is grid column 1; the corner caption at 0 is not reached from here.
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columnCount ? m_captions[section + 1] : QString();
    // Row headers show the row's number unless a text was set there.
    const auto text = m_rowHeaders.constFind(section + 1);
    return text != m_rowHeaders.constEnd() ? *text : QString::number(section + 1);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && m_editable.contains(index.column() + 1))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_editable.contains(index.column() + 1))
        return false;
    SetCell(index.column() + 1, index.row() + 1, value.toString());
    // The new text is already stored when slots run, while dataChanged follows with the next
    // flush.
    Q_EMIT CellEdited(index.column() + 1, index.row() + 1);
    return true;
}

// Columns are kept by their number from 1, the form in which flags and setData look them up.
void GridModel::SetColumnEditable(int col, bool editable)
{
    if (editable)
        m_editable.insert(col);
    else
        m_editable.remove(col);
}

void GridModel::RemoveRow(int row)
{
    if (row < 1 || row > RowCount())
        return;
    Flush();
    beginRemoveRows(QModelIndex(), row - 1, row - 1);
    --m_rowCount;
    for (GridCellColumn& column : m_columns)
        column.RemoveRow(row - 1);
    // Built anew because the rows below move up by one: with row 3 removed, the header of row 5
    // becomes that of row 4. Renumbering in place could overwrite entries not yet moved.
    QHash<int, QString> headers;
    for (auto it = m_rowHeaders.cbegin(); it != m_rowHeaders.cend(); ++it)
        if (it.key() != row)
            headers.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    m_rowHeaders = std::move(headers);
    endRemoveRows();
}
