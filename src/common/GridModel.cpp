/*
 * Stores the grid's texts and presents them to Qt's views. Each data row is one packed byte array
 * that is walked from its start to reach a cell, while captions and row headers are kept apart.
 * The public methods count cells from 1 and shift to 0 for the packed rows and Qt indexes. A write
 * changes the data at once but only widens a pending region, which Flush later announces in one
 * signal; changes of shape flush first, then notify the views directly. A row never ends in an
 * empty cell, so an empty array means an empty row.
 */
#include "common/GridModel.h"

#include "common/Globals.h"

#include "data/DateText.h"

#include <QCollator>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// A packed row is an encoding byte and then the cells in order, each its length in characters (a varint)
// followed by its characters: one byte each while every text of the row is Latin-1, two bytes (UTF-16)
// once one is not. Cells missing at the end of a row are empty; an empty row holds nothing at all.
constexpr char kLatin1 = 'L';
constexpr char kUtf16 = 'U';
// Room added when a row outgrows what it had, for the cells still to come.
constexpr qsizetype kRowSlack = 16;

bool IsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

int CharSize(const QByteArray& row)
{
    return row.at(0) == kUtf16 ? 2 : 1;
}

// Leaves pos on the first byte after the length. Seven bits come per byte, lowest first, and a set
// high bit means more follow: the bytes 0xAC 0x02 give 44 + 2 * 128 = 300.
qsizetype ReadLength(const QByteArray& row, qsizetype& pos)
{
    qsizetype length = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = uchar(row.at(pos++));
        length |= qsizetype(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return length;
    }
}

int EncodeLength(qsizetype length, char* out)
{
    int count = 0;
    // The body runs at least once, so length 0 still writes one zero byte, which is the whole of
    // an empty cell.
    do {
        char byte = char(length & 0x7F);
        length >>= 7;
        if (length != 0)
            byte = char(byte | 0x80);
        out[count++] = byte;
    } while (length != 0);
    return count;
}

// Position of cell `index` (0-based) in a row that is not empty, or the row's size when the row holds
// fewer cells; `present` tells how many cells precede the position.
qsizetype SeekCell(const QByteArray& row, int index, int& present)
{
    // The Latin-1 cells "ab", "" and "c" are stored as L 2 a b 0 1 c. Index 2 stops at position 5
    // with present 2; index 5 runs to the size, 7, with present 3. The row must hold its encoding
    // byte, since CharSize reads it.
    const int charSize = CharSize(row);
    qsizetype pos = 1;
    present = 0;
    while (present < index && pos < row.size()) {
        const qsizetype length = ReadLength(row, pos);
        pos += length * charSize;
        ++present;
    }
    return pos;
}

// Start of the cell's characters and their number, or false for an empty cell.
bool LocateCell(const QByteArray& row, int index, qsizetype& at, qsizetype& length)
{
    if (row.isEmpty())
        return false;
    int present = 0;
    at = SeekCell(row, index, present);
    // The row ends before this cell, so the cell is empty although nothing is stored for it.
    if (at >= row.size())
        return false;
    length = ReadLength(row, at);
    return length > 0;
}

QString CellIn(const QByteArray& row, int index)
{
    qsizetype at = 0, length = 0;
    if (!LocateCell(row, index, at, length))
        return QString();
    if (CharSize(row) == 1)
        return QString::fromLatin1(row.constData() + at, length);
    // The characters can start at an odd byte offset, so they are copied bytewise instead of being
    // read in place as 16-bit units.
    QString text(length, Qt::Uninitialized);
    std::memcpy(text.data(), row.constData() + at, size_t(length) * 2);
    return text;
}

bool IsCellEmptyIn(const QByteArray& row, int index)
{
    qsizetype at = 0, length = 0;
    return !LocateCell(row, index, at, length);
}

// Rewrites a Latin-1 row in UTF-16, for a text that Latin-1 cannot hold.
void WidenRow(QByteArray& row)
{
    QByteArray wide;
    wide.reserve(row.size() * 2);
    wide.append(kUtf16);
    qsizetype pos = 1;
    while (pos < row.size()) {
        const qsizetype prefixAt = pos;
        const qsizetype length = ReadLength(row, pos);
        // Lengths count characters, not bytes, so the prefix stays valid in the wider encoding and
        // is copied unchanged.
        wide.append(row.constData() + prefixAt, pos - prefixAt);
        const QString text = QString::fromLatin1(row.constData() + pos, length);
        wide.append(reinterpret_cast<const char*>(text.constData()), length * 2);
        pos += length;
    }
    row = std::move(wide);
}

// Drops the empty cells at the end of the row, so that a row whose cells are all empty holds nothing.
void TrimEmptyCells(QByteArray& row)
{
    // The row must not be empty here. The walk remembers where the last cell with text ends and
    // cuts there; if there is none, the encoding byte goes too, and the next text chooses the
    // encoding afresh.
    const int charSize = CharSize(row);
    qsizetype pos = 1, end = 1;
    while (pos < row.size()) {
        const qsizetype length = ReadLength(row, pos);
        pos += length * charSize;
        if (length > 0)
            end = pos;
    }
    if (end == 1)
        row = QByteArray();
    else
        row.truncate(end);
}

// Writes one cell and keeps the encoding uniform across the row. A row that has become UTF-16
// stays so until it is emptied, even if the wide text is replaced.
void SetCellIn(QByteArray& row, int index, QStringView text)
{
    if (row.isEmpty()) {
        if (text.isEmpty())
            return;
        row.append(IsLatin1(text) ? kLatin1 : kUtf16);
    } else if (CharSize(row) == 1 && !IsLatin1(text)) {
        WidenRow(row);
    }
    const int charSize = CharSize(row);
    QVarLengthArray<char, 256> latin1;
    QByteArrayView bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    if (charSize == 1) {
        latin1.resize(text.size());
        std::transform(text.begin(), text.end(), latin1.begin(), [](QChar c) { return char(c.unicode()); });
        bytes = QByteArrayView(latin1.data(), latin1.size());
    }
    // Ten bytes of seven bits cover every non-negative 64-bit length.
    char prefix[10];
    const QByteArrayView prefixBytes(prefix, EncodeLength(text.size(), prefix));

    int present = 0;
    const qsizetype prefixAt = SeekCell(row, index, present);
    if (prefixAt >= row.size()) {
        if (text.isEmpty())
            return;
        // Each skipped cell needs its own zero length, or the text would land in an earlier
        // column. Writing index 4 into a row of two cells appends two zero bytes, for indexes 2
        // and 3, before the text.
        row.append(index - present, '\0');
        row.append(prefixBytes);
        row.append(bytes);
        return;
    }
    qsizetype textAt = prefixAt;
    const qsizetype oldLength = ReadLength(row, textAt);
    // The text is replaced before its prefix, because a prefix of another size would shift textAt.
    // Going from 127 to 128 characters, for instance, lengthens the prefix from one byte to two.
    row.replace(textAt, oldLength * charSize, bytes);
    row.replace(prefixAt, textAt - prefixAt, prefixBytes);
    if (text.isEmpty())
        TrimEmptyCells(row);
}

void TruncateCells(QByteArray& row, int count)
{
    if (row.isEmpty())
        return;
    int present = 0;
    const qsizetype end = SeekCell(row, count, present);
    // A cut can expose empty cells: "a", "", "b" cut to two cells leaves "a" and "", which the
    // trim reduces to "a".
    if (end < row.size()) {
        row.truncate(end);
        TrimEmptyCells(row);
    }
}

} // namespace

// The captions always have one entry more than there are columns, so that a column number indexes
// them directly; entry 0 belongs to the corner cell.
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
    // Pending changes are announced while their cell numbers still match the shape the views know.
    Flush();
    // Growing leaves the packed rows alone, since cells missing at a row's end already read as
    // empty.
    if (count > m_columnCount) {
        beginInsertColumns(QModelIndex(), m_columnCount, count - 1);
        m_columnCount = count;
        m_captions.resize(count + 1);
        endInsertColumns();
        return;
    }
    beginRemoveColumns(QModelIndex(), count, m_columnCount - 1);
    m_columnCount = count;
    m_captions.resize(count + 1);
    // The texts of removed columns are really dropped; otherwise they would reappear when the
    // column count grows again.
    for (QByteArray& row : m_rows)
        TruncateCells(row, count);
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
        m_rows.resize(count);
        endInsertRows();
        return;
    }
    beginRemoveRows(QModelIndex(), count, old - 1);
    m_rows.resize(count);
    m_rows.shrink_to_fit();
    // Row headers are keyed by row number, so one left behind would show up on a row added later.
    m_rowHeaders.removeIf([count](const QHash<int, QString>::iterator& it) { return it.key() > count; });
    // SetCell uses this number to look up the previous row's size and must not reach past the end
    // of the rows.
    if (m_lastFilledRow > count)
        m_lastFilledRow = 0;
    endRemoveRows();
}

// Does no range check: the caller must pass an existing data row and a column from 1.
QString GridModel::DataCell(int col, int row) const
{
    return CellIn(m_rows[row - 1], col - 1);
}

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
    // Row 0 is tested first, so the corner cell is stored with the captions. Setting an empty row
    // header removes the entry, which brings the row's number back in headerData.
    if (row == 0 || col == 0) {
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
    // A listing fills row after row: give a fresh row the room the previous one needed, so that it is
    // allocated once instead of growing cell by cell.
    if (row != m_lastFilledRow) {
        if (m_lastFilledRow > 0)
            m_rowLengthHint = m_rows[m_lastFilledRow - 1].size();
        m_lastFilledRow = row;
    }
    QByteArray& packed = m_rows[row - 1];
    // Growing by hand keeps the room exact: the array's own growth doubles to the next block size.
    const int charSize = (packed.isEmpty() || CharSize(packed) == 1) && IsLatin1(text) ? 1 : 2;
    // Besides the text, col allows a byte for each cell skipped before it, and 8 makes room for
    // the encoding byte and the length. This is only a reservation; SetCellIn grows the array
    // itself if more is needed.
    const qsizetype needed = packed.size() + text.size() * charSize + col + 8;
    // If the previous row took 80 bytes, the first text of an empty row reserves at least 80, and
    // later cells usually fit without another allocation.
    if (!text.isEmpty() && packed.capacity() < needed)
        packed.reserve(packed.isEmpty() ? std::max(m_rowLengthHint, needed) : needed + kRowSlack);
    SetCellIn(packed, col - 1, text);
    MarkDirty(col, row, col, row);
}

void GridModel::SetRowCells(int row, std::span<const QString> texts)
{
    if (row < 1 || row > RowCount())
        return;
    const int count = std::min(int(texts.size()), m_columnCount);
    QByteArray& packed = m_rows[row - 1];
    // A row that already has content is written cell by cell, so cells beyond the given texts keep
    // what they hold.
    if (!packed.isEmpty()) {
        for (int col = 1; col <= count; ++col)
            SetCell(col, row, texts[col - 1]);
        return;
    }
    int last = count;
    // Empty texts at the end are not stored, which keeps the rule that the last stored cell has
    // text.
    while (last > 0 && texts[last - 1].isEmpty())
        --last;
    if (last == 0)
        return;
    const auto cells = texts.first(last);
    const bool latin1 = std::all_of(cells.begin(), cells.end(), [](const QString& t) { return IsLatin1(t); });
    const int charSize = latin1 ? 1 : 2;
    // An upper bound, with ten bytes for each length, lets the loop write through a bare pointer.
    // For "ab" and "c" in Latin-1 it gives 1 + 12 + 11 = 24 bytes, of which 6 are used and the
    // rest cut off below.
    qsizetype size = 1;
    for (const QString& text : cells)
        size += text.size() * charSize + 10;
    packed.resize(size);
    char* out = packed.data();
    *out++ = latin1 ? kLatin1 : kUtf16;
    for (const QString& text : cells) {
        out += EncodeLength(text.size(), out);
        if (latin1) {
            out = std::transform(text.begin(), text.end(), out, [](QChar c) { return char(c.unicode()); });
        } else {
            std::memcpy(out, text.constData(), size_t(text.size()) * 2);
            out += text.size() * 2;
        }
    }
    packed.truncate(out - packed.constData());
    packed.squeeze();
    MarkDirty(1, row, last, row);
}

// The bounds are used as given: they must be real cell numbers inside the grid, as -1 has no
// special meaning here.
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
    const bool wholeRows = col1 == 1 && col2 >= m_columnCount;
    // Clearing a cell may trim the row to nothing, at which point the inner loop has no more to do
    // and stops.
    for (int row = row1; row <= row2; ++row) {
        QByteArray& packed = m_rows[row - 1];
        if (wholeRows)
            packed = QByteArray();
        else
            for (int col = col1; col <= col2 && !packed.isEmpty(); ++col)
                SetCellIn(packed, col - 1, {});
    }
    // If only headers were cleared, the block is inverted by now, for example rows 1 to 0.
    // MarkDirty then adds no cells but still schedules the flush that announces the headers.
    MarkDirty(col1, row1, col2, row2);
}

void GridModel::SortBlock(int col1, int row1, int col2, int row2, int keyCol, bool descending)
{
    const int count = row2 - row1 + 1;
    if (count < 2 || keyCol < 1 || keyCol > m_columnCount)
        return;

    // Empty key cells go last in either direction; the others are sorted by their precomputed keys.
    std::vector<int> filled;
    std::vector<int> empty;
    filled.reserve(count);
    // Both lists hold offsets from row1 in their present order, so rows with empty keys keep their
    // order among themselves.
    for (int i = 0; i < count; ++i)
        (IsCellEmptyIn(m_rows[row1 - 1 + i], keyCol - 1) ? empty : filled).push_back(i);

    // The entries run parallel to filled. One text that is no number ends the attempt for the
    // whole column, so numbers and texts are never compared with each other.
    std::vector<double> values(filled.size());
    bool numeric = true;
    for (size_t k = 0; k < filled.size() && numeric; ++k)
        numeric = ReadNumberText(DataCell(keyCol, row1 + filled[k]), &values[k]);
    // A listing holds the same dates many times over: each distinct text is parsed once.
    bool dates = !numeric;
    QHash<QString, double> parsedDates;
    // Dates are tried only after numbers failed, and overwrite from the start whatever that
    // attempt left in values. One text that is no date sends the whole column to the text
    // comparison.
    for (size_t k = 0; k < filled.size() && dates; ++k) {
        const QString text = DataCell(keyCol, row1 + filled[k]);
        const auto known = parsedDates.constFind(text);
        if (known != parsedDates.constEnd()) {
            values[k] = *known;
            continue;
        }
        QDate date;
        dates = ParseDateText(text, &date);
        values[k] = parsedDates[text] = double(date.toJulianDay());
    }

    std::vector<int> ranks(filled.size());
    std::iota(ranks.begin(), ranks.end(), 0);
    if (numeric || dates) {
        std::stable_sort(ranks.begin(), ranks.end(), [&](int a, int b) {
            // Descending swaps the operands instead of reversing the result, so rows with equal
            // keys keep their order in both directions.
            return descending ? values[b] < values[a] : values[a] < values[b];
        });
    } else {
        QCollator collator; // in the default locale
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        // Each key is built once per row, as the sort compares the same row many times.
        keys.reserve(filled.size());
        for (int i : filled)
            keys.push_back(collator.sortKey(DataCell(keyCol, row1 + i)));
        std::stable_sort(ranks.begin(), ranks.end(), [&](int a, int b) {
            return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
        });
    }

    // For the keys 3, empty, 1 in ascending order, filled is 0, 2 and ranks becomes 1, 0, so order
    // is 2, 0, 1: the third row first, the empty one last.
    std::vector<int> order;
    order.reserve(count);
    for (int k : ranks)
        order.push_back(filled[k]);
    order.insert(order.end(), empty.begin(), empty.end());
    // Column 0 is left out, so row headers stay at their row numbers while the data moves.
    MoveRows(row1, order, std::max(col1, 1), col2);
    MarkDirty(std::max(col1, 1), row1, col2, row2);
}

// Puts the row that stood at row1 + order[j] at row1 + j, for the cells of columns col1..col2.
void GridModel::MoveRows(int row1, const std::vector<int>& order, int col1, int col2)
{
    const int count = static_cast<int>(order.size());
    if (col1 == 1 && col2 >= m_columnCount) {
        // Whole rows move in place, one cycle of the permutation after the other.
        std::vector<bool> placed(count);
        for (int start = 0; start < count; ++start) {
            if (placed[start])
                continue;
            QByteArray first = std::move(m_rows[row1 - 1 + start]);
            int j = start;
            // With order 2, 0, 1 the first row is set aside, row 2 moves to 0 and row 1 to 2, then
            // the saved row fills place 1. Each place is overwritten only after its content has
            // moved on.
            while (order[j] != start) {
                m_rows[row1 - 1 + j] = std::move(m_rows[row1 - 1 + order[j]]);
                placed[j] = true;
                j = order[j];
            }
            m_rows[row1 - 1 + j] = std::move(first);
            placed[j] = true;
        }
        return;
    }
    // All texts are read before one is written, because the rows being filled are also the
    // sources.
    std::vector<QStringList> cells(count);
    for (int j = 0; j < count; ++j)
        for (int col = col1; col <= col2; ++col)
            cells[j].append(DataCell(col, row1 + order[j]));
    for (int j = 0; j < count; ++j)
        for (int col = col1; col <= col2; ++col)
            SetCellIn(m_rows[row1 - 1 + j], col - 1, cells[j][col - col1]);
}

// While on, cell changes only gather in the pending region; switching off announces them at once.
// Changes of shape, and a flush queued earlier, still go out in between.
void GridModel::SetBatching(bool on)
{
    m_batching = on;
    if (!on)
        Flush();
}

void GridModel::MarkDirty(int col1, int row1, int col2, int row2)
{
    if (col1 <= col2 && row1 <= row2) {
        // An end before its start marks the region as empty. Otherwise it grows to the enclosing
        // rectangle: column 2, row 3 and column 5, row 1 give columns 2 to 5, rows 1 to 3,
        // including unchanged cells.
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

void GridModel::ScheduleFlush()
{
    if (m_batching || m_flushQueued)
        return;
    // One queued call serves all changes made before the event loop runs it.
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &GridModel::Flush, Qt::QueuedConnection);
}

void GridModel::Flush()
{
    m_flushQueued = false;
    // The end is limited to the present size so that the indexes sent to the views exist. An empty
    // region fails the test below, as its start 0 lies after its end -1.
    const int col2 = std::min(m_dirtyCol2, m_columnCount);
    const int row2 = std::min(m_dirtyRow2, RowCount());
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

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent reports none.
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
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columnCount ? m_captions[section + 1] : QString();
    // Row headers show the row's number unless a text was set there.
    const auto text = m_rowHeaders.constFind(section + 1);
    return text != m_rowHeaders.constEnd() ? *text : QString::number(section + 1);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The set holds column numbers counted from 1, unlike the index.
    if (index.isValid() && m_editable.contains(index.column() + 1))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_editable.contains(index.column() + 1))
        return false;
    // The text is stored before CellEdited, so a listener already reads the new value. The signal
    // also comes when the text is unchanged, while dataChanged follows with the next flush.
    SetCell(index.column() + 1, index.row() + 1, value.toString());
    Q_EMIT CellEdited(index.column() + 1, index.row() + 1);
    return true;
}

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
    m_rows.erase(m_rows.begin() + (row - 1));
    // Headers below the deleted row move up with their rows: with row 3 deleted, the header of row
    // 5 becomes that of row 4.
    QHash<int, QString> headers;
    for (auto it = m_rowHeaders.cbegin(); it != m_rowHeaders.cend(); ++it)
        if (it.key() != row)
            headers.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    m_rowHeaders = std::move(headers);
    // Row numbers have shifted and the remembered one may now lie past the end, so the size hint
    // starts again from the next row written.
    m_lastFilledRow = 0;
    endRemoveRows();
}
