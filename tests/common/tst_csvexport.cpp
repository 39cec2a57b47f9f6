/*
 * Exports small grids to CSV files in temporary folders and checks the bytes, the progress calls
 * and the folder's contents afterwards. One test reads the file back through Python's CSV reader,
 * so the quoting is judged by an independent parser. The others cover paths that cannot be written
 * and a file that already exists.
 */
#include "common/CsvExport.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/ListingProgress.h"
#include "support/PythonCsv.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Keeps the last number passed to each call; -1 means the call was not made, which a count of 0
// could not tell.
class CountingProgress : public ListingProgress
{
public:
    void Start(int count) override { started = count; }
    void Step(int row, int) override { lastStep = row; }
    void Finish(int count) override { finished = count; }
    int started = -1, lastStep = -1, finished = -1;
};

// A file that cannot be opened reads as empty, which fails the callers' checks on its content.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCsvExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hostileCellsReadBackAsTheGridShowsThem();
    void failureNamesThePathAndLeavesNoFile_data();
    void failureNamesThePathAndLeavesNoFile();
    void replacesAnExistingFileLeavingNothingElse();
};

void TestCsvExport::hostileCellsReadBackAsTheGridShowsThem()
{
    // Quotes, commas and line breaks need quoting in CSV; the padded, empty and formula-like cells
    // must come back unchanged. The empty one still makes a row, because its date cell is filled.
    const QStringList hostile{QStringLiteral("say \"hi\""),
                              QStringLiteral("a,b"),
                              QStringLiteral("two\r\nlines"),
                              QStringLiteral("lone\nLF and lone\rCR"),
                              QStringLiteral("O'Brien | <b>x</b>"),
                              QStringLiteral("Müller ÿþ 日本 😀"),
                              QStringLiteral(" padded "),
                              QString(),
                              QStringLiteral("\""),
                              QStringLiteral("=1+2")};
    Grid grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(hostile.size() + 2); // two rows of padding at the end, as an empty list keeps
    grid.SetCellText(1, 0, QStringLiteral("Name, first"));
    grid.SetCellText(2, 0, QStringLiteral("Key"));
    grid.SetCellText(3, 0, QStringLiteral("Date"));
    // The hidden column must stay out of the file; its "secret" texts are searched for in the
    // bytes below.
    grid.SetColHidden(2, true);
    for (int row = 1; row <= hostile.size(); ++row) {
        grid.SetCellText(1, row, hostile[row - 1]);
        grid.SetCellText(2, row, QStringLiteral("secret%1").arg(row));
        grid.SetCellText(3, row, QStringLiteral("3/%1/2024").arg(row));
    }
    // The export follows the grid's current order: sorted by the date column, descending.
    SortGridByColumn(grid, 3, 0);
    // The second call on the same column turns the order round. Sorted as dates, 3/10/2024 comes
    // first; sorted as text, 3/9/2024 would.
    SortGridByColumn(grid, 3, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    CountingProgress progress;
    QString failure;
    QVERIFY2(ExportGridToCsv(grid, path, progress, &failure), qPrintable(failure));

    // Built from the sorted grid itself: captions from row 0, then the visible columns 1 and 3.
    // Rows empty in both are skipped, which drops the two padding rows.
    QList<QStringList> expected{{QStringLiteral("Name, first"), QStringLiteral("Date")}};
    for (int row = 1; row <= grid.MaxRows(); ++row)
        if (!grid.CellText(1, row).isEmpty() || !grid.CellText(3, row).isEmpty())
            expected << QStringList{grid.CellText(1, row), grid.CellText(3, row)};
    // Ten data rows and the caption row make 11.
    QCOMPARE(expected.size(), hostile.size() + 1);
    QCOMPARE(expected.at(1).at(1), QStringLiteral("3/10/2024"));
    QCOMPARE(ReadCsvWithPython(path), expected);

    const QByteArray bytes = Contents(path);
    // The file opens with the UTF-8 byte order mark, and its last record ends in CRLF too.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // The comma forces quotes round the first caption, while Date stays bare.
    QVERIFY(bytes.contains("Name, first\",Date\r\n"));
    QVERIFY(!bytes.contains("secret"));
    // Progress runs over the 12 grid rows, padding included, whereas Finish gets the 10 rows that
    // hold data.
    QCOMPARE(progress.started, grid.MaxRows());
    QCOMPARE(progress.lastStep, grid.MaxRows());
    QCOMPARE(progress.finished, hostile.size());
}

void TestCsvExport::failureNamesThePathAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder missing") << QStringLiteral("missing/list.csv");
    QTest::newRow("name is a folder") << QStringLiteral("folder");
}

void TestCsvExport::failureNamesThePathAndLeavesNoFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    Grid grid;
    grid.SetMaxCols(1);
    grid.SetMaxRows(1);
    grid.SetCellText(1, 1, QStringLiteral("x"));
    const QString path = dir.filePath(name);
    CountingProgress progress;
    QString failure;
    QVERIFY(!ExportGridToCsv(grid, path, progress, &failure));
    // The path is followed by a colon and a reason, whose wording is left open here.
    QVERIFY2(failure.startsWith(QStringLiteral("The list could not be exported to ") + path + QStringLiteral(": ")),
             qPrintable(failure));
    // Only the folder made above may remain, so a partial or temporary file would fail this.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
}

void TestCsvExport::replacesAnExistingFileLeavingNothingElse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Far longer than the new content, so leftover bytes would show in the exact comparison below.
    old.write(QByteArray(100000, 'x'));
    old.close();

    Grid grid;
    grid.SetMaxCols(1);
    grid.SetMaxRows(1);
    grid.SetCellText(1, 0, QStringLiteral("Name"));
    grid.SetCellText(1, 1, QStringLiteral("Ann"));
    CountingProgress progress;
    QString failure;
    QVERIFY2(ExportGridToCsv(grid, path, progress, &failure), qPrintable(failure));
    QCOMPARE(Contents(path), QByteArray("\xEF\xBB\xBFName\r\nAnn\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"list.csv"});
}

VELMORA_TEST(TestCsvExport)
#include "tst_csvexport.moc"
