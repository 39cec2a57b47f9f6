#include "common/GridCellColumn.h"

#include <QHash>
#include <algorithm>
#include <cstring>

namespace {

// A reference with this bit holds a whole number; any other is 1 + the place of a text in the text block.
constexpr quint32 kNumberTag = 0x80000000u;
constexpr qsizetype kMaxTexts = qsizetype(kNumberTag) - 2;
// A column stops looking for repeated texts once it holds this many distinct ones: its texts rarely repeat.
constexpr int kMaxShared = 1 << 15;
// Longer texts are stored without looking for them.
constexpr qsizetype kMaxSharedChars = 256;
constexpr qsizetype kMaxSharedEntry = kMaxSharedChars * 2 + 10;
// Rows enough to foretell the size of the whole column's texts from those written so far.
constexpr int kForetellingRows = 1024;
constexpr qsizetype kCompactFrom = 1 << 16;

// A text is its header, (characters << 1) | wide, as a varint, and then its characters.
quint64 ReadHeader(const char* data, qsizetype& pos)
{
    quint64 header = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = uchar(data[pos++]);
        header |= quint64(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return header;
    }
}

int WriteHeader(quint64 header, char* out)
{
    int count = 0;
    do {
        char byte = char(header & 0x7F);
        header >>= 7;
        if (header != 0)
            byte = char(byte | 0x80);
        out[count++] = byte;
    } while (header != 0);
    return count;
}

// Digits without a sign or a leading zero, below the tag: the text QString::number gives back.
bool ReadPlainNumber(QStringView text, quint32* number)
{
    if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text[0] == QLatin1Char('0')))
        return false;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value >= kNumberTag)
        return false;
    *number = quint32(value);
    return true;
}

// Writes the text's header and characters at `out`, which has room for ten bytes and two a character, and
// returns their size: Latin-1 in the pass that also tells whether Latin-1 holds the text, else UTF-16 (the
// header's wide bit leaves its length alike).
qsizetype Encode(QStringView text, char* out)
{
    const qsizetype length = text.size();
    const int headerBytes = WriteHeader(quint64(length) << 1, out);
    const char16_t* in = text.utf16();
    char16_t all = 0;
    for (qsizetype i = 0; i < length; ++i) {
        all |= in[i];
        out[headerBytes + i] = char(in[i]);
    }
    if (all <= 0xFF)
        return headerBytes + length;
    WriteHeader((quint64(length) << 1) | 1, out);
    std::memcpy(out + headerBytes, in, size_t(length) * 2);
    return headerBytes + length * 2;
}

// A quick hash of a stored text, eight bytes at a time, for the table of a column's repeated texts.
quint32 HashBytes(const char* data, qsizetype size)
{
    quint64 hash = 0x9E3779B97F4A7C15ull ^ quint64(size);
    const auto mix = [&hash](quint64 word) {
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    qsizetype at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        mix(word);
    }
    if (at < size) {
        quint64 word = 0;
        std::memcpy(&word, data + at, size_t(size - at));
        mix(word);
    }
    return quint32(hash ^ (hash >> 32));
}

bool IsTextRef(quint32 ref)
{
    return ref != 0 && (ref & kNumberTag) == 0;
}

} // namespace

bool GridCellColumn::IsNumberRef(quint32 ref, quint32* number)
{
    if ((ref & kNumberTag) == 0)
        return false;
    *number = ref & ~kNumberTag;
    return true;
}

void GridCellColumn::Resize(int rows)
{
    if (rows < Rows()) {
        for (int row = rows; row < Rows(); ++row)
            Release(m_cells[row]);
        m_cells.resize(rows);
        m_cells.shrink_to_fit();
        return;
    }
    // A listing sets its row count once: give it exactly that room.
    if (size_t(rows) > m_cells.capacity())
        m_cells.reserve(std::max(size_t(rows), m_cells.capacity() * 3 / 2));
    m_cells.resize(rows);
}

void GridCellColumn::SetText(int row, QStringView text)
{
    const quint32 old = m_cells[row];
    m_cells[row] = Store(text, row);
    Release(old);
    if (m_garbage > m_texts.size() / 2 && m_texts.size() >= kCompactFrom)
        Compact();
}

QString GridCellColumn::TextOf(quint32 ref) const
{
    if (ref == 0)
        return QString();
    if (quint32 number = 0; IsNumberRef(ref, &number))
        return QString::number(number);
    const char* data = m_texts.constData();
    qsizetype pos = ref - 1;
    const quint64 header = ReadHeader(data, pos);
    const qsizetype length = qsizetype(header >> 1);
    if ((header & 1) == 0)
        return QString::fromLatin1(data + pos, length);
    QString text(length, Qt::Uninitialized);
    std::memcpy(text.data(), data + pos, size_t(length) * 2);
    return text;
}

void GridCellColumn::Clear(int first, int last)
{
    if (first == 0 && last == Rows() - 1) {
        std::fill(m_cells.begin(), m_cells.end(), 0);
        m_texts = QByteArray();
        m_shared = std::vector<SharedText>();
        m_sharedCount = 0;
        m_sharing = true;
        m_garbage = 0;
        return;
    }
    for (int row = first; row <= last; ++row) {
        Release(m_cells[row]);
        m_cells[row] = 0;
    }
}

void GridCellColumn::RemoveRow(int row)
{
    Release(m_cells[row]);
    m_cells.erase(m_cells.begin() + row);
}

void GridCellColumn::Permute(int first, const std::vector<int>& order)
{
    std::vector<quint32> moved(order.size());
    for (size_t j = 0; j < order.size(); ++j)
        moved[j] = m_cells[first + order[j]];
    std::copy(moved.begin(), moved.end(), m_cells.begin() + first);
}

quint32 GridCellColumn::Store(QStringView text, int row)
{
    if (text.isEmpty())
        return 0;
    if (quint32 number = 0; ReadPlainNumber(text, &number))
        return kNumberTag | number;
    const qsizetype start = m_texts.size();
    if (text.size() > kMaxSharedChars) {
        Reserve(start + text.size() * 2 + 10, row);
        m_texts.resize(start + text.size() * 2 + 10);
        m_texts.resize(start + Encode(text, m_texts.data() + start));
        return quint32(start + 1);
    }
    // A text that may repeat is looked up before it is stored.
    char entry[kMaxSharedEntry];
    const qsizetype size = Encode(text, entry);
    const quint32 hash = m_sharing ? HashBytes(entry, size) : 0;
    if (m_sharing)
        if (const quint32 known = FindShared(entry, size, hash); known != 0)
            return known;
    Reserve(start + size, row);
    m_texts.resize(start + size);
    std::memcpy(m_texts.data() + start, entry, size_t(size));
    const quint32 ref = quint32(start + 1);
    if (m_sharing && m_sharedCount >= kMaxShared) {
        m_sharing = false;
        m_shared = std::vector<SharedText>();
    } else if (m_sharing) {
        InsertShared({ref, hash});
    }
    return ref;
}

// Past the first rows of a column filled row after row, the texts so far foretell the size of all of them, so
// that the block is reallocated a few times instead of doubling past what it needs.
void GridCellColumn::Reserve(qsizetype needed, int row)
{
    if (needed > kMaxTexts)
        qBadAlloc();
    if (m_texts.capacity() >= needed)
        return;
    qsizetype room = needed + needed / 2;
    if (row >= kForetellingRows)
        room = std::max(needed + needed / 8, qsizetype(double(m_texts.size()) / (row + 1) * Rows() * 1.05));
    m_texts.reserve(std::min(room, kMaxTexts));
}

quint32 GridCellColumn::FindShared(const char* entry, qsizetype size, quint32 hash) const
{
    if (m_shared.empty())
        return 0;
    const size_t mask = m_shared.size() - 1;
    for (size_t slot = hash & mask; m_shared[slot].ref != 0; slot = (slot + 1) & mask) {
        const SharedText& known = m_shared[slot];
        // Equal first bytes are an equal header: the texts are the same length.
        if (known.hash == hash && known.ref - 1 + size <= m_texts.size()
            && std::memcmp(m_texts.constData() + known.ref - 1, entry, size_t(size)) == 0)
            return known.ref;
    }
    return 0;
}

void GridCellColumn::InsertShared(SharedText text)
{
    if (m_shared.empty())
        m_shared.assign(64, {});
    if (size_t(m_sharedCount + 1) * 2 > m_shared.size()) {
        std::vector<SharedText> old(m_shared.size() * 2);
        old.swap(m_shared);
        m_sharedCount = 0;
        for (const SharedText& known : old)
            if (known.ref != 0)
                InsertShared(known);
    }
    const size_t mask = m_shared.size() - 1;
    size_t slot = text.hash & mask;
    while (m_shared[slot].ref != 0)
        slot = (slot + 1) & mask;
    m_shared[slot] = text;
    ++m_sharedCount;
}

qsizetype GridCellColumn::EntrySize(quint32 ref) const
{
    qsizetype pos = ref - 1;
    const quint64 header = ReadHeader(m_texts.constData(), pos);
    return pos - (ref - 1) + qsizetype(header >> 1) * ((header & 1) != 0 ? 2 : 1);
}

void GridCellColumn::Release(quint32 ref)
{
    if (IsTextRef(ref))
        m_garbage += EntrySize(ref);
}

// Writes the texts that cells still refer to into a new block, each once.
void GridCellColumn::Compact()
{
    QByteArray texts;
    texts.reserve(std::max<qsizetype>(m_texts.size() - m_garbage, 0) + 1024);
    QHash<quint32, quint32> moved;
    for (quint32& cell : m_cells) {
        if (!IsTextRef(cell))
            continue;
        const auto known = moved.constFind(cell);
        if (known != moved.constEnd()) {
            cell = *known;
            continue;
        }
        const quint32 ref = quint32(texts.size() + 1);
        texts.append(m_texts.constData() + cell - 1, EntrySize(cell));
        moved.insert(cell, ref);
        cell = ref;
    }
    m_texts = std::move(texts);
    m_garbage = 0;
    m_shared = std::vector<SharedText>();
    m_sharedCount = 0;
    if (!m_sharing)
        return;
    for (const quint32 ref : std::as_const(moved)) {
        const qsizetype size = EntrySize(ref);
        if (size > kMaxSharedEntry)
            continue;
        if (m_sharedCount >= kMaxShared) {
            m_sharing = false;
            m_shared = std::vector<SharedText>();
            return;
        }
        InsertShared({ref, HashBytes(m_texts.constData() + ref - 1, size)});
    }
}
