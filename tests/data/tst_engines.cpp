#include "data/Database.h"
#include "data/PgDriver.h"
#include "data/Schema.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

Q_DECLARE_METATYPE(SqlEngine)

namespace {

// A database of either engine with one table of every kind of column and two rows, the second all Null.
struct ProbeDatabase
{
    explicit ProbeDatabase(SqlEngine engine)
    {
        ThrowOnDatabaseFailure();
        DbError error;
        if (engine == SqlEngine::Sqlite) {
            const QString path = dir.filePath(QStringLiteral("Velmora.mdb"));
            if (CreateEmptyDatabase(path, &error))
                db = Database::Open(path, &error);
        } else {
            conninfo = CreateScratchPgDatabase();
            db = Database::Connect(conninfo, &error);
        }
        if (!db)
            throw DatabaseFailure(error);
        const QString key = engine == SqlEngine::Sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                                        : QStringLiteral("SERIAL PRIMARY KEY");
        if (!db->ExecuteScript(QStringLiteral("CREATE TABLE Probe (id %1, d DATE, b BOOLEAN, n INTEGER, big BIGINT, "
                                              "x DOUBLE PRECISION, s VARCHAR(50), t TEXT);"
                                              "INSERT INTO Probe (d, b, n, big, x, s, t) VALUES ('2003-02-10', TRUE, "
                                              "-5, 10000000000, 1.5, 'Müller', 'it''s');"
                                              "INSERT INTO Probe (d) VALUES (NULL);")
                                   .arg(key),
                               &error))
            throw DatabaseFailure(error);
    }
    QTemporaryDir dir;
    // PostgreSQL's, for a second connection.
    QString conninfo;
    std::unique_ptr<Database> db;
};

void AddEngines()
{
    QTest::addColumn<SqlEngine>("engine");
    QTest::newRow("SQLite") << SqlEngine::Sqlite;
    QTest::newRow("PostgreSQL") << SqlEngine::Postgres;
}

qint64 Count(Database& db, const QString& sql)
{
    return db.OpenRecordset(sql).Fields(0).value.toLongLong();
}

// More rows than PostgreSQL's cursor fetches in its first two batches: n from 1 to 5000.
constexpr int kManyRows = 5000;
void AddManyRows(Database& db)
{
    db.Execute(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                              "INSERT INTO Probe (n) SELECT i FROM c")
                   .arg(kManyRows));
}

const QString kMany = QStringLiteral("SELECT n FROM Probe WHERE n > 0 ORDER BY n");

// Reads a query's first `rows` rows, or all with -1; the rows read.
int ReadRows(RecordSet& rs, int rows = -1)
{
    int read = 0;
    for (; !rs.Eof() && read != rows; rs.MoveNext())
        ++read;
    return read;
}

} // namespace

// The record set's promises, kept by both engines: the same table of cases runs on each.
class TestEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsAreTypedByTheirColumns_data() { AddEngines(); }
    void fieldsAreTypedByTheirColumns()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        QCOMPARE(probe.db->Engine(), engine);
        RecordSet rs = probe.db->OpenRecordset("SELECT d, b, n, big, x, s, t, Count(*) OVER () AS Total "
                                               "FROM Probe ORDER BY id");
        const QVariantList expected
            = {QDate(2003, 2, 10), true, qint64(-5), qint64(10000000000), 1.5, "Müller", "it's", qint64(2)};
        QCOMPARE(rs.FieldCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(rs.Fields(i).value.metaType(), expected[i].metaType());
            QCOMPARE(rs.Fields(i).value, expected[i]);
        }
        QCOMPARE(rs.Fields("TOTAL").value, QVariant(qint64(2)));
        // PostgreSQL folds a name that is not quoted to lower case.
        QCOMPARE(rs.FieldName(7).toLower(), QString("total"));
        rs.MoveNext();
        QVERIFY(!rs.Eof());
        for (int i = 0; i < 7; ++i)
            QVERIFY2(rs.Fields(i).IsNull(), qPrintable(rs.FieldName(i)));
        rs.MoveNext();
        QVERIFY(rs.Eof());
        QVERIFY(rs.Fields(0).IsNull());
    }

    void emptyResultIsAtItsEndWithItsColumns_data() { AddEngines(); }
    void emptyResultIsAtItsEndWithItsColumns()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        RecordSet rs = probe.db->OpenRecordset("SELECT id, s AS Name FROM Probe WHERE id < 0");
        QVERIFY(rs.Eof());
        QCOMPARE(rs.FieldCount(), 2);
        QCOMPARE(rs.FieldIndex("name"), 1);
    }

    void countsChangesAndGivesTheNewKey_data() { AddEngines(); }
    void countsChangesAndGivesTheNewKey()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        db.Execute("INSERT INTO Probe (s) VALUES ('third')");
        QCOMPARE(db.ChangedRows(), 1);
        QCOMPARE(db.LastInsertRowId(), 3);
        db.Execute("UPDATE Probe SET n = 7 WHERE id >= 2");
        QCOMPARE(db.ChangedRows(), 2);
        // A query leaves the count of the last change.
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe"), 3);
        QCOMPARE(db.ChangedRows(), 2);
        db.Execute("DELETE FROM Probe WHERE id = 99");
        QCOMPARE(db.ChangedRows(), 0);
    }

    void failuresAreReportedWithTheirReason_data() { AddEngines(); }
    void failuresAreReportedWithTheirReason()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        DbError error;
        RecordSet rs;
        QVERIFY(!db.TryOpenRecordset("SELECT * FROM Nowhere", &rs, &error));
        QVERIFY(error.number != 0 && !error.text.isEmpty());
        try {
            db.Execute("INSERT INTO Nowhere VALUES (1)");
            QFAIL("no failure");
        } catch (const DatabaseFailure& failure) {
            QVERIFY2(failure.error.text.contains("Nowhere", Qt::CaseInsensitive), qPrintable(failure.error.text));
            if (engine == SqlEngine::Postgres) {
                QCOMPARE(failure.error.number, PgErrorNumber("42P01"));
                QVERIFY(failure.error.text.endsWith("(SQLSTATE 42P01)"));
            }
        }
        // The connection goes on after a failure.
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe"), 2);
    }

    // The program runs statements while it reads the rows of a query; PostgreSQL takes one statement at a time.
    void statementsRunWhileAQueryIsRead_data() { AddEngines(); }
    void statementsRunWhileAQueryIsRead()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        db.Execute("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 500) "
                   "INSERT INTO Probe (n) SELECT i FROM c");
        qint64 sum = 0, rows = 0;
        RecordSet outer = db.OpenRecordset("SELECT id, n FROM Probe WHERE n > 0 ORDER BY n");
        RecordSet early = db.OpenRecordset("SELECT n FROM Probe WHERE n > 0 ORDER BY n DESC");
        for (; !outer.Eof(); outer.MoveNext()) {
            const qint64 n = outer.Fields("n").value.toLongLong();
            sum += n;
            ++rows;
            db.Execute(QStringLiteral("UPDATE Probe SET big = %1 WHERE id = %2")
                           .arg(n * 2)
                           .arg(outer.Fields(0).value.toLongLong()));
            if (n == 250) {
                QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE big IS NOT NULL"), 251);
                QCOMPARE(early.Fields(0).value, QVariant(qint64(500)));
                early.MoveNext();
                QCOMPARE(early.Fields(0).value, QVariant(qint64(499)));
                early.Close();
            }
        }
        QCOMPARE(rows, 500);
        QCOMPARE(sum, 500 * 501 / 2);
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE big = 2 * n"), 500);
    }

    // A query interrupted by other statements, or left before its end, leaves the connection as it was.
    void aQueryInterruptedOrLeftLeavesTheConnectionAsItWas_data() { AddEngines(); }
    void aQueryInterruptedOrLeftLeavesTheConnectionAsItWas()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        AddManyRows(db);
        RecordSet interrupted = db.OpenRecordset(kMany);
        QCOMPARE(ReadRows(interrupted, 1500), 1500);
        db.Execute("UPDATE Probe SET big = n WHERE n > 0");
        QCOMPARE(db.ChangedRows(), kManyRows);
        // The update stands on its own: a failure after it takes nothing with it.
        DbError error;
        QVERIFY(!db.TryExecute("INSERT INTO Nowhere VALUES (1)", &error));
        QCOMPARE(interrupted.Fields(0).value, QVariant(qint64(1501)));
        QCOMPARE(ReadRows(interrupted), kManyRows - 1500);
        {
            RecordSet left = db.OpenRecordset(kMany);
            QCOMPARE(ReadRows(left, 2500), 2500);
        }
        RecordSet leftAtItsStart = db.OpenRecordset(kMany);
        QCOMPARE(db.Transaction(), TransactionState::None);
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE big = n"), kManyRows);
        RecordSet all = db.OpenRecordset(kMany);
        QCOMPARE(ReadRows(all), kManyRows);
        QCOMPARE(db.Transaction(), TransactionState::None);
    }

    // A query in a transaction the caller opened leaves it open, whether it is read to its end, interrupted
    // or left.
    void aQueryInTheCallersTransactionLeavesItOpen_data() { AddEngines(); }
    void aQueryInTheCallersTransactionLeavesItOpen()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        AddManyRows(db);
        db.Execute("BEGIN");
        db.Execute("INSERT INTO Probe (s) VALUES ('mine')");
        RecordSet interrupted = db.OpenRecordset(kMany);
        QCOMPARE(ReadRows(interrupted, 1500), 1500);
        QCOMPARE(db.Transaction(), TransactionState::Open);
        QCOMPARE(ReadRows(interrupted), kManyRows - 1500);
        RecordSet whole = db.OpenRecordset(kMany);
        QCOMPARE(ReadRows(whole), kManyRows);
        {
            RecordSet left = db.OpenRecordset(kMany);
            QCOMPARE(ReadRows(left, 2500), 2500);
        }
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE s = 'mine'"), 1);
        QCOMPARE(db.Transaction(), TransactionState::Open);
        db.Execute("ROLLBACK");
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE s = 'mine'"), 0);
    }

    // Statements that are not queries give their rows, and their changes are counted.
    void statementsThatAreNotQueriesGiveTheirRows_data() { AddEngines(); }
    void statementsThatAreNotQueriesGiveTheirRows()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        RecordSet updated = db.OpenRecordset("UPDATE Probe SET n = 8 WHERE id = 1 RETURNING id, n");
        QCOMPARE(updated.Fields("n").value, QVariant(qint64(8)));
        updated.MoveNext();
        QVERIFY(updated.Eof());
        RecordSet values = db.OpenRecordset("VALUES (1), (2)");
        QCOMPARE(ReadRows(values), 2);
        RecordSet deleted = db.OpenRecordset("DELETE FROM Probe WHERE id = 2");
        QVERIFY(deleted.Eof());
        QCOMPARE(db.ChangedRows(), 1);
        db.Execute("BEGIN");
        RecordSet inserted = db.OpenRecordset("INSERT INTO Probe (n) VALUES (9) RETURNING n");
        QCOMPARE(inserted.Fields(0).value, QVariant(qint64(9)));
        QCOMPARE(db.Transaction(), TransactionState::Open);
        db.Execute("ROLLBACK");
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE n IN (8, 9)"), 1);
    }

    // A failure among a query's rows comes out where the rows stop, and the connection goes on; in the
    // caller's transaction it fails that transaction, as any failing statement does.
    void aFailureAmongTheRowsStopsThemAndTheConnectionGoesOn_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("on its own") << false;
        QTest::newRow("in the caller's transaction") << true;
    }
    void aFailureAmongTheRowsStopsThemAndTheConnectionGoesOn()
    {
        QFETCH(bool, inTransaction);
        ProbeDatabase probe(SqlEngine::Postgres);
        Database& db = *probe.db;
        if (inTransaction)
            db.Execute("BEGIN");
        RecordSet rs = db.OpenRecordset(QStringLiteral("SELECT i, CAST(CASE WHEN i = 2500 THEN 'x' ELSE '1' END AS "
                                                       "INTEGER) AS v FROM generate_series(1, %1) AS i")
                                            .arg(kManyRows));
        int read = 0;
        try {
            for (; !rs.Eof(); rs.MoveNext())
                ++read;
            QFAIL("no failure");
        } catch (const DatabaseFailure& failure) {
            QCOMPARE(failure.error.number, PgErrorNumber("22P02"));
        }
        QVERIFY2(read > 0 && read < 2500, qPrintable(QString::number(read)));
        QVERIFY(rs.Eof());
        QCOMPARE(db.Transaction(), inTransaction ? TransactionState::Failed : TransactionState::None);
        if (inTransaction)
            db.Execute("ROLLBACK");
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe"), 2);
        QCOMPARE(db.Transaction(), TransactionState::None);
    }

    // A query that locks its rows, outside a transaction, has let them go by the time its rows end or it is left,
    // as a statement does: another connection can take them at once.
    void aQueryHoldsItsLocksNoLongerThanItsRows_data()
    {
        QTest::addColumn<int>("rowsRead");
        QTest::newRow("read to its end") << -1;
        QTest::newRow("left after some of its rows") << 10;
    }
    void aQueryHoldsItsLocksNoLongerThanItsRows()
    {
        QFETCH(int, rowsRead);
        ProbeDatabase probe(SqlEngine::Postgres);
        Database& db = *probe.db;
        AddManyRows(db);
        DbError error;
        const std::unique_ptr<Database> other = Database::Connect(probe.conninfo, &error);
        QVERIFY2(other, qPrintable(error.text));
        for (int run = 0; run < 20; ++run) {
            {
                RecordSet locking = db.OpenRecordset(kMany + QStringLiteral(" FOR UPDATE"));
                ReadRows(locking, rowsRead);
            }
            RecordSet taken;
            QVERIFY2(other->TryOpenRecordset(kMany + QStringLiteral(" FOR UPDATE NOWAIT"), &taken, &error),
                     qPrintable(error.text));
            QCOMPARE(ReadRows(taken), kManyRows);
        }
    }

    // A failed statement in a transaction never lets the transaction's end pass as a success that lost changes.
    void commitAfterAFailedStatementSaysWhatItSaved_data() { AddEngines(); }
    void commitAfterAFailedStatementSaysWhatItSaved()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        DbError error;
        QVERIFY(db.TryExecute("BEGIN", &error));
        QVERIFY(db.TryExecute("INSERT INTO Probe (s) VALUES ('kept?')", &error));
        QVERIFY(!db.TryExecute("INSERT INTO Nowhere VALUES (1)", &error));
        error = {};
        const bool committed = db.TryExecute("COMMIT", &error);
        const qint64 kept = Count(db, "SELECT Count(*) FROM Probe WHERE s = 'kept?'");
        // SQLite commits what succeeded; PostgreSQL rolled everything back and must say so.
        QCOMPARE(committed, kept == 1);
        QCOMPARE(kept, engine == SqlEngine::Sqlite ? 1 : 0);
        QCOMPARE(error.number != 0, !committed);
        // A rollback asked for is no failure, and the connection goes on.
        QVERIFY(db.TryExecute("BEGIN", &error));
        QVERIFY(!db.TryExecute("INSERT INTO Nowhere VALUES (1)", &error));
        QVERIFY(db.TryExecute("ROLLBACK", &error));
        db.Execute("INSERT INTO Probe (s) VALUES ('after')");
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe WHERE s = 'after'"), 1);
    }

    // A query started ahead gives its rows after the statements that came between, also when it failed; one
    // left unopened lets its connection go on. Inside a transaction it sees what the transaction changed.
    void aQueryStartedAheadIsReadAfterOtherStatements_data() { AddEngines(); }
    void aQueryStartedAheadIsReadAfterOtherStatements()
    {
        QFETCH(SqlEngine, engine);
        ProbeDatabase probe(engine);
        Database& db = *probe.db;
        AddManyRows(db);
        PendingRecordset many = db.StartRecordset(kMany);
        PendingRecordset failing = db.StartRecordset("SELECT * FROM Nowhere");
        {
            PendingRecordset left = db.StartRecordset(kMany);
        }
        QCOMPARE(Count(db, "SELECT Count(*) FROM Probe"), kManyRows + 2);
        RecordSet rows = many.Open();
        qint64 expected = 1;
        for (; !rows.Eof() && rows.Fields(0).value == QVariant(expected); rows.MoveNext())
            ++expected;
        QCOMPARE(expected, kManyRows + 1);
        DbError direct;
        RecordSet none;
        QVERIFY(!db.TryOpenRecordset("SELECT * FROM Nowhere", &none, &direct));
        try {
            failing.Open();
            QFAIL("no failure");
        } catch (const DatabaseFailure& failure) {
            QCOMPARE(failure.error.number, direct.number);
        }
        QCOMPARE(db.Transaction(), TransactionState::None);

        db.Execute("BEGIN");
        db.Execute("INSERT INTO Probe (s) VALUES ('mine')");
        PendingRecordset mine = db.StartRecordset("SELECT Count(*) FROM Probe WHERE s = 'mine'");
        QCOMPARE(mine.Open().Fields(0).value.toLongLong(), 1);
        QCOMPARE(db.Transaction(), TransactionState::Open);
        db.Execute("ROLLBACK");
    }

    // On PostgreSQL outside a transaction a query started ahead runs on a connection of its own, which holds
    // no transaction after one left unopened; when that connection is lost its queries run on the first.
    void aQueryStartedAheadRunsOnAConnectionOfItsOwn()
    {
        const QString conninfo = CreateScratchPgDatabase();
        DbError error;
        const std::unique_ptr<Database> db = Database::Connect(conninfo, &error);
        QVERIFY2(db, qPrintable(error.text));
        const QString pid = QStringLiteral("SELECT pg_backend_pid()");
        const qint64 first = Count(*db, pid);
        const qint64 own = db->StartRecordset(pid).Open().Fields(0).value.toLongLong();
        QVERIFY(own != first);
        db->Execute("CREATE TABLE Probe (n INTEGER)");
        AddManyRows(*db);
        {
            PendingRecordset left = db->StartRecordset(kMany);
        }
        QCOMPARE(
            Count(*db,
                  QStringLiteral("SELECT Count(*) FROM pg_stat_activity WHERE pid = %1 AND state = 'idle'").arg(own)),
            1);
        db->Execute("BEGIN");
        QCOMPARE(db->StartRecordset(pid).Open().Fields(0).value.toLongLong(), first);
        db->Execute("COMMIT");

        QCOMPARE(Count(*db, QStringLiteral("SELECT Count(*) WHERE pg_terminate_backend(%1, 5000)").arg(own)), 1);
        RecordSet rows = db->StartRecordset(kMany).Open();
        QCOMPARE(ReadRows(rows), kManyRows);
        QCOMPARE(db->StartRecordset(pid).Open().Fields(0).value.toLongLong(), first);
    }

    void recordSetOutlivesItsDatabase_data() { AddEngines(); }
    void recordSetOutlivesItsDatabase()
    {
        QFETCH(SqlEngine, engine);
        auto probe = std::make_unique<ProbeDatabase>(engine);
        RecordSet rs = probe->db->OpenRecordset("SELECT s FROM Probe ORDER BY id");
        probe->db.reset();
        QCOMPARE(rs.Fields(0).value, QVariant("Müller"));
        rs.MoveNext();
        QVERIFY(!rs.Eof());
        rs.MoveNext();
        QVERIFY(rs.Eof());
    }

    // A server restarted or stopped under the program: every statement from then on says what happened.
    void aLostServerConnectionIsNamedAsSuch()
    {
        const QString conninfo = CreateScratchPgDatabase();
        DbError error;
        const std::unique_ptr<Database> db = Database::Connect(conninfo, &error);
        const std::unique_ptr<Database> admin = Database::Connect(conninfo, &error);
        QVERIFY2(db && admin, qPrintable(error.text));
        const qint64 session = Count(*db, "SELECT pg_backend_pid()");
        QCOMPARE(Count(*admin, QStringLiteral("SELECT Count(*) WHERE pg_terminate_backend(%1)").arg(session)), 1);
        const QString lost = QStringLiteral("The connection to the database server was lost: ");
        RecordSet rs;
        QVERIFY(!db->TryOpenRecordset("SELECT 1", &rs, &error));
        QVERIFY2(error.text.startsWith(lost), qPrintable(error.text));
        QVERIFY(!db->TryOpenRecordset("SELECT 1", &rs, &error));
        QVERIFY2(error.text.startsWith(lost), qPrintable(error.text));
        QVERIFY(!db->TryExecute("SET DateStyle = ISO", &error));
        QVERIFY2(error.text.startsWith(lost), qPrintable(error.text));
    }
};

VELMORA_TEST(TestEngines)
#include "tst_engines.moc"
