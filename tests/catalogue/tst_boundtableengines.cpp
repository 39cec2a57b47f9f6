// A lookup editor's table on either engine: the columns and their kinds as the engine lists them, and a row
// written, read back, changed and deleted.
#include "catalogue/BoundTable.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

// The database is created before BoundTable::Open, which is handed no connection and has to find
// the current one by itself. Columns and rows count from 1, and edits stay in the table until
// Save.
class TestBoundTableEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mailAccountsOnEitherEngine();
    void limitedWholeNumbersAreStoredInTheirOwnForm_data();
    void limitedWholeNumbersAreStoredInTheirOwnForm();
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
    // The kinds follow the order of the columns, so a column added to the schema changes this list
    // and perhaps the positions used below.
    QCOMPARE(kinds,
             (QList<Kind>{Kind::Key,
                          Kind::Text,
                          Kind::Text,
                          Kind::Text,
                          Kind::YesNo,
                          Kind::Text,
                          Kind::Password,
                          Kind::Text,
                          Kind::Whole}));
    QCOMPARE(table->ColumnAt(5).name.toLower(), QStringLiteral("authentication"));

    // A row number one past the last appends: the first name goes to row 1, the second to row 2.
    // The quote, the bar and the letters outside ASCII must come through unchanged.
    for (const char* name : {"Shop", "O'Brien | Ünï"})
        table->Edit(2, table->RowCount() + 1, QString::fromUtf8(name));
    table->Edit(5, 2, QStringLiteral("yes"));
    BoundTable::Failure failure;
    QVERIFY2(table->Save(&failure), qPrintable(failure.database.text));
    // After Save each row knows the key the engine gave it, without being loaded again.
    QCOMPARE(table->Key(1), 1);
    QCOMPARE(table->Key(2), 2);
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM MailAccounts WHERE authentication = Yes")).toInt(), 1);

    // Opened afresh, so the text comes from the database and not from the edits above.
    table = BoundTable::Open(QStringLiteral("MailAccounts"), QString());
    QCOMPARE(table->Text(2, 2), QStringLiteral("O'Brien | Ünï"));
    table->Edit(2, 1, QStringLiteral("Renamed"));
    QVERIFY(table->Save(&failure));
    DbError error;
    // The deletion takes effect at once, with no Save after it; the renamed first row is what
    // remains.
    QVERIFY(table->DeleteRow(2, &error));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT name FROM MailAccounts")).toString(), QStringLiteral("Renamed"));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM MailAccounts")).toInt(), 1);
}

// The parallel connections of a mail account as the editor limits them: a number from 1 to 16, stored as such; an
// empty cell leaves the row to its default.
void TestBoundTableEngines::limitedWholeNumbersAreStoredInTheirOwnForm_data()
{
    QTest::addColumn<QString>("typed");
    // A null string means that Save refuses the value; an empty one that is not null means that
    // NULL is stored.
    QTest::addColumn<QString>("stored");
    QTest::newRow("in range") << "8"
                              << "8";
    QTest::newRow("spaces and a leading zero") << " 016 "
                                               << "16";
    // NULL, which a run reads as the default.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("none") << "0" << QString();
    QTest::newRow("too many") << "17" << QString();
    // The leading 4 must not be taken for the value.
    QTest::newRow("no number") << "4; DROP TABLE Orders" << QString();
}

void TestBoundTableEngines::limitedWholeNumbersAreStoredInTheirOwnForm()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TempDatabase db;
    db.Exec(QStringLiteral("INSERT INTO MailAccounts (name) VALUES ('Sales')"));
    std::unique_ptr<BoundTable> table
        = BoundTable::Open(QStringLiteral("MailAccounts"), QStringLiteral("userPassword"));
    table->LimitWhole(QStringLiteral("parallelconnections"), 1, 16);
    // The column is the last of the table; the name check catches a schema where it is not.
    const int col = table->ColumnCount();
    QCOMPARE(table->ColumnAt(col).name.toLower(), QStringLiteral("parallelconnections"));
    // A valid 5 is stored first, so a refused value can be seen to leave it alone and an empty one
    // to replace it with NULL.
    table->Edit(col, 1, QStringLiteral("5"));
    BoundTable::Failure failure;
    QVERIFY(table->Save(&failure));
    table->Edit(col, 1, typed);
    QCOMPARE(table->Save(&failure), !stored.isNull());
    const QVariant value = db.Scalar(QStringLiteral("SELECT ParallelConnections FROM MailAccounts"));
    if (stored.isNull()) {
        QCOMPARE(failure.col, col);
        QVERIFY2(failure.text.contains(QStringLiteral("of row 1")), qPrintable(failure.text));
        QCOMPARE(value.toInt(), 5);
    } else if (typed.isEmpty()) {
        QVERIFY(value.isNull());
    } else {
        QCOMPARE(value.toString(), stored);
    }
}

VELMORA_TEST_ON_BOTH_ENGINES(TestBoundTableEngines)
#include "tst_boundtableengines.moc"
