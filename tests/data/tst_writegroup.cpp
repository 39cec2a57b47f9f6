// The write group of the long runs on either engine: a statement that fails in a group keeps the writes before it,
// and a commit that fails names every mark of its group. The counts are read through a second connection, which
// sees committed rows only.
#include "data/Database.h"
#include "data/WriteGroup.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

namespace {

int CommittedMarks()
{
    DbError error;
    const std::unique_ptr<Database> second = OpenSecondConnection(&error);
    if (!second)
        qFatal("no second connection: %s", qPrintable(error.text));
    return second->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Marks")).Fields(0).value.toInt();
}

// The claimable rows among `ids` that no one else holds, as another run asks.
QList<int> FreeToClaim(Database& other, const QString& ids)
{
    QList<int> free;
    for (RecordSet rs = other.OpenRecordset(
             QStringLiteral("SELECT ID FROM Claimable WHERE ID IN (%1) ORDER BY ID FOR UPDATE SKIP LOCKED").arg(ids));
         !rs.Eof();
         rs.MoveNext())
        free << rs.Fields(0).value.toInt();
    return free;
}

bool Claim(WriteGroup& group, qint64 id, QList<qint32>* failed, DbError* error)
{
    return group.Lock(QStringLiteral("SELECT ID FROM Claimable WHERE ID = ?1 FOR UPDATE SKIP LOCKED"),
                      {id},
                      qint32(id),
                      failed,
                      error);
}

void Mark(WriteGroup& group, qint64 id, qint32 key, QList<qint32>* failed, DbError* error)
{
    group.Write(QStringLiteral("INSERT INTO Marks (ID) VALUES (?1)"), {id}, key, failed, error);
}

} // namespace

class TestWriteGroup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failedWriteKeepsTheWritesBeforeIt();
    void failedCommitKeepsTheMarksThatCanBeMadeAlone();
    void failureKeepsTheClaimsOfItsGroup();
};

// PostgreSQL drops the whole transaction with a failing statement, and would end the group's COMMIT in a silent
// rollback: the marks before the failure must survive it on both engines.
void TestWriteGroup::failedWriteKeepsTheWritesBeforeIt()
{
    TempDatabase db;
    db.Exec(QStringLiteral("CREATE TABLE Marks (ID INTEGER PRIMARY KEY)"));
    WriteGroup group;
    QList<qint32> failed;
    DbError error;
    Mark(group, 1, 1, &failed, &error);
    Mark(group, 2, 2, &failed, &error);
    Mark(group, 1, 3, &failed, &error);
    QCOMPARE(failed, QList<qint32>{3});
    QVERIFY(error.number != 0);
    // A failing write that marks nothing (a log row) is not named, but kept for the run's report.
    QCOMPARE(group.UnkeyedFailure().number, 0);
    group.Write(QStringLiteral("INSERT INTO Nowhere (ID) VALUES (1)"), {}, 0, &failed, &error);
    Mark(group, 4, 4, &failed, &error);
    QCOMPARE(failed, QList<qint32>{3});
    QVERIFY2(DatabaseErrorText(group.UnkeyedFailure()).contains(QStringLiteral("Nowhere"), Qt::CaseInsensitive),
             qPrintable(DatabaseErrorText(group.UnkeyedFailure())));
    QList<qint32> lost;
    QVERIFY(group.Commit(&lost, &error));
    QVERIFY(lost.isEmpty());
    QCOMPARE(CommittedMarks(), 3);
}

// A mark lost with a failed commit would let a later run send its order's message again.
void TestWriteGroup::failedCommitKeepsTheMarksThatCanBeMadeAlone()
{
    TempDatabase db;
    if (TestEngine() == SqlEngine::Sqlite)
        db.Exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    db.Exec(QStringLiteral("CREATE TABLE Marks (ID INTEGER PRIMARY KEY)"));
    db.Exec(QStringLiteral("CREATE TABLE Keeper (ID INTEGER PRIMARY KEY)"));
    // A deferred foreign key fails the commit, never the statement; on its own it fails its own commit again.
    db.Exec(
        QStringLiteral("CREATE TABLE Kept (KeeperID INTEGER REFERENCES Keeper (ID) DEFERRABLE INITIALLY DEFERRED)"));
    const QString keptNowhere = QStringLiteral("INSERT INTO Kept (KeeperID) VALUES (-1)");
    WriteGroup group;
    QList<qint32> failed, lost;
    DbError error;
    Mark(group, 1, 1, &failed, &error);
    QVERIFY(group.Commit(&lost, &error));
    Mark(group, 2, 2, &failed, &error);
    group.Write(keptNowhere, {}, 0, &failed, &error);
    Mark(group, 3, 3, &failed, &error);
    QVERIFY(failed.isEmpty());
    QVERIFY(group.Commit(&lost, &error));
    QVERIFY(lost.isEmpty());
    QCOMPARE(CommittedMarks(), 3);
    QVERIFY(group.UnkeyedFailure().number != 0);
    // A write that marks an order and fails on its own too is lost, and named.
    Mark(group, 4, 4, &failed, &error);
    group.Write(keptNowhere, {}, 5, &failed, &error);
    QVERIFY(!group.Commit(&lost, &error));
    QCOMPARE(lost, QList<qint32>{5});
    QVERIFY(error.number != 0);
    QCOMPARE(CommittedMarks(), 4);
    // The next write opens a new group.
    Mark(group, 6, 6, &failed, &error);
    QVERIFY(group.Commit(&lost, &error));
    QCOMPARE(CommittedMarks(), 5);
    QVERIFY(failed.isEmpty());
}

// A failure in a group that claimed rows must not let the claims go, not even for a moment: another run could
// claim and send an order whose message this run sent and has not yet marked.
void TestWriteGroup::failureKeepsTheClaimsOfItsGroup()
{
    if (TestEngine() == SqlEngine::Sqlite)
        QSKIP("claims are PostgreSQL's row locks; a run on SQLite takes none");
    TempDatabase db;
    db.Exec(QStringLiteral("CREATE TABLE Marks (ID INTEGER PRIMARY KEY)"));
    db.Exec(QStringLiteral("CREATE TABLE Claimable (ID INTEGER PRIMARY KEY)"));
    db.Exec(QStringLiteral("INSERT INTO Claimable (ID) VALUES (1), (2), (3)"));
    DbError error;
    const std::unique_ptr<Database> other = OpenSecondConnection(&error);
    QVERIFY2(other, qPrintable(error.text));
    WriteGroup group;
    QList<qint32> failed;
    QVERIFY(Claim(group, 1, &failed, &error));
    Mark(group, 1, 1, &failed, &error);
    QVERIFY(Claim(group, 2, &failed, &error));
    Mark(group, 2, 2, &failed, &error);
    // A mark that fails at the server (a key taken), then a claim right after a claim, and claims that fail as they
    // are prepared and as they run.
    Mark(group, 1, 9, &failed, &error);
    QCOMPARE(failed, QList<qint32>{9});
    QCOMPARE(FreeToClaim(*other, QStringLiteral("1, 2, 3")), QList<int>{3});
    QVERIFY(Claim(group, 3, &failed, &error));
    QVERIFY(!group.Lock(QStringLiteral("SELECT ID FROM Nowhere WHERE ID = ?1 FOR UPDATE"), {1}, 1, &failed, &error));
    QVERIFY(error.number != 0);
    error = {};
    QVERIFY(!group.Lock(
        QStringLiteral("SELECT ID FROM Claimable WHERE ID = 1 / (?1 - 1) FOR UPDATE"), {1}, 1, &failed, &error));
    QVERIFY(error.number != 0);
    QCOMPARE(FreeToClaim(*other, QStringLiteral("1, 2, 3")), QList<int>());
    QCOMPARE(CommittedMarks(), 0);
    QList<qint32> lost;
    QVERIFY(group.Commit(&lost, &error));
    QCOMPARE(failed, QList<qint32>{9});
    QVERIFY(lost.isEmpty());
    QCOMPARE(CommittedMarks(), 2);
    QCOMPARE(FreeToClaim(*other, QStringLiteral("1, 2, 3")), (QList<int>{1, 2, 3}));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestWriteGroup)
#include "tst_writegroup.moc"
