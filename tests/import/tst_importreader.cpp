#include "ImportFixture.h"
#include "common/TextLineReader.h"
#include "import/ImportReader.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

// The mapping of ImportFixture: field n+1 holds value n.
LineConversion FixtureConversion()
{
    LineConversion conversion;
    for (int value = 0; value < kImportValueCount; ++value)
        conversion.fieldNumbers[value] = value + 1;
    return conversion;
}

} // namespace

class TestImportReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queueOfLongLinesIsBoundedByBytes();
    void datesPastTheBoundStillConvert();
};

void TestImportReader::queueOfLongLinesIsBoundedByBytes()
{
    // Each line's comment is half a megabyte: a queue of a few thousand such lines would hold gigabytes.
    constexpr int kLines = 40;
    const QString comment(512 * 1024, QLatin1Char('c'));
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("long.csv")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    for (int i = 1; i <= kLines; ++i)
        out.write(ImportFixture::Line(kComments, QString::number(i) + comment).toUtf8() + "\r\n");
    out.close();

    TextLineReader file;
    QVERIFY(file.Open(out.fileName()));
    ImportReader reader(file, FixtureConversion(), 0);
    size_t longest = 0;
    int lines = 0;
    while (const FileLine* line = reader.Next()) {
        ++lines;
        QCOMPARE(line->record.text[kComments], QString::number(lines) + comment);
        longest = std::max(longest, LineBytes(*line));
    }
    QCOMPARE(lines, kLines);
    QVERIFY(!file.HasError());
    QVERIFY(longest > comment.size() * sizeof(QChar));
    // A batch may end one line past its share: the queue's and the one being read.
    QVERIFY2(reader.PeakHeldBytes() <= ImportReader::kHeldBytes + 2 * longest,
             qPrintable(QStringLiteral("%1 bytes held").arg(reader.PeakHeldBytes())));
}

void TestImportReader::datesPastTheBoundStillConvert()
{
    // A file that gives every order another date text (a time of day, say) must not keep them all.
    LineConversion conversion = FixtureConversion();
    const QDate first(2001, 1, 1);
    const int days = int(kKnownTexts) + 100;
    QSet<int> wrong;
    for (int pass = 0; pass < 2; ++pass) {
        for (int day = 0; day < days; ++day) {
            const QDate date = first.addDays(day);
            FileLine line;
            line.text = ImportFixture::Line(kOrderDate, date.toString(QStringLiteral("M/d/yyyy")));
            ConvertLine(conversion, line);
            if (line.failure || line.wrongDate || line.record.storedDate != date.toString(Qt::ISODate))
                wrong.insert(day);
            QVERIFY(conversion.dates.Size() <= kKnownTexts);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 dates converted wrongly").arg(wrong.size())));
}

VELMORA_TEST(TestImportReader)
#include "tst_importreader.moc"
