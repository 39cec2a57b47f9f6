/*
 * Runs the backup, the check and the compaction against a real database file in a temporary folder
 * and looks at what they leave on disk. Each test fills the Users table through a TempDatabase,
 * calls the maintenance function on gDatabase, which is then that same database, and compares row
 * counts, integrity findings, file sizes or bytes. Success must give a sound result, while a
 * refused or cancelled step must leave the database as it was.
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

// Reads the first row without asking for Eof, so the statement must return a row even from an
// empty table, as SELECT COUNT(*) does.
qint64 Count(Database& db, const QString& sql)
{
    RecordSet rs = db.OpenRecordset(sql);
    return rs.Fields(0).value.toLongLong();
}

// SQLite answers with the single row "ok" for a sound file and with a row for each problem
// otherwise, so callers compare the whole list with {"ok"}.
QStringList IntegrityCheck(Database& db)
{
    QStringList findings;
    for (RecordSet rs = db.OpenRecordset(QStringLiteral("PRAGMA integrity_check")); !rs.Eof(); rs.MoveNext())
        findings << rs.Fields(0).value.toString();
    return findings;
}

void AddUsers(const TempDatabase& db, int count, const QString& name)
{
    // One transaction around all the rows; otherwise each INSERT would commit by itself, which is
    // slow for thousands of them.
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
    void cancelLeavesTheDatabaseAsItWas_data();
    void cancelLeavesTheDatabaseAsItWas();
};

void TestMaintenance::backupWhileAnotherConnectionWritesIsOneSnapshot()
{
    TempDatabase db;
    AddUsers(db, 200, QStringLiteral("Base"));

    // A second connection commits batches of rows the whole time the backup runs.
    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    QSemaphore firstCommit;
    // The writer opens, uses and closes its connection entirely on its own thread.
    std::thread writer([&] {
        DbError error;
        auto other = Database::Open(db.FilePath(), &error);
        for (int batch = 0; other && !stop; ++batch) {
            // IMMEDIATE takes the write lock here and not at the first INSERT, so a wait for the
            // lock falls on this statement.
            bool ok = other->TryExecute(QStringLiteral("BEGIN IMMEDIATE"), &error);
            for (int i = 0; ok && i < kBatch; ++i)
                ok = other->TryExecute(
                    QStringLiteral("INSERT INTO Users (Name) VALUES ('batch %1 row %2')").arg(batch).arg(i), &error);
            ok = ok && other->TryExecute(QStringLiteral("COMMIT"), &error);
            if (!ok)
                ++failures;
            // Released after the first batch even if it failed, and below if the connection didn't
            // open, so the acquire() of the main thread can't wait for ever.
            if (batch == 0)
                firstCommit.release();
        }
        if (!other)
            firstCommit.release();
    });
    // The backup starts only once a batch has been tried, which gives the copy at least 25 batch
    // rows to show.
    firstCommit.acquire();

    QTemporaryDir copyDir;
    const QString copyPath = copyDir.filePath(QStringLiteral("Velmora.mdb"));
    DbError error;
    WorkControl control;
    const bool copied = BackUpDatabase(*gDatabase, copyPath, control, &error);
    // The writer is stopped and joined before the first QVERIFY2: a failing check returns from the
    // function, and destroying a thread that is still joinable ends the process.
    stop = true;
    writer.join();
    QVERIFY2(copied, qPrintable(error.text));
    QCOMPARE(failures.load(), 0);
    // The copy stands alone in its folder, with no journal or temporary file beside it.
    QCOMPARE(QDir(copyDir.path()).entryList(QDir::Files), QStringList{"Velmora.mdb"});

    auto copy = Database::Open(copyPath, &error);
    QVERIFY2(copy, qPrintable(error.text));
    QCOMPARE(IntegrityCheck(*copy), QStringList{"ok"});
    // Only whole batches: no transaction of the writer is half in the copy.
    const qint64 batchRows = Count(*copy, QStringLiteral("SELECT COUNT(*) FROM Users WHERE Name LIKE 'batch*'"));
    QVERIFY(batchRows >= kBatch);
    // Three whole batches give 75 rows and a remainder of 0; a copy with 10 rows of a third batch
    // would hold 60 and leave 10.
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
    // The "/./" makes the target differ as text from the database's own path although both name
    // the same file, so comparing the two strings would not be enough to refuse it.
    const QString target
        = ontoItself ? db.Dir() + QStringLiteral("/./Velmora.mdb") : db.Dir() + QStringLiteral("/missing/Velmora.mdb");
    const QStringList before = QDir(db.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    DbError error;
    WorkControl control;
    QVERIFY(!BackUpDatabase(*gDatabase, target, control, &error));
    QVERIFY(!error.text.isEmpty());
    // The listing takes in folders too: the refused backup may neither leave a partial file nor
    // create the "missing" folder.
    QCOMPARE(QDir(db.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(Count(*gDatabase, QStringLiteral("SELECT COUNT(*) FROM Users")), 10);
}

void TestMaintenance::compactingShrinksADatabaseWithDeletedRows()
{
    TempDatabase db;
    AddUsers(db, 3000, QStringLiteral("Gone"));
    AddUsers(db, 5, QStringLiteral("Kept"));
    // Deleted rows leave free pages inside the file, which keeps its size until it is compacted.
    db.Exec(QStringLiteral("DELETE FROM Users WHERE Name LIKE 'Gone*'"));

    CheckAndCompactResult result;
    DbError error;
    WorkControl control;
    QVERIFY2(CheckAndCompactDatabase(*gDatabase, &result, control, &error), qPrintable(error.text));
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
    // Deleting most rows gives a compaction something to gain, so an unchanged size below shows
    // that none took place.
    db.Exec(QStringLiteral("DELETE FROM Users WHERE UserID > 10"));
    WriteUsersUnderAForeignCollation(db.FilePath());

    CheckAndCompactResult result;
    DbError error;
    WorkControl control;
    // Bad findings are a result and not an error: the call still returns true, and the caller has
    // to read findings and compacted.
    QVERIFY2(CheckAndCompactDatabase(*gDatabase, &result, control, &error), qPrintable(error.text));
    QVERIFY(!result.findings.isEmpty());
    QVERIFY(result.findings != QStringList{"ok"});
    QVERIFY(!result.compacted);
    QCOMPARE(result.sizeAfter, result.sizeBefore);
    QCOMPARE(QFileInfo(db.FilePath()).size(), result.sizeBefore);
}

void TestMaintenance::cancelLeavesTheDatabaseAsItWas_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("backup") << "backup";
    QTest::newRow("check") << "check";
    QTest::newRow("compact") << "compact";
}

void TestMaintenance::cancelLeavesTheDatabaseAsItWas()
{
    QFETCH(QString, step);
    TempDatabase db;
    // Some megabytes, with room to compact: every step reports several times before it is done.
    db.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO Users (Name, Email) SELECT hex(randomblob(200)), 'u' || i || '@example.com' "
                           "FROM n"));
    db.Exec(QStringLiteral("DELETE FROM Users WHERE UserID % 2 = 0"));
    const auto bytes = [&] {
        QFile file(db.FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();

    // Cancelled at its first report, from its own thread as the window's Cancel would.
    WorkControl control;
    int reports = 0;
    control.onReport = [&] {
        ++reports;
        control.Cancel();
    };
    DbError error;
    QTemporaryDir copyDir;
    QStringList findings;
    qint64 sizeBefore = 0, sizeAfter = 0;
    bool ran = true;
    if (step == QLatin1String("backup"))
        ran = BackUpDatabase(*gDatabase, copyDir.filePath(QStringLiteral("copy.mdb")), control, &error);
    else if (step == QLatin1String("check"))
        ran = CheckDatabase(*gDatabase, &findings, control, &error);
    else
        ran = CompactDatabase(*gDatabase, &sizeBefore, &sizeAfter, control, &error);
    QVERIFY(!ran);
    QVERIFY2(IsCancelled(error), qPrintable(error.text));
    QCOMPARE(reports, 1);
    // A cancelled backup removes its unfinished copy. For the other two steps nothing is written
    // here.
    QVERIFY(QDir(copyDir.path()).isEmpty());
    // Compared byte for byte, so even a rewrite that kept all the rows would show.
    QVERIFY(bytes() == before);
    QCOMPARE(IntegrityCheck(*gDatabase), QStringList{"ok"});
    QCOMPARE(Count(*gDatabase, QStringLiteral("SELECT COUNT(*) FROM Users")), 10000);
    // Nothing is left open: the next step runs.
    WorkControl next;
    // This run has a control of its own, since the callback of the first one would cancel it at
    // its first report too.
    QVERIFY2(CompactDatabase(*gDatabase, &sizeBefore, &sizeAfter, next, &error), qPrintable(error.text));
    QVERIFY(sizeAfter < sizeBefore);
}

VELMORA_TEST(TestMaintenance)
#include "tst_maintenance.moc"
