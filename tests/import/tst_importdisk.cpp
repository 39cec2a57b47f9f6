// The import on disks that are slow, held by another program or full, and the preview beside other programs:
// cases about SQLite's own file, through the fault-injecting VFS of tests/support.
#include "ImportFixture.h"
#include "support/FaultyDisk.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <functional>
#include <sqlite3.h>

namespace {

// Line i (from 1) of a file in which every line names a user and an order of its own.
QString NumberedLine(int i, const QString& comment = QStringLiteral("a comment"))
{
    QStringList values = ImportFixture::Values();
    values[kResellerOrderID] = QStringLiteral("R-%1").arg(i);
    values[kUserName] = QStringLiteral("User %1").arg(i);
    values[kEmail] = QStringLiteral("user%1@example.com").arg(i);
    values[kComments] = comment;
    return ImportFixture::Line(values);
}

QStringList NumberedLines(int count, const QString& comment = QStringLiteral("a comment"))
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << NumberedLine(i, comment);
    return lines;
}

int CountCommits(void* commits)
{
    ++*static_cast<int*>(commits);
    return 0;
}

QByteArray Checksum(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The number of the line Error.log names as the failing one (R-n), 0 for none.
int LoggedLine(const ImportFixture& fx)
{
    const QString log = fx.LogText(QDir(fx.db.Dir()).filePath(QStringLiteral("Error.log")));
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("ERROR: LAST TEXT LINE:\r\nR-(\\d+),")).match(log);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The orders are those of lines 1 to n, each once.
bool OrdersAreTheFirstLines(const ImportFixture& fx, int n)
{
    QStringList expected;
    for (int i = 1; i <= n; ++i)
        expected << QStringLiteral("R-%1").arg(i);
    QStringList stored = fx.Rows(QStringLiteral("SELECT ResellerOrderID FROM Orders"));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    return stored == expected;
}

// Calls `probe` when the run starts its record `at`.
struct ProbingHost : RecordingHost
{
    int at = 0;
    std::function<void()> probe;
    void LineStarted(int record) override
    {
        if (record == at)
            probe();
    }
};

} // namespace

class TestImportDisk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void slowDiskCommitsFewGroups();
    void commitRefusedAsBusyLeavesNoTransaction();
    void fullDiskKeepsEveryLineBeforeTheOneNamed();
    void previewLeavesTheFileToReadersAndAFullDisk();

private:
    std::unique_ptr<FaultyDisk> m_disk;
    std::unique_ptr<ImportFixture> m_fx;
};

void TestImportDisk::init()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("about SQLite's own file: a server keeps its files, locks and flushes to itself");
    m_disk = std::make_unique<FaultyDisk>();
    m_fx = std::make_unique<ImportFixture>();
}

void TestImportDisk::cleanup()
{
    m_fx.reset();
    m_disk.reset();
}

// Every flush takes 40 ms, a commit some 120 ms. Once a commit has been timed, a rule that commits when the
// group's age plus that time reaches 100 ms commits after every line.
void TestImportDisk::slowDiskCommitsFewGroups()
{
    ImportFixture& fx = *m_fx;
    const int existing
        = fx.AddOrder(fx.AddUser(QStringLiteral("Old"), QStringLiteral("old@example.com")), fx.zeta, fx.reseller);
    fx.db.Exec(QStringLiteral("UPDATE Orders SET ResellerOrderID = 'R-2' WHERE OrderID = %1").arg(existing));
    const QString path = fx.WriteLines(NumberedLines(300));
    // The question on line 2 commits line 1: that commit is timed.
    fx.prompter.choices.enqueue(QStringLiteral("No"));
    int commits = 0;
    sqlite3_commit_hook(gDatabase->Handle(), CountCommits, &commits);
    m_disk->SlowSyncs(40);
    const ImportResult result = fx.Import(path, fx.Inputs(ExistingAction::Update, ExistingAction::Ask));
    m_disk->SlowSyncs(0);
    sqlite3_commit_hook(gDatabase->Handle(), nullptr, nullptr);
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(fx.Count("Orders"), 300);
    QVERIFY2(commits <= 10, qPrintable(QString::number(commits)));
}

// Another program holds a read longer than the busy time-out: the COMMIT is refused and SQLite keeps the
// transaction open. It must be rolled back, the failure told of the first line not kept, and the next write and
// the next import must not go into a transaction that no one commits.
void TestImportDisk::commitRefusedAsBusyLeavesNoTransaction()
{
    ImportFixture& fx = *m_fx;
    const QString path = fx.WriteLines(NumberedLines(3));
    DbError error;
    const std::unique_ptr<Database> other = OpenSecondConnection(&error);
    QVERIFY2(other, qPrintable(error.text));
    sqlite3_busy_timeout(gDatabase->Handle(), 50);
    RecordSet reading = other->OpenRecordset(QStringLiteral("SELECT ProductID FROM Products"));
    QVERIFY(!reading.Eof());
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Failed);
    QCOMPARE(fx.prompter.Texts().last(), QStringLiteral("database is locked (5)"));
    QCOMPARE(LoggedLine(fx), 1);
    QCOMPARE(gDatabase->Transaction(), TransactionState::None);
    reading.Close();

    fx.db.Exec(QStringLiteral("INSERT INTO Users (Name) VALUES ('written after')"));
    QCOMPARE(other->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Users")).Fields(0).value.toInt(), 1);
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Finished);
    QCOMPARE(other->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Orders")).Fields(0).value.toInt(), 3);
}

// The disk fills in the middle of a run: the line Error.log names is the first one not in the database, and
// every line before it is.
void TestImportDisk::fullDiskKeepsEveryLineBeforeTheOneNamed()
{
    ImportFixture& fx = *m_fx;
    const int lines = 3000;
    const QString path = fx.WriteLines(NumberedLines(lines));
    m_disk->FillAfter(400 * 1024);
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Failed);
    m_disk->FillAfter(-1);
    QVERIFY2(fx.prompter.Texts().last().endsWith(QStringLiteral("(13)")), qPrintable(fx.prompter.Texts().last()));
    const int named = LoggedLine(fx);
    QVERIFY2(named > 1 && named < lines, qPrintable(QString::number(named)));
    QVERIFY2(OrdersAreTheFirstLines(fx, named - 1),
             qPrintable(QStringLiteral("%1 orders, line %2 named").arg(fx.Count("Orders")).arg(named)));
    QCOMPARE(fx.Count("Users"), named - 1);
    QCOMPARE(gDatabase->Transaction(), TransactionState::None);
    QCOMPARE(fx.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Lines long enough to fill SQLite's page cache several times over. While the preview runs, another program
// reads the file without waiting, the file is as it was and no journal lies beside it; the disk is full all
// along.
void TestImportDisk::previewLeavesTheFileToReadersAndAFullDisk()
{
    ImportFixture& fx = *m_fx;
    const int lines = 12000;
    const QString path = fx.WriteLines(NumberedLines(lines, QString(3000, QLatin1Char('c'))));
    const QString file = fx.db.FilePath();
    const QByteArray before = Checksum(file);
    DbError error;
    const std::unique_ptr<Database> other = OpenSecondConnection(&error);
    QVERIFY2(other, qPrintable(error.text));
    sqlite3_busy_timeout(other->Handle(), 0);
    bool probed = false;
    QByteArray during;
    bool journal = true;
    DbError readFailure;
    RecordSet read;
    ProbingHost host;
    host.at = lines - 10;
    host.probe = [&] {
        probed = true;
        journal = QFile::exists(file + QStringLiteral("-journal"));
        during = Checksum(file);
        other->TryOpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Orders"), &read, &readFailure);
    };
    m_disk->FillAfter(0);
    ImportInputs inputs = fx.Inputs();
    inputs.preview = true;
    fx.prompter.fileNames.enqueue(path);
    const ImportResult result = ImportResellerFile(inputs, host);
    m_disk->FillAfter(-1);
    QVERIFY(probed);
    QVERIFY2(result.preview.problems.isEmpty(), qPrintable(result.preview.problems.value(0).reason));
    QCOMPARE(result.counts.newOrders, lines);
    QVERIFY(!journal);
    QVERIFY(during == before);
    QVERIFY2(readFailure.number == 0, qPrintable(readFailure.text));
    QCOMPARE(read.Fields(0).value.toInt(), 0);
    read.Close();
    QVERIFY(Checksum(file) == before);
    QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestImportDisk)
#include "tst_importdisk.moc"
