// A lookup editor's table on either engine: the columns and their kinds as the engine lists them, and a row
// written, read back, changed and deleted.
#include "catalogue/BoundTable.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

class TestBoundTableEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mailAccountsOnEitherEngine();
};

void TestBoundTableEngines::mailAccountsOnEitherEngine()
{
    TempDatabase db;
    std::unique_ptr<BoundTable> table
        = BoundTable::Open(QStringLiteral("MailAccounts"), QStringLiteral("userPassword"));
    using Kind = BoundTable::Kind;
    QList<Kind> kinds;
    for (int col = 1; col <= table->ColumnCount(); ++col)
        kinds << table->ColumnAt(col).kind;
    QCOMPARE(kinds,
             (QList<Kind>{
                 Kind::Key, Kind::Text, Kind::Text, Kind::Text, Kind::YesNo, Kind::Text, Kind::Password, Kind::Text}));
    QCOMPARE(table->ColumnAt(5).name.toLower(), QStringLiteral("authentication"));

    for (const char* name : {"Shop", "O'Brien | Ünï"})
        table->Edit(2, table->RowCount() + 1, QString::fromUtf8(name));
    table->Edit(5, 2, QStringLiteral("yes"));
    BoundTable::Failure failure;
    QVERIFY2(table->Save(&failure), qPrintable(failure.database.text));
    QCOMPARE(table->Key(1), 1);
    QCOMPARE(table->Key(2), 2);
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM MailAccounts WHERE authentication = Yes")).toInt(), 1);

    table = BoundTable::Open(QStringLiteral("MailAccounts"), QString());
    QCOMPARE(table->Text(2, 2), QStringLiteral("O'Brien | Ünï"));
    table->Edit(2, 1, QStringLiteral("Renamed"));
    QVERIFY(table->Save(&failure));
    DbError error;
    QVERIFY(table->DeleteRow(2, &error));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT name FROM MailAccounts")).toString(), QStringLiteral("Renamed"));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM MailAccounts")).toInt(), 1);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestBoundTableEngines)
#include "tst_boundtableengines.moc"
