/*
 * Exercises statements prepared once and run repeatedly with new values, and batches that send
 * several runs together. The single-statement tests go through both engines by data rows, while
 * the batch tests open PostgreSQL themselves, because SQLite offers no batch. A test opens its
 * TempDatabase first, since Prepare and Batch work on gDatabase. Values are bound to a statement,
 * Add takes them into the batch as one run, and Run sends the runs, whose rows are then read by
 * the index that Add returned.
 */
#include "data/PgDriver.h"
#include "data/PreparedStatement.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

// Lets Qt Test carry these enums as typed data columns through addColumn and QFETCH.
Q_DECLARE_METATYPE(SqlEngine)
Q_DECLARE_METATYPE(TransactionState)

namespace {

// Throws when preparing fails, so a test can use the result without checking it. The test of
// failing statements calls gDatabase->Prepare directly instead.
std::unique_ptr<PreparedStatement> Prepare(const QString& sql)
{
    DbError error;
    std::unique_ptr<PreparedStatement> statement = gDatabase->Prepare(sql, &error);
    if (!statement)
        throw DatabaseFailure(error);
    return statement;
}

// Takes its batch from gDatabase when it is constructed, so the database must be open by then. The
// value -1 in failed means that no run has failed; otherwise Run puts the index of the failing run
// there.
struct Batch
{
    std::unique_ptr<StatementBatch> runs = gDatabase->NewBatch();
    DbError error;
    int failed = -1;
    bool Run() { return runs->Run(&error, &failed); }
};

} // namespace

// A statement prepared once and run with new values behaves the same on both engines.
class TestPreparedStatement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void engines_data()
    {
        QTest::addColumn<SqlEngine>("engine");
        QTest::newRow("SQLite") << SqlEngine::Sqlite;
        QTest::newRow("PostgreSQL") << SqlEngine::Postgres;
    }

    void runsWithNewValuesEachTime_data() { engines_data(); }
    void runsWithNewValuesEachTime()
    {
        QFETCH(SqlEngine, engine);
        TempDatabase db(engine);
        const auto insert = Prepare("INSERT INTO Products (ProductName, EmailAccount, Price, Subject) "
                                    "VALUES (?1, ?2, ?3, ?4) RETURNING ProductID");
        const auto lookup = Prepare("SELECT ProductID FROM Products WHERE ProductName = ?1");
        DbError error;
        qint64 first = 0, second = 0, found = 0;
        // Parameters count from 1, matching ?1 in the SQL. Parameter 4 is left unbound on purpose
        // for this first run.
        insert->BindText(1, QStringLiteral("it's | Müller \\"));
        insert->BindInteger(2, 7);
        insert->BindReal(3, 19.95);
        QVERIFY2(insert->Key(0, &first, &error), qPrintable(error.text));
        // As it ran: texts quoted with their apostrophes doubled, an unbound value Null.
        QVERIFY2(insert->Expanded().endsWith("VALUES ('it''s | Müller \\', 7, 19.95, NULL) RETURNING ProductID"),
                 qPrintable(insert->Expanded()));
        // Parameter 2 is not bound again and keeps its 7 from the first run, which the count below
        // relies on. A null QString is bound as an empty text, not as Null.
        insert->BindText(1, QString());
        insert->BindReal(3, 0.1 + 0.2);
        insert->BindText(4, QStringLiteral("s"));
        QVERIFY(insert->Key(0, &second, &error));
        QVERIFY(first > 0 && second > first);
        // An empty text is not Null; a real comes back as the same number.
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM Products WHERE ProductName = '' AND Subject = 's' AND "
                           "EmailAccount = 7")
                     .toInt(),
                 1);
        QCOMPARE(db.Scalar(QStringLiteral("SELECT Price FROM Products WHERE ProductID = %1").arg(second)).toDouble(),
                 0.1 + 0.2);
        // Found in any letter case; no row gives the caller's `none`.
        lookup->BindText(1, QStringLiteral("IT'S | MÜLLER \\"));
        QVERIFY(lookup->Key(-1, &found, &error));
        QCOMPARE(found, first);
        lookup->BindText(1, QStringLiteral("nothing"));
        // Finding no row is still success: Key returns true and hands out the -1 passed as its
        // first argument.
        QVERIFY(lookup->Key(-1, &found, &error));
        QCOMPARE(found, qint64(-1));
    }

    void failuresAreReportedAndTheStatementRunsAgain_data() { engines_data(); }
    void failuresAreReportedAndTheStatementRunsAgain()
    {
        QFETCH(SqlEngine, engine);
        TempDatabase db(engine);
        DbError error;
        QVERIFY(!gDatabase->Prepare("SELECT Missing FROM Nowhere", &error));
        // Letter case is ignored because PostgreSQL folds an unquoted name to lower case and
        // reports it as nowhere.
        QVERIFY2(error.number != 0 && error.text.contains("Nowhere", Qt::CaseInsensitive), qPrintable(error.text));

        const auto insert = Prepare("INSERT INTO Preferences (fieldName, fieldValue) VALUES (?1, ?2)");
        insert->BindText(1, QStringLiteral("key"));
        QVERIFY2(insert->Run(&error), qPrintable(error.text));
        // fieldName is unique.
        error = {};
        // Nothing was bound in between, so this run repeats the text "key" and breaks the unique
        // index.
        QVERIFY(!insert->Run(&error));
        QVERIFY(error.number != 0);
        // There is no parameter 0. The bad bind reports nothing itself; the next Run fails in its
        // place. Once that is reported, a valid bind makes the statement usable again.
        insert->BindText(0, QStringLiteral("no such parameter"));
        error = {};
        QVERIFY(!insert->Run(&error));
        QVERIFY(error.number != 0);
        insert->BindText(1, QStringLiteral("other"));
        QVERIFY(insert->Run(&error));
        QCOMPARE(
            db.Scalar("SELECT COUNT(*) FROM Preferences WHERE fieldName IN ('key', 'other') AND fieldValue IS NULL")
                .toInt(),
            2);
    }

    // Runs sent together are answered in their order, each with its own rows.
    void batchAnswersEachRunInOrder()
    {
        TempDatabase db(SqlEngine::Postgres);
        const auto begin = Prepare("BEGIN");
        const auto insert = Prepare("INSERT INTO Products (ProductName) VALUES (?1) RETURNING ProductID");
        const auto count = Prepare("SELECT COUNT(*) FROM Products WHERE ProductName <> ?1");
        const auto commit = Prepare("COMMIT");
        Batch batch;
        batch.runs->Add(*begin);
        QList<int> inserts;
        for (const char* name : {"it's", "Müller", "b|c"}) {
            insert->BindText(1, QString::fromUtf8(name));
            // Add takes the text as it is bound now, so the same statement can be bound anew for
            // the next run without changing this one.
            inserts << batch.runs->Add(*insert);
        }
        // An empty text differs from the three names, so the count is 3. Bound as Null, the
        // comparison would match nothing and give 0.
        count->BindText(1, QString());
        const int counted = batch.runs->Add(*count);
        batch.runs->Add(*commit);
        QVERIFY2(batch.Run(), qPrintable(batch.error.text));
        // BEGIN, three inserts, the count and COMMIT make six runs.
        QCOMPARE(batch.runs->Size(), 6);
        qint64 previous = 0;
        for (const int run : inserts) {
            QCOMPARE(batch.runs->Rows(run), 1);
            const qint64 key = batch.runs->Integer(run, 0, 0, 0);
            QVERIFY(key > previous);
            previous = key;
        }
        // The arguments are run, row, column and the value for a missing cell. The result has one
        // row and one column, so row 1 and column 1 both give -1.
        QCOMPARE(batch.runs->Integer(counted, 0, 0, -1), 3);
        QCOMPARE(batch.runs->Integer(counted, 1, 0, -1), -1);
        QCOMPARE(batch.runs->Integer(counted, 0, 1, -1), -1);
        // The number belongs to a single run: three inserts of one row each do not add up to 3.
        QCOMPARE(gDatabase->ChangedRows(), 1);
        QCOMPARE(gDatabase->Transaction(), TransactionState::None);
        QCOMPARE(
            db.Scalar(QStringLiteral("SELECT ProductName FROM Products WHERE ProductID = %1").arg(previous)).toString(),
            QStringLiteral("b|c"));
        // Emptied, the batch takes new runs; the connection takes single statements again.
        batch.runs->Clear();
        // Run numbers start from 0 again after Clear. MÜLLER equals the stored Müller regardless
        // of letter case, which leaves two of the three names to count.
        count->BindText(1, QStringLiteral("MÜLLER"));
        batch.runs->Add(*count);
        QVERIFY2(batch.Run(), qPrintable(batch.error.text));
        QCOMPARE(batch.runs->Integer(0, 0, 0, -1), 2);
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM Products").toInt(), 3);
    }

    void batchStopsAtTheFirstFailingRun_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("state");
        QTest::addColumn<TransactionState>("transaction");
        // SQLSTATE 23505 is a unique violation. The server itself meets it, so the open
        // transaction becomes a failed one.
        QTest::newRow("the server refuses the run") << "key"
                                                    << "23505" << TransactionState::Failed;
        // PostgreSQL text cannot hold a zero character, so this run is turned down before the
        // server sees it and the transaction stays open.
        QTest::newRow("a value cannot be sent") << QStringLiteral("a") + QChar(0) << "22P05" << TransactionState::Open;
    }
    void batchStopsAtTheFirstFailingRun()
    {
        QFETCH(QString, value);
        QFETCH(QString, state);
        QFETCH(TransactionState, transaction);
        TempDatabase db(SqlEngine::Postgres);
        db.Exec("INSERT INTO Preferences (fieldName) VALUES ('key')");
        const auto begin = Prepare("BEGIN");
        // The constant 7 makes a run's answer recognisable without knowing a generated key.
        const auto insert = Prepare("INSERT INTO Preferences (fieldName) VALUES (?1) RETURNING 7");
        const auto commit = Prepare("COMMIT");
        Batch batch;
        batch.runs->Add(*begin);
        insert->BindText(1, QStringLiteral("first"));
        const int first = batch.runs->Add(*insert);
        insert->BindText(1, value);
        const int failing = batch.runs->Add(*insert);
        insert->BindText(1, QStringLiteral("after"));
        const int after = batch.runs->Add(*insert);
        batch.runs->Add(*commit);
        QVERIFY(!batch.Run());
        QCOMPARE(batch.failed, failing);
        QVERIFY2(batch.error.text.endsWith("(SQLSTATE " + state + ")"), qPrintable(batch.error.text));
        QCOMPARE(batch.error.number, PgErrorNumber(qPrintable(state)));
        // The run before the failure keeps its rows, while the one after it has none, because the
        // batch stops there.
        QCOMPARE(batch.runs->Integer(first, 0, 0, 0), 7);
        QCOMPARE(batch.runs->Rows(after), 0);
        QCOMPARE(gDatabase->Transaction(), transaction);
        // A failed transaction refuses queries until it is rolled back, so the count is possible
        // in the open case alone. It gives 1: "first" was inserted and "after" was not.
        if (transaction == TransactionState::Open)
            QCOMPARE(db.Scalar("SELECT COUNT(*) FROM Preferences WHERE fieldName IN ('first', 'after')").toInt(), 1);
        db.Exec("ROLLBACK");
        // What remains is the row "key", inserted before the transaction began.
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM Preferences").toInt(), 1);
    }

    // The server ends a failed transaction with a rollback also when told to commit.
    void batchCommitThatRolledBackFails()
    {
        TempDatabase db(SqlEngine::Postgres);
        const auto commit = Prepare("COMMIT");
        db.Exec("BEGIN");
        db.Exec("INSERT INTO Preferences (fieldName) VALUES ('lost')");
        DbError error;
        // An error inside a transaction puts it into the failed state, which the COMMIT below then
        // meets.
        QVERIFY(!gDatabase->TryExecute("SELECT Missing FROM Nowhere", &error));
        Batch batch;
        batch.runs->Add(*commit);
        QVERIFY(!batch.Run());
        QCOMPARE(batch.failed, 0);
        // The server answers such a COMMIT with a rollback rather than an error, so the batch has
        // to report the failure itself, under SQLSTATE 40000. Without it the caller would believe
        // the row was stored.
        QCOMPARE(batch.error.number, PgErrorNumber("40000"));
        QCOMPARE(gDatabase->Transaction(), TransactionState::None);
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM Preferences").toInt(), 0);
    }

    void noBatchOnSqlite()
    {
        TempDatabase db(SqlEngine::Sqlite);
        QVERIFY(!gDatabase->NewBatch());
    }
};

VELMORA_TEST(TestPreparedStatement)
#include "tst_preparedstatement.moc"
