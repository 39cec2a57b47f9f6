/*
 * Runs the backup and the check-and-compact operations on real database files and judges them by
 * the files, rows and results they leave. Each test creates a TempDatabase first, fills it through
 * AddUsers, and then passes gDatabase to the operation under test. Count and IntegrityCheck read
 * the outcome back, from the open database or from the copy.
 */
#include "data/Maintenance.h"
#include "support/BrokenIndex.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace {

constexpr int kBatch = 25;

// The first row is read without an Eof test, so the query must yield a row, as SELECT COUNT(*)
// does even on an empty table.
qint64 Count(Database& db, const QString& sql)
{
    RecordSet rs = db.OpenRecordset(sql);
    return rs.Fields(0).value.toLongLong();
}

QStringList IntegrityCheck(Database& db)
{
    QStringList findings;
    for (RecordSet rs = db.OpenRecordset(QStringLiteral("PRAGMA integrity_check")); !rs.Eof(); rs.MoveNext())
        findings << rs.Fields(0).value.toString();
    return findings;
}

// Rows are numbered from 0: a count of 200 with "Base" gives "Base 0" to "Base 199". The name goes
// into the SQL text unescaped, so pass plain words without quotes or percent signs.
void AddUsers(const TempDatabase& db, int count, const QString& name)
{
    db.Exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < count; ++i)
        db.Exec(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('%1 %2', 'u%2@example.com')").arg(name).arg(i));
    db.Exec(QStringLiteral("COMMIT"));
}

} // namespace

class TestMaintenance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void backupWhileAnotherConnectionWritesIsOneSnapshot();
    void backupFailure_data();
    void backupFailure();
    void compactingShrinksADatabaseWithDeletedRows();
    void failingCheckDoesNotCompact();
};

void TestMaintenance::backupWhileAnotherConnectionWritesIsOneSnapshot()
{
    TempDatabase db;
    AddUsers(db, 200, QStringLiteral("Base"));

    // A second connection commits batches of rows the whole time the backup runs.
    std::atomic<bool> stop = false;
    // The writer only counts its failures; a QVERIFY inside the lambda would return from the
    // lambda, not from the test.
    std::atomic<int> failures = 0;
    QSemaphore firstCommit;
    std::thread writer([&] {
        DbError error;
        auto other = Database::Open(db.FilePath(), &error);
        for (int batch = 0; other && !stop; ++batch) {
            // IMMEDIATE takes the write lock at the start, so waiting for another writer happens
            // here and not halfway through a batch.
            bool ok = other->TryExecute(QStringLiteral("BEGIN IMMEDIATE"), &error);
            for (int i = 0; ok && i < kBatch; ++i)
                ok = other->TryExecute(
                    QStringLiteral("INSERT INTO Users (Name) VALUES ('batch %1 row %2')").arg(batch).arg(i), &error);
            ok = ok && other->TryExecute(QStringLiteral("COMMIT"), &error);
            if (!ok)
                ++failures;
            // Released even if the first batch failed, and below if the open failed, so that the
            // acquire in the test cannot hang.
            if (batch == 0)
                firstCommit.release();
        }
        if (!other)
            firstCommit.release();
    });
    firstCommit.acquire();

    QTemporaryDir copyDir;
    const QString copyPath = copyDir.filePath(QStringLiteral("Velmora.mdb"));
    DbError error;
    const bool copied = BackUpDatabase(*gDatabase, copyPath, &error);
    // The writer is joined before the first QVERIFY, because a failed check returns at once and
    // destroying a joinable std::thread ends the program.
    stop = true;
    writer.join();
    QVERIFY2(copied, qPrintable(error.text));
    QCOMPARE(failures.load(), 0);
    // Listed before the copy is opened, so the folder shows just what the backup itself left
    // there.
    QCOMPARE(QDir(copyDir.path()).entryList(QDir::Files), QStringList{"Velmora.mdb"});

    auto copy = Database::Open(copyPath, &error);
    QVERIFY2(copy, qPrintable(error.text));
    QCOMPARE(IntegrityCheck(*copy), QStringList{"ok"});
    // Only whole batches: no transaction of the writer is half in the copy.
    const qint64 batchRows = Count(*copy, QStringLiteral("SELECT COUNT(*) FROM Users WHERE Name LIKE 'batch*'"));
    // The backup began after the first commit, so at least one batch must be present. The
    // remainder then exposes a split batch: 75 rows are three batches, while 60 would leave 10.
    QVERIFY(batchRows >= kBatch);
    QCOMPARE(batchRows % kBatch, 0);
    QCOMPARE(Count(*copy, QStringLiteral("SELECT COUNT(*) FROM Users WHERE Name LIKE 'Base*'")), 200);
}

void TestMaintenance::backupFailure_data()
{
    QTest::addColumn<bool>("ontoItself");
    QTest::newRow("missing folder") << false;
    QTest::newRow("the open database itself") << true;
}

void TestMaintenance::backupFailure()
{
    QFETCH(bool, ontoItself);
    TempDatabase db;
    AddUsers(db, 10, QStringLiteral("Kept"));
    // The "/./" spells the path of the open file differently, so comparing the two path strings
    // would not reveal that they are the same file.
    const QString target
        = ontoItself ? db.Dir() + QStringLiteral("/./Velmora.mdb") : db.Dir() + QStringLiteral("/missing/Velmora.mdb");
    const QStringList before = QDir(db.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    DbError error;
    QVERIFY(!BackUpDatabase(*gDatabase, target, &error));
    QVERIFY(!error.text.isEmpty());
    // An unchanged listing means that neither a partial file nor the missing folder was created.
    QCOMPARE(QDir(db.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(Count(*gDatabase, QStringLiteral("SELECT COUNT(*) FROM Users")), 10);
}

void TestMaintenance::compactingShrinksADatabaseWithDeletedRows()
{
    TempDatabase db;
    AddUsers(db, 3000, QStringLiteral("Gone"));
    // These five rows must survive, which shows that the size fell by dropping free space and not
    // live data.
    AddUsers(db, 5, QStringLiteral("Kept"));
    db.Exec(QStringLiteral("DELETE FROM Users WHERE Name LIKE 'Gone*'"));

    CheckAndCompactResult result;
    DbError error;
    QVERIFY2(CheckAndCompactDatabase(*gDatabase, &result, &error), qPrintable(error.text));
    QCOMPARE(result.findings, QStringList{"ok"});
    QVERIFY(result.compacted);
    QVERIFY2(result.sizeAfter < result.sizeBefore / 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(result.sizeBefore).arg(result.sizeAfter)));
    QCOMPARE(QFileInfo(db.FilePath()).size(), result.sizeAfter);
    QCOMPARE(Count(*gDatabase, QStringLiteral("SELECT COUNT(*) FROM Users")), 5);
}

void TestMaintenance::failingCheckDoesNotCompact()
{
    TempDatabase db;
    AddUsers(db, 50, QStringLiteral("Name"));
    db.Exec(QStringLiteral("DELETE FROM Users WHERE UserID > 10"));
    WriteUsersUnderAForeignCollation(db.FilePath());

    CheckAndCompactResult result;
    DbError error;
    // The call succeeds although the check finds problems: these are reported in the findings, not
    // through the return value.
    QVERIFY2(CheckAndCompactDatabase(*gDatabase, &result, &error), qPrintable(error.text));
    QVERIFY(!result.findings.isEmpty());
    QVERIFY(result.findings != QStringList{"ok"});
    QVERIFY(!result.compacted);
    QCOMPARE(result.sizeAfter, result.sizeBefore);
    QCOMPARE(QFileInfo(db.FilePath()).size(), result.sizeBefore);
}

VELMORA_TEST(TestMaintenance)
#include "tst_maintenance.moc"
