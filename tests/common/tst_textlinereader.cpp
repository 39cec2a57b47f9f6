#include "common/TextLineReader.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

// 262144 bytes, taken here as the size of one read; the boundary cases below only hit the edge
// while this matches the reader.
constexpr int kChunk = 1 << 18;

// The lines of a file of `bytes`, and each line's encoding (A ASCII, U UTF-8, W Windows-1252) into `encodings`.
QStringList ReadAll(const QByteArray& bytes, QString* encodings = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    TextLineReader reader;
    if (!reader.Open(path))
        return {QStringLiteral("<not opened>")};
    QStringList lines;
    QString line;
    while (reader.ReadLine(&line)) {
        lines << line;
        if (encodings)
            *encodings += QLatin1Char("AUW"[int(reader.LastLineEncoding())]);
    }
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

void TestTextLineReader::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encodings");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFRen\xC3\xA9\r\n") << "U" << QStringList{"René"};
    QTest::newRow("UTF-8 without BOM") << QByteArray("Zo\xC3\xAB") << "U" << QStringList{"Zoë"};
    QTest::newRow("Windows-1252") << QByteArray("Ren\xE9 \x80 \x93q\x94") << "W" << QStringList{"René € “q”"};
    // One byte that is not UTF-8 garbles nothing but its own line, however far it stands.
    QTest::newRow("one Windows-1252 line among UTF-8 lines")
        << QByteArray("Ren\xC3\xA9\r\nJ\xFCrgen\r\n" + QByteArray(kChunk * 2, 'x') + "\r\nZo\xC3\xAB\xE9") << "UWAW"
        << QStringList{"René", "Jürgen", QString(kChunk * 2, QLatin1Char('x')), "ZoÃ«é"};
    QTest::newRow("stray byte inside a run of ASCII")
        << QByteArray("abcdefghijk\xE9lmnopqrstuvw") << "W" << QStringList{"abcdefghijkélmnopqrstuvw"};
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << "W" << QStringList{"À¯"};
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << "W" << QStringList{"í\u00A0€"};
    QTest::newRow("cut sequence at the end") << QByteArray("a\xC3") << "W" << QStringList{"aÃ"};
    QTest::newRow("a byte-order mark later is a character") << QByteArray("a\n\xEF\xBB\xBF"
                                                                          "b")
                                                            << "AU" << QStringList{"a", "\uFEFFb"};
}

void TestTextLineReader::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encodings);
    QFETCH(QStringList, lines);
    QString read;
    QCOMPARE(ReadAll(bytes, &read), lines);
    QCOMPARE(read, encodings);
}

VELMORA_TEST(TestTextLineReader)
#include "tst_textlinereader.moc"
