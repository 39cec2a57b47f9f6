/*
 * Writes chosen bytes to a temporary file, reads them back through TextLineReader and checks the
 * lines and the detected encoding. Both groups of tests go through ReadAll, which reads until
 * ReadLine returns false and only then asks for the encoding. Long inputs are sized around the
 * reader's buffer, where a line end or a stray byte is easiest to miss.
 */
#include "common/TextLineReader.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

// 262144 bytes, taken here as the size of one read; the boundary cases below only hit the edge
// while this matches the reader.
constexpr int kChunk = 1 << 18;

QStringList ReadAll(const QByteArray& bytes, bool* utf8 = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the bytes to disk before the reader opens the same path.
    file.close();
    TextLineReader reader;
    // The marker line keeps a failed open apart from an empty file, which gives an empty list.
    if (!reader.Open(path))
        return {QStringLiteral("<not opened>")};
    QStringList lines;
    QString line;
    while (reader.ReadLine(&line))
        lines << line;
    if (utf8)
        *utf8 = reader.IsUtf8();
    return lines;
}

} // namespace

class TestTextLineReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineEnds_data();
    void lineEnds();
    void endsAcrossTheReadBuffer();
    void encodings_data();
    void encodings();
};

void TestTextLineReader::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("lone LF") << QByteArray("a\nb") << QStringList{"a", "b"};
    // A line end at the very end of the file adds no empty line after it.
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\na") << QStringList{"", "", "a"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestTextLineReader::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(ReadAll(bytes), lines);
}

void TestTextLineReader::endsAcrossTheReadBuffer()
{
    // A CR LF split by the end of a read is one line end; a lone CR there is one too.
    for (int at : {kChunk - 2, kChunk - 1, kChunk, 2 * kChunk - 1}) {
        // At kChunk - 1 the CR is the last byte of the first read and the LF the first of the
        // second. kChunk - 2 fits the pair just before the edge, kChunk puts it just after, and 2
        // * kChunk - 1 splits it one read later.
        const QByteArray first(at, 'x');
        QCOMPARE(ReadAll(first + "\r\ny\r\nz"), (QStringList{QString::fromLatin1(first), "y", "z"}));
        QCOMPARE(ReadAll(first + "\ry"), (QStringList{QString::fromLatin1(first), "y"}));
        // Here no byte follows the CR, so looking for an LF must neither lose the line nor add
        // another.
        QCOMPARE(ReadAll(first + "\r"), (QStringList{QString::fromLatin1(first)}));
    }
}

// The encoding has to be settled before the first line is returned: in the late stray byte row,
// "Ren\xC3\xA9" alone would read as "René", but a byte two chunks later turns it into "RenÃ©".
void TestTextLineReader::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("first");
    // The BOM is not part of the text, so the first line starts with "R".
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFRen\xC3\xA9\r\n") << true << QStringLiteral("René");
    QTest::newRow("UTF-8 without BOM") << QByteArray("Zo\xC3\xAB") << true << QStringLiteral("Zoë");
    QTest::newRow("Windows-1252") << QByteArray("Ren\xE9 \x80 \x93q\x94") << false << QStringLiteral("René € “q”");
    // One byte that is not UTF-8, far beyond the first read, makes the whole file Windows-1252.
    QTest::newRow("late stray byte") << QByteArray("Ren\xC3\xA9\r\n" + QByteArray(kChunk * 2, 'x') + "\xE9") << false
                                     << QStringLiteral("RenÃ©");
    // The stray byte has eleven ASCII bytes before it and twelve after, so a check that takes
    // several bytes at a time must still notice it.
    QTest::newRow("stray byte inside a run of ASCII")
        << QByteArray("abcdefghijk\xE9lmnopqrstuvw") << false << QStringLiteral("abcdefghijkélmnopqrstuvw");
    // These two bytes would spell "/" in a longer form than needed, which UTF-8 forbids.
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << false << QStringLiteral("À¯");
    // The bytes would decode to U+D800, a surrogate, which is not valid in UTF-8 either.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << QStringLiteral("í\u00A0€");
    // C3 announces a second byte that never comes, so the end of the file must count as an error.
    QTest::newRow("cut sequence at the end") << QByteArray("a\xC3") << false << QStringLiteral("aÃ");
}

void TestTextLineReader::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QString, first);
    bool isUtf8 = false;
    const QStringList lines = ReadAll(bytes, &isUtf8);
    QCOMPARE(isUtf8, utf8);
    // value(0) gives an empty string when no line was read, so the comparison fails instead of
    // indexing an empty list.
    QCOMPARE(lines.value(0), first);
}

VELMORA_TEST(TestTextLineReader)
#include "tst_textlinereader.moc"
