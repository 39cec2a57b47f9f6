/*
 * Turns texts into byte strings whose plain byte order is the sort order wanted, laid end to end
 * in one block beside an array of boundaries. Add appends a key and its end boundary, so key k
 * lies between boundaries k and k + 1; Prefix and Compare read only these two arrays. The collator
 * is settled once, at construction, and where there is none the UTF-8 bytes serve as the key.
 */
#include "common/GridSortKeys.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstring>
#include <unicode/ucol.h>

// The collator QCollator opens for the default locale with letter case ignored: the locale's BCP 47 name,
// normalisation on, secondary strength, no numeric ordering, punctuation not ignored.
GridSortKeys::GridSortKeys()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return;
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    m_collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        m_collator = nullptr;
        return;
    }
    ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

GridSortKeys::~GridSortKeys()
{
    if (m_collator)
        ucol_close(m_collator);
}

void GridSortKeys::Reserve(int count)
{
    // One more than the keys, for the leading 0 at which key 0 starts.
    m_starts.reserve(size_t(count) + 1);
}

void GridSortKeys::Add(QStringView text)
{
    const size_t start = m_bytes.size();
    if (!m_collator) {
        const QByteArray utf8 = text.toUtf8();
        m_bytes.insert(m_bytes.end(), utf8.begin(), utf8.end());
        m_starts.push_back(m_bytes.size());
        return;
    }
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(std::min<qsizetype>(text.size(), INT32_MAX));
    // A first guess, 56 bytes for 10 characters. If the key needs 70, ucol_getSortKey returns 70
    // and a second pass runs with that room.
    int32_t room = length * 4 + 16;
    for (;;) {
        m_bytes.resize(start + size_t(room));
        const int32_t size
            = ucol_getSortKey(m_collator, chars, length, reinterpret_cast<uint8_t*>(m_bytes.data() + start), room);
        if (size <= room) {
            m_bytes.resize(start + size_t(size));
            break;
        }
        room = size;
    }
    m_starts.push_back(m_bytes.size());
}

quint64 GridSortKeys::Prefix(int key, size_t offset) const
{
    const size_t start = m_starts[key] + offset;
    const size_t size = Size(key) > offset ? std::min<size_t>(Size(key) - offset, 8) : 0;
    quint64 prefix = 0;
    // The first byte lands highest and missing bytes count as 0: a key of 0x41 0x42 gives
    // 0x4142000000000000.
    for (size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < size ? uchar(m_bytes[start + i]) : 0);
    return prefix;
}

int GridSortKeys::Compare(int a, int b) const
{
    const size_t sizeA = Size(a), sizeB = Size(b);
    const size_t common = std::min(sizeA, sizeB);
    // An empty key at the end of the block starts past its last byte, so nothing may be indexed
    // when there are no common bytes.
    if (const int order = common > 0 ? std::memcmp(&m_bytes[m_starts[a]], &m_bytes[m_starts[b]], common) : 0;
        order != 0)
        return order;
    return sizeA < sizeB ? -1 : sizeA > sizeB ? 1 : 0;
}
