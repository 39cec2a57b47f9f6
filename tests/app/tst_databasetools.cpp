/*
 * Runs the backup and the check-and-compact tools from the main window's actions, with a prompter
 * that hands out queued file names and records the messages shown. The three tests that do the
 * work skip on PostgreSQL. The last runs on either engine: it compares what the window offers with
 * the kind of database open, and on a server calls the two functions directly to see them refuse.
 * Rows are added through the fixture, and Trigger finds an action by its object name.
 */
#include "OrdersFixture.h"

#include "data/Maintenance.h"
#include "support/BrokenIndex.h"
#include "support/TestMain.h"

#include <QAction>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// The action must exist under that object name, since the result of the search is used at once.
void Trigger(const frmMain& window, const char* item)
{
    window.findChild<QAction*>(QLatin1String(item))->trigger();
}

} // namespace

class TestDatabaseTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void backUpFromTheToolsMenu();
    void checkAndCompactReportsSizes();
    void failingCheckSaysSo();
    void offeredForADatabaseFileOnly();
};

void TestDatabaseTools::backUpFromTheToolsMenu()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("Backup and compact are SQLite's, of its file; a server has its own tools");
    OrdersFixture data;
    data.AddUser(QStringLiteral("Seán O'Brien"), QStringLiteral("sean@example.ie"));
    auto window = data.Open();

    // No file name is queued yet, so a title is recorded but no message may follow.
    Trigger(*window, "backUpDatabaseItem"); // the dialog is cancelled
    QCOMPARE(data.prompter.fileDialogTitles, QStringList{"Back Up Database"});
    QVERIFY(data.prompter.shown.isEmpty());

    QTemporaryDir dir;
    // Space, apostrophe, umlaut and bar are in the name because a path put into SQL text unquoted,
    // or through the encoding of stored text, would come out changed.
    const QString copyPath = dir.filePath(QStringLiteral("Sicherung d'Müller | 1.mdb"));
    data.prompter.fileNames.enqueue(copyPath);
    Trigger(*window, "backUpDatabaseItem");
    QCOMPARE(data.prompter.Texts(), QStringList{"The database was backed up to " + copyPath});
    DbError error;
    // The message alone proves little, so the copy is opened as a database of its own and the user
    // read from it.
    auto copy = Database::Open(copyPath, &error);
    QVERIFY2(copy, qPrintable(error.text));
    QCOMPARE(copy->OpenRecordset(QStringLiteral("SELECT Email FROM Users")).Fields(0).value.toString(),
             QStringLiteral("sean@example.ie"));

    // The folder "missing" is never made, so the copy can't be written. The success message is
    // still in the list, hence last().
    data.prompter.fileNames.enqueue(dir.filePath(QStringLiteral("missing/copy.mdb")));
    Trigger(*window, "backUpDatabaseItem");
    QVERIFY(data.prompter.shown.last().text.startsWith(QStringLiteral("The database could not be backed up to ")));
}

void TestDatabaseTools::checkAndCompactReportsSizes()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("Backup and compact are SQLite's, of its file; a server has its own tools");
    OrdersFixture data;
    auto window = data.Open();
    // One transaction spares a commit for each of the 2000 inserts. Deleting the rows then leaves
    // free pages in the file for compacting to give back.
    data.db.Exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 2000; ++i)
        data.AddUser(QStringLiteral("User %1").arg(i), QStringLiteral("user%1@example.com").arg(i));
    data.db.Exec(QStringLiteral("COMMIT"));
    data.db.Exec(QStringLiteral("DELETE FROM Users"));

    Trigger(*window, "checkCompactDatabaseItem");
    QCOMPARE(data.prompter.shown.size(), 1);
    const QRegularExpression report(
        QStringLiteral("^The database check found no problems.\nThe database was compacted from ([\\d,]+) KB to "
                       "([\\d,]+) KB.$"));
    // The sizes may hold thousands separators, and toInt() gives 0 for text such as "1,234", so
    // the commas go before the numbers are compared.
    const QRegularExpressionMatch match = report.match(data.prompter.shown[0].text);
    QVERIFY2(match.hasMatch(), qPrintable(data.prompter.shown[0].text));
    QVERIFY(match.captured(2).remove(QLatin1Char(',')).toInt() < match.captured(1).remove(QLatin1Char(',')).toInt());
}

void TestDatabaseTools::failingCheckSaysSo()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("Backup and compact are SQLite's, of its file; a server has its own tools");
    OrdersFixture data;
    auto window = data.Open();
    WriteUsersUnderAForeignCollation(data.db.FilePath());
    Trigger(*window, "checkCompactDatabaseItem");
    QCOMPARE(data.prompter.shown.size(), 1);
    const QString text = data.prompter.shown[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The database check found problems, so the database was not compacted.")),
             qPrintable(text));
    // The message must name the index concerned, not just say that something is wrong.
    QVERIFY2(text.contains(QStringLiteral("Users_Name")), qPrintable(text));
}

// A PostgreSQL server is backed up and compacted with its own tools: the items say so and do nothing. The import
// works on either engine.
void TestDatabaseTools::offeredForADatabaseFileOnly()
{
    const bool onServer = TestEngine() == SqlEngine::Postgres;
    OrdersFixture data;
    data.AddUser(QStringLiteral("Seán O'Brien"), QStringLiteral("sean@example.ie"));
    auto window = data.Open();
    for (const char* name : {"backUpDatabaseItem", "checkCompactDatabaseItem"}) {
        const QAction* item = window->findChild<QAction*>(QLatin1String(name));
        QCOMPARE(item->isEnabled(), !onServer);
        QCOMPARE(item->toolTip().contains(QStringLiteral("PostgreSQL server")), onServer);
    }
    QVERIFY(window->findChild<QAction*>(QStringLiteral("importFileItem"))->isEnabled());
    QVERIFY(window->findChild<QToolButton*>(QStringLiteral("ImportFile"))->isEnabled());
    QCOMPARE(IsDatabaseFile(*gDatabase, data.db.FilePath()), !onServer);
    if (!onServer)
        return;
    DbError error;
    CheckAndCompactResult result;
    WorkControl control;
    // Called past the disabled action, the function must still refuse by itself, with the text
    // meant for servers.
    QVERIFY(!CheckAndCompactDatabase(*gDatabase, &result, control, &error));
    QCOMPARE(error.text, QString::fromLatin1(kServerDatabaseTools));
    QVERIFY(!BackUpDatabase(*gDatabase, data.db.Dir() + QStringLiteral("/copy.mdb"), control, &error));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestDatabaseTools)
#include "tst_databasetools.moc"
