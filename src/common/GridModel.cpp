#include "common/GridModel.h"

#include "data/DateText.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A packed row is a sequence of cells, each a length prefix followed by the cell's text. A length below
// 0xFFFF is one character; a longer one is 0xFFFF and the length in two characters. Cells missing at the
// end of a row are empty.
constexpr char16_t kLongLength = 0xFFFF;

qsizetype ReadLength(const QString& row, qsizetype& pos)
{
    const char16_t first = row.at(pos).unicode();
    if (first != kLongLength) {
        pos += 1;
        return first;
    }
    const qsizetype length = (qsizetype(row.at(pos + 1).unicode()) << 16) | row.at(pos + 2).unicode();
    pos += 3;
    return length;
}

qsizetype EncodeLength(qsizetype length, QChar* out)
{
    if (length < kLongLength) {
        out[0] = QChar(char16_t(length));
        return 1;
    }
    out[0] = QChar(kLongLength);
    out[1] = QChar(char16_t(length >> 16));
    out[2] = QChar(char16_t(length & 0xFFFF));
    return 3;
}

// Position of cell `index` (0-based) in the row, or the row's length when the row holds fewer cells;
// `present` tells how many cells precede the position.
qsizetype SeekCell(const QString& row, int index, int& present)
{
    qsizetype pos = 0;
    present = 0;
    while (present < index && pos < row.size()) {
        pos += ReadLength(row, pos);
        ++present;
    }
    return pos;
}

QStringView CellIn(const QString& row, int index)
{
    int present = 0;
    qsizetype pos = SeekCell(row, index, present);
    if (pos >= row.size())
        return {};
    const qsizetype length = ReadLength(row, pos);
    return QStringView(row).sliced(pos, length);
}

// Drops the empty cells at the end of the row, so that a row whose cells are all empty holds nothing.
void TrimEmptyCells(QString& row)
{
    qsizetype pos = 0, end = 0;
    while (pos < row.size()) {
        const qsizetype length = ReadLength(row, pos);
        pos += length;
        if (length > 0)
            end = pos;
    }
    if (end == 0)
        row = QString();
    else
        row.truncate(end);
}

void SetCellIn(QString& row, int index, QStringView text)
{
    int present = 0;
    const qsizetype prefixAt = SeekCell(row, index, present);
    QChar prefix[3];
    const qsizetype prefixLength = EncodeLength(text.size(), prefix);
    if (prefixAt >= row.size()) {
        if (text.isEmpty())
            return;
        row.resize(row.size() + (index - present), QChar(0));
        row.append(prefix, prefixLength);
        row.append(text);
        return;
    }
    qsizetype textAt = prefixAt;
    const qsizetype oldLength = ReadLength(row, textAt);
    row.replace(textAt, oldLength, text.data(), text.size());
    row.replace(prefixAt, textAt - prefixAt, prefix, prefixLength);
    if (text.isEmpty())
        TrimEmptyCells(row);
}

void TruncateCells(QString& row, int count)
{
    int present = 0;
    const qsizetype end = SeekCell(row, count, present);
    if (end < row.size()) {
        row.truncate(end);
        TrimEmptyCells(row);
    }
}

bool ReadNumber(QStringView text, const QLocale& locale, double* value)
{
    bool ok = false;
    *value = locale.toDouble(text, &ok);
    if (!ok)
        *value = QLocale::c().toDouble(text, &ok);
    // An infinity or NaN would break the ordering the sort relies on.
    return ok && std::isfinite(*value);
}

} // namespace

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
    Flush();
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
    for (QString& row : m_rows)
        if (!row.isEmpty())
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
    m_rowHeaders.removeIf([count](const QHash<int, QString>::iterator& it) { return it.key() > count; });
    if (m_lastFilledRow > count)
        m_lastFilledRow = 0;
    endRemoveRows();
}

QStringView GridModel::DataCell(int col, int row) const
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
    return DataCell(col, row).toString();
}

void GridModel::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || col > m_columnCount || row < 0 || row > RowCount())
        return;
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
    QString& packed = m_rows[row - 1];
    if (packed.isEmpty() && !text.isEmpty())
        packed.reserve(std::max(m_rowLengthHint, text.size() + col + 2));
    SetCellIn(packed, col - 1, text);
    MarkDirty(col, row, col, row);
}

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
    for (int row = row1; row <= row2; ++row) {
        QString& packed = m_rows[row - 1];
        if (wholeRows)
            packed = QString();
        else
            for (int col = col1; col <= col2 && !packed.isEmpty(); ++col)
                SetCellIn(packed, col - 1, {});
    }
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
    for (int i = 0; i < count; ++i)
        (DataCell(keyCol, row1 + i).isEmpty() ? empty : filled).push_back(i);

    std::vector<double> values(filled.size());
    const QLocale locale;
    bool numeric = true;
    for (size_t k = 0; k < filled.size() && numeric; ++k)
        numeric = ReadNumber(DataCell(keyCol, row1 + filled[k]), locale, &values[k]);
    bool dates = !numeric;
    for (size_t k = 0; k < filled.size() && dates; ++k) {
        QDate date;
        dates = ParseDateText(DataCell(keyCol, row1 + filled[k]).toString(), &date);
        values[k] = double(date.toJulianDay());
    }

    std::vector<int> ranks(filled.size());
    std::iota(ranks.begin(), ranks.end(), 0);
    if (numeric || dates) {
        std::stable_sort(ranks.begin(), ranks.end(), [&](int a, int b) {
            return descending ? values[b] < values[a] : values[a] < values[b];
        });
    } else {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(filled.size());
        for (int i : filled)
            keys.push_back(collator.sortKey(DataCell(keyCol, row1 + i).toString()));
        std::stable_sort(ranks.begin(), ranks.end(), [&](int a, int b) {
            return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
        });
    }

    std::vector<int> order;
    order.reserve(count);
    for (int k : ranks)
        order.push_back(filled[k]);
    order.insert(order.end(), empty.begin(), empty.end());
    MoveRows(row1, order, std::max(col1, 1), col2);
    MarkDirty(std::max(col1, 1), row1, col2, row2);
}

// Puts the row that stood at row1 + order[j] at row1 + j, for the cells of columns col1..col2.
void GridModel::MoveRows(int row1, const std::vector<int>& order, int col1, int col2)
{
    const int count = static_cast<int>(order.size());
    if (col1 == 1 && col2 >= m_columnCount) {
        std::vector<QString> moved(count);
        for (int j = 0; j < count; ++j)
            moved[j] = std::move(m_rows[row1 - 1 + order[j]]);
        std::move(moved.begin(), moved.end(), m_rows.begin() + (row1 - 1));
        return;
    }
    std::vector<QStringList> cells(count);
    for (int j = 0; j < count; ++j)
        for (int col = col1; col <= col2; ++col)
            cells[j].append(DataCell(col, row1 + order[j]).toString());
    for (int j = 0; j < count; ++j)
        for (int col = col1; col <= col2; ++col)
            SetCellIn(m_rows[row1 - 1 + j], col - 1, cells[j][col - col1]);
}

void GridModel::SetBatching(bool on)
{
    m_batching = on;
    if (!on)
        Flush();
}

void GridModel::MarkDirty(int col1, int row1, int col2, int row2)
{
    if (col1 <= col2 && row1 <= row2) {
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
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &GridModel::Flush, Qt::QueuedConnection);
}

void GridModel::Flush()
{
    m_flushQueued = false;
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
    return parent.isValid() ? 0 : RowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return DataCell(index.column() + 1, index.row() + 1).toString();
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
