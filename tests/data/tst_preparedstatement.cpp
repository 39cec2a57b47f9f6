#include "data/PreparedStatement.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

Q_DECLARE_METATYPE(SqlEngine)

namespace {

std::unique_ptr<PreparedStatement> Prepare(const QString& sql)
{
    DbError error;
    std::unique_ptr<PreparedStatement> statement = gDatabase->Prepare(sql, &error);
    if (!statement)
        throw DatabaseFailure(error);
    return statement;
}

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
        insert->BindText(1, QStringLiteral("it's | Müller \\"));
        insert->BindInteger(2, 7);
        insert->BindReal(3, 19.95);
        QVERIFY2(insert->Key(0, &first, &error), qPrintable(error.text));
        // As it ran: texts quoted with their apostrophes doubled, an unbound value Null.
        QVERIFY2(insert->Expanded().endsWith("VALUES ('it''s | Müller \\', 7, 19.95, NULL) RETURNING ProductID"),
                 qPrintable(insert->Expanded()));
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
        QVERIFY2(error.number != 0 && error.text.contains("Nowhere", Qt::CaseInsensitive), qPrintable(error.text));

        const auto insert = Prepare("INSERT INTO Preferences (fieldName, fieldValue) VALUES (?1, ?2)");
        insert->BindText(1, QStringLiteral("key"));
        QVERIFY2(insert->Run(&error), qPrintable(error.text));
        // fieldName is unique.
        error = {};
        QVERIFY(!insert->Run(&error));
        QVERIFY(error.number != 0);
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
};

VELMORA_TEST(TestPreparedStatement)
#include "tst_preparedstatement.moc"
