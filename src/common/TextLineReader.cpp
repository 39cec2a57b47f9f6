/*
 * Reads a text file line by line through a byte buffer and decodes each line on its own as ASCII,
 * UTF-8 or Windows-1252. ReadLine looks for a line end in the unread part of the buffer and has
 * Fill append a chunk when it finds none; TakeLine notes the line's place in the file, decodes it
 * and steps past its end. ReadAt fetches bytes by offset and size, bypassing the buffer. It moves
 * the file position Fill reads on from, so a sequential pass should not be continued after it.
 */
#include "common/TextLineReader.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kChunkSize = 1 << 18;

// The characters of 0x80 to 0x9F; the rest of Windows-1252 is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Checks UTF-8 a chunk at a time, so that a sequence may straddle two chunks.
class Utf8Check
{
public:
    void Feed(const char* bytes, qsizetype size)
    {
        qsizetype i = 0;
        while (i < size && m_valid) {
            // Runs of ASCII, nearly all of a file, are checked eight bytes at a time.
            if (m_pending == 0 && size - i >= 8) {
                quint64 word = 0;
                std::memcpy(&word, bytes + i, sizeof word);
                // The mask holds the top bit of each of the eight bytes. If one is set, a single
                // byte is checked and the fast path is tried again.
                if ((word & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    continue;
                }
            }
            Byte(static_cast<unsigned char>(bytes[i++]));
        }
    }
    // A sequence still waiting for bytes at the end of the text makes it invalid.
    bool Valid() const { return m_valid && m_pending == 0; }

private:
    // Takes one byte through the sequence state. For E2 82 AC, E2 expects two more bytes, 82
    // leaves one and AC none; for E0 80, the second byte lies below A0 and the text is invalid.
    void Byte(unsigned char b)
    {
        if (m_pending > 0) {
            if ((b & 0xC0) != 0x80 || b < m_low || b > m_high) {
                m_valid = false;
                return;
            }
            // Only the second byte has a narrowed range; those after it may be any continuation
            // byte.
            m_low = 0x80;
            m_high = 0xBF;
            --m_pending;
            return;
        }
        if (b < 0x80)
            return;
        // The ranges of the second byte rule out overlong forms, surrogates and values above U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF)
            Expect(1, 0x80, 0xBF);
        else if (b == 0xE0)
            Expect(2, 0xA0, 0xBF);
        else if (b == 0xED)
            Expect(2, 0x80, 0x9F);
        else if (b >= 0xE1 && b <= 0xEF)
            Expect(2, 0x80, 0xBF);
        else if (b == 0xF0)
            Expect(3, 0x90, 0xBF);
        else if (b >= 0xF1 && b <= 0xF3)
            Expect(3, 0x80, 0xBF);
        else if (b == 0xF4)
            Expect(3, 0x80, 0x8F);
        else
            m_valid = false;
    }
    void Expect(int pending, unsigned char low, unsigned char high)
    {
        m_pending = pending;
        m_low = low;
        m_high = high;
    }

    bool m_valid = true;
    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

} // namespace

QString DecodeWindows1252(const char* bytes, qsizetype size)
{
    // Each byte becomes exactly one UTF-16 unit, so the length is known beforehand.
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

bool IsValidUtf8(const char* bytes, qsizetype size)
{
    Utf8Check check;
    check.Feed(bytes, size);
    return check.Valid();
}

bool TextLineReader::Open(const QString& path)
{
    m_file.setFileName(path);
    m_buffer.clear();
    m_pos = 0;
    m_bufferOffset = 0;
    m_atEnd = false;
    m_failed = false;
    m_encoding = Encoding::Ascii;
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo opened(m_file);
    m_openedSize = opened.size();
    m_openedModified = opened.lastModified();
    char bom[3] = {};
    // The mark is only peeked at, so a file without one is still read from its first byte. Where
    // it is skipped, the buffer's offset starts at 3 and line offsets remain true file offsets.
    if (m_file.peek(bom, 3) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0)
        m_bufferOffset = m_file.skip(3);
    return true;
}

bool TextLineReader::ChangedSinceOpened() const
{
    const QFileInfo now(m_file.fileName());
    return now.size() != m_openedSize || now.lastModified() != m_openedModified;
}

// Tries the strictest reading first. Plain ASCII is also valid UTF-8, and Windows-1252 accepts any
// bytes, so changing the order would change the result. m_encoding describes only the text decoded
// last.
QString TextLineReader::Decode(const char* bytes, qsizetype size)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
    if (std::all_of(begin, begin + size, [](unsigned char c) { return c < 0x80; })) {
        m_encoding = Encoding::Ascii;
        return QString::fromLatin1(bytes, size);
    }
    if (IsValidUtf8(bytes, size)) {
        m_encoding = Encoding::Utf8;
        return QString::fromUtf8(bytes, size);
    }
    m_encoding = Encoding::Windows1252;
    return DecodeWindows1252(bytes, size);
}

bool TextLineReader::Fill()
{
    if (m_atEnd)
        return false;
    m_buffer.remove(0, m_pos);
    // Moves in step with the bytes dropped, so that it remains the file offset of the buffer's
    // first byte.
    m_bufferOffset += m_pos;
    m_pos = 0;
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kChunkSize);
    const qint64 got = m_file.read(m_buffer.data() + kept, kChunkSize);
    m_buffer.resize(kept + std::max<qint64>(got, 0));
    if (got < 0)
        m_failed = true;
    // A failed read ends the file as well, so later calls do not try again.
    if (got <= 0)
        m_atEnd = true;
    return got > 0;
}

bool TextLineReader::ReadLine(QString* line)
{
    qsizetype searchFrom = m_pos;
    for (;;) {
        const char* begin = m_buffer.constData();
        const char* end = begin + m_buffer.size();
        const char* stop = std::find_if(begin + searchFrom, end, [](char c) { return c == '\r' || c == '\n'; });
        // A CR at the end of the buffer may be the first half of a CR LF.
        if (stop != end && !(*stop == '\r' && stop + 1 == end && !m_atEnd)) {
            const qsizetype size = stop - begin - m_pos;
            *line = TakeLine(size, size + ((*stop == '\r' && stop + 1 != end && stop[1] == '\n') ? 2 : 1));
            return true;
        }
        // Counted from m_pos, since Fill moves the unread bytes to the front. A CR at the very end
        // is left out: with "abcd\r" the count is 4, and the next search starts on the CR and can
        // see whether an LF follows.
        const qsizetype scanned = (stop == end ? end : stop) - begin - m_pos;
        if (!Fill()) {
            // After a read error the rest of the buffer is not handed out, as it may be only part
            // of a line.
            if (m_failed || m_pos >= m_buffer.size())
                return false;
            // The last line, without an end of its own (or ending in a CR that turned out to be last).
            const qsizetype size = m_buffer.size() - m_pos;
            *line = TakeLine(m_buffer.endsWith('\r') ? size - 1 : size, size);
            return true;
        }
        searchFrom = m_pos + scanned;
    }
}

QString TextLineReader::TakeLine(qsizetype size, qsizetype skip)
{
    // Taken before m_pos moves on. Offset and size leave out the line end and are what ReadAt
    // needs to fetch the same line again.
    m_lineOffset = m_bufferOffset + m_pos;
    m_lineSize = size;
    QString line = Decode(m_buffer.constData() + m_pos, size);
    m_pos += skip;
    return line;
}

bool TextLineReader::ReadAt(qint64 offset, qsizetype size, QString* line)
{
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 got = m_file.seek(offset) ? m_file.read(bytes.data(), size) : -1;
    // A seek or read error marks the reader as failed; a short read, as at the end of the file,
    // only returns false. Either way the caller's line stays untouched.
    m_failed = got < 0;
    if (got != size)
        return false;
    *line = Decode(bytes.constData(), size);
    return true;
}

void TextLineReader::Close()
{
    // The file name and the size and time noted at opening are kept, so ChangedSinceOpened can
    // still compare afterwards.
    m_file.close();
    m_buffer.clear();
    m_pos = 0;
}
