/*
 * Drives the window that edits a reseller's file layout against a temporary database, then reads
 * the FileFormatMapping table back with SQL to see what was stored. OpenFor loads and shows the
 * one shared window, Box reaches its numbered edits and Click presses its buttons. The window is a
 * single instance that outlives a test, so each test closes it at its end, while database and
 * prompter are made anew. The cases cover the row made on opening, a row that another connection
 * inserts first, and the texts a save accepts.
 */
#include "app/WindowControls.h"
#include "import/frmMapResellerFile.h"
#include "support/LockWaits.h"
#include "support/OtherUserWritesFirst.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <atomic>
#include <thread>

namespace {

// Compared exactly with what the prompter recorded, so a new wording in the window has to be
// repeated here.
const QString kRefused = QStringLiteral("Please make sure that values contain numbers only and that they are complete");

// The index is also the place of the column in the saved row: box 0 is resellerOrderID, box 9 is
// price, box 25 is fax.
QLineEdit* Box(int index)
{
    return Control<QLineEdit>(&frmMapResellerFile::Instance(), QStringLiteral("Text%1").arg(index).toLatin1());
}

// The window for the reseller as opening shows it, without the modal loop.
frmMapResellerFile& OpenFor(int resellerID)
{
    frmMapResellerFile& window = frmMapResellerFile::Instance();
    // Loading inserts a row of zeros for a reseller that has none, so this call can change the
    // database.
    window.LoadFileFormatMapping(resellerID);
    window.show();
    return window;
}

} // namespace

class TestMapResellerFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openingCreatesTheRowWhichCancelKeeps();
    void rowCreatedMeanwhileByAnotherUserIsShown();
    void saveTakesWholeNumbersOnly_data();
    void saveTakesWholeNumbersOnly();
};

void TestMapResellerFile::openingCreatesTheRowWhichCancelKeeps()
{
    TempDatabase db;
    ScriptedPrompter prompts;
    frmMapResellerFile& window = OpenFor(7);
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM FileFormatMapping WHERE ResellerID=7")), QVariant(1));
    for (int i = 0; i < frmMapResellerFile::kBoxCount; ++i)
        QCOMPARE(Box(i)->text(), QStringLiteral("0"));
    // Typed but not saved: cancelling must drop the 4 yet leave the row that opening made.
    Box(5)->setText(QStringLiteral("4"));
    Click(&window, "CancelButton");

    QVERIFY(!window.isVisible());
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM FileFormatMapping")), QVariant(1));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT productName FROM FileFormatMapping")), QVariant(qint64(0)));
    // An empty column shows as an empty box.
    db.Exec(QStringLiteral("UPDATE FileFormatMapping SET fax = NULL"));
    OpenFor(7);
    QCOMPARE(Box(25)->text(), QString());
    window.close();
}

// Another user opened the same reseller's layout between this window's lookup and its insert, and saved a field.
void TestMapResellerFile::rowCreatedMeanwhileByAnotherUserIsShown()
{
    TempDatabase db;
    ScriptedPrompter prompts;
    const QString insert = QStringLiteral("INSERT INTO FileFormatMapping (ResellerID, productName) VALUES (7, 3)");
    if (TestEngine() == SqlEngine::Sqlite) {
        // The helper gets the start of the window's own insert and the row to put in ahead of it.
        OtherUserWritesFirst other(db.FilePath(), "INSERT INTO FileFormatMapping", insert);
        OpenFor(7);
        QVERIFY2(other.failure.isEmpty(), qPrintable(other.failure));
    } else {
        // The other user's row is not committed when the window looks for it: the window's insert waits for the
        // other's commit.
        DbError error;
        const std::unique_ptr<Database> other = OpenSecondConnection(&error);
        QVERIFY2(other, qPrintable(error.text));
        other->Execute(QStringLiteral("BEGIN"));
        other->Execute(insert);
        std::atomic<bool> opened = false;
        // OpenFor blocks this thread while its insert waits, so the commit has to come from
        // another one. `opened` ends the loop when the window never waits, and lets join return.
        std::thread committer([&] {
            while (!opened && !SomeoneWaitsForALock(*other)) { }
            other->Execute(QStringLiteral("COMMIT"));
        });
        OpenFor(7);
        opened = true;
        committer.join();
    }
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Count(*) FROM FileFormatMapping WHERE ResellerID=7")), QVariant(1));
    // The 3 is the other user's value; a 0 would mean that the window's own row had won.
    QCOMPARE(db.Scalar(QStringLiteral("SELECT productName FROM FileFormatMapping")), QVariant(qint64(3)));
    frmMapResellerFile::Instance().close();
}

void TestMapResellerFile::saveTakesWholeNumbersOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("digits") << "12" << true;
    QTest::newRow("negative, meaning absent") << "-3" << true;
    // The window checks only the form of the number, not whether a line has such a field.
    QTest::newRow("beyond a line's fields, left to the import") << "52" << true;
    QTest::newRow("largest") << "2147483647" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("beyond 32 bits") << "2147483648" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("plus sign") << "+3" << false;
    QTest::newRow("blank around") << " 3" << false;
    QTest::newRow("minus alone") << "-" << false;
    QTest::newRow("statement text") << "1, fax=99" << false;
    // U+0663 is the Arabic-Indic digit three, which QChar::isDigit accepts as a digit.
    QTest::newRow("other script's digit") << QString::fromUtf8("\u0663") << false;
}

void TestMapResellerFile::saveTakesWholeNumbersOnly()
{
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    TempDatabase db;
    ScriptedPrompter prompts;
    frmMapResellerFile& window = OpenFor(2);
    // Each box holds its index plus one, so a stored number tells which box it came from.
    for (int i = 0; i < frmMapResellerFile::kBoxCount; ++i)
        Box(i)->setText(QString::number(i + 1));
    Box(9)->setText(typed);
    Click(&window, "OKButton");

    QCOMPARE(window.isVisible(), !saved);
    QCOMPARE(prompts.Texts(), saved ? QStringList() : QStringList{kRefused});
    // The whole row is written, in the order of the boxes, or nothing of it.
    QCOMPARE(db.Scalar(QStringLiteral("SELECT resellerOrderID FROM FileFormatMapping")),
             QVariant(qint64(saved ? 1 : 0)));
    // Boxes 0 and 25 lie on either side of box 9, so a save that wrote some boxes before meeting
    // the bad one would show here or above. On refusal both keep the 0 from opening.
    QCOMPARE(db.Scalar(QStringLiteral("SELECT fax FROM FileFormatMapping")), QVariant(qint64(saved ? 26 : 0)));
    if (saved)
        QCOMPARE(db.Scalar(QStringLiteral("SELECT price FROM FileFormatMapping")), QVariant(typed.toLongLong()));
    else
        QCOMPARE(Box(9)->text(), typed);
    window.close();
}

VELMORA_TEST_ON_BOTH_ENGINES(TestMapResellerFile)
#include "tst_mapresellerfile.moc"
