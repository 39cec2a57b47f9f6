/*
 * Runs imports of small files through ImportFixture, then checks the history record each import
 * leaves and what undoing it does to the Users and Orders tables. A test writes lines with LineOf,
 * imports them, reads the newest record from ListImportRuns, looks at the counts of PlanUndoImport
 * and then calls UndoImport or DoUndoImport. The fixture and the global gDatabase are two ways to
 * the same data, and the fixture's prompter supplies the answers UndoImport asks for, so answers
 * must be queued before the call. Whole-table snapshots taken before and after show whether rows
 * were restored exactly or left untouched.
 */
#include "ImportFixture.h"
#include "app/WindowControls.h"
#include "common/Grid.h"
#include "data/Schema.h"
#include "import/ImportHistory.h"
#include "import/frmImportHistory.h"
#include "support/TestMain.h"

namespace {

// Starts from the fixture's complete set of values and replaces four fields, so a test names only
// what matters to it. The arguments are read as Latin-1, so non-ASCII text passed as UTF-8 would
// be garbled.
QString LineOf(const char* order, const char* name, const char* email, const char* product = "Zeta Notes")
{
    QStringList values = ImportFixture::Values();
    values[kResellerOrderID] = QLatin1String(order);
    values[kUserName] = QLatin1String(name);
    values[kEmail] = QLatin1String(email);
    values[kProductName] = QLatin1String(product);
    return ImportFixture::Line(values);
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every run gets a
// fixture of its own and tests may count rows from a known start.
class TestImportHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    void cleanup() { m_fx.reset(); }

    void undoRemovesWhatTheRunInserted();
    void undoPutsBackTheEarlierValues();
    void refusedAfterARowWasChanged_data();
    void refusedAfterARowWasChanged();
    void undoneRunCannotBeUndoneAgain();
    void emailedOrdersAreLeftWhenAsked();
    void runsThatWroteNothingLeaveNoRecord_data();
    void runsThatWroteNothingLeaveNoRecord();
    void failedRunIsUndoneForWhatItKept();
    void earlierDatabaseGainsTheTablesOnOpen();
    void windowUndoesTheChosenRun();

private:
    // The run listed first (the newest); an empty record when there is none.
    ImportRunRecord LastRun() const
    {
        // An undo is listed as a run too, so after one this returns the undo's record and not the
        // import's. Tests therefore keep the import's runID before they undo it.
        const QList<ImportRunRecord> runs = ListImportRuns(*gDatabase);
        return runs.isEmpty() ? ImportRunRecord() : runs.first();
    }
    // Returns one string for each row with all its columns, so comparing two snapshots catches a
    // change in any column. The key must be unique, or the order of the rows could differ between
    // two calls.
    QStringList Table(const char* table, const char* key) const
    {
        return m_fx->Rows(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(QLatin1String(table), QLatin1String(key)));
    }
    // Answers yes to the question of what the undo will do.
    UndoOutcome UndoAnsweringYes(int runID)
    {
        // Answers are taken in the order they were queued, so one that a test queued earlier is
        // used up before this one.
        m_fx->prompter.answers.enqueue(Prompter::Answer::Yes);
        return UndoImport(*gDatabase, runID);
    }

    // Test functions hold a plain reference to the fixture, which is valid only until cleanup
    // resets this pointer.
    std::unique_ptr<ImportFixture> m_fx;
};

void TestImportHistory::undoRemovesWhatTheRunInserted()
{
    ImportFixture& fx = *m_fx;
    const int old = fx.AddUser(QStringLiteral("Old"), QStringLiteral("old@example.com"));
    fx.AddOrder(old, fx.zeta, fx.reseller);
    const QStringList usersBefore = Table("Users", "UserID");
    const QStringList ordersBefore = Table("Orders", "OrderID");
    // Anna and Bob are new users, while Old is already stored and is skipped; his order R-3 is
    // still new. That gives 2 new users, 3 new orders and 1 skipped user in the counts below.
    const QString path = fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com"),
                                        LineOf("R-2", "Bob", "bob@example.com", "Ski Tracker"),
                                        LineOf("R-3", "Old", "old@example.com")});
    QCOMPARE(fx.Import(path, fx.Inputs(ExistingAction::Skip, ExistingAction::Skip)).outcome, ImportOutcome::Finished);
    // Bob gets an order of his own after the import: he stays.
    const int bob = fx.Value("SELECT UserID FROM Users WHERE Email = 'bob@example.com'").toInt();
    // With this order Bob can't be removed, as it would be left without its user. The plan below
    // therefore splits the 2 new users into 1 to remove (Anna) and 1 kept (Bob).
    const int bobsOwn = fx.AddOrder(bob, fx.ski, fx.reseller);

    const ImportRunRecord run = LastRun();
    QCOMPARE(run.resellerName, QStringLiteral("Handango"));
    QCOMPARE(run.fileName, QFileInfo(path).absoluteFilePath());
    QCOMPARE(run.fileSize, QFileInfo(path).size());
    QCOMPARE(run.outcome, QStringLiteral("Finished"));
    QCOMPARE(run.counts.newUsers, 2);
    QCOMPARE(run.counts.newOrders, 3);
    QCOMPARE(run.counts.skippedUsers, 1);
    // Equal times are accepted, because a run this short can start and end at the same stored
    // time.
    QVERIFY(run.started.isValid() && run.ended >= run.started);

    const UndoImportPlan plan = PlanUndoImport(*gDatabase, run.runID);
    QCOMPARE(plan.ordersToRemove, 3);
    QCOMPARE(plan.usersToRemove, 1);
    QCOMPARE(plan.usersKept, 1);
    QCOMPARE(plan.usersToRestore + plan.ordersToRestore, 0);
    QCOMPARE(UndoAnsweringYes(run.runID), UndoOutcome::Undone);
    QVERIFY(fx.prompter.Texts().last().contains(QStringLiteral("Orders to remove: \t3")));

    QCOMPARE(fx.Count("Users"), usersBefore.size() + 1);
    QCOMPARE(fx.Value(QStringLiteral("SELECT UserID FROM Orders WHERE OrderID = %1").arg(bobsOwn)).toInt(), bob);
    QCOMPARE(fx.Count("Orders"), ordersBefore.size() + 1);
    // Clears away Bob's order and then Bob, the only rows expected beyond the snapshots. What is
    // left must equal the tables as they were before the import, column by column.
    fx.db.Exec(QStringLiteral("DELETE FROM Orders WHERE OrderID = %1").arg(bobsOwn));
    fx.db.Exec(QStringLiteral("DELETE FROM Users WHERE UserID = %1").arg(bob));
    QCOMPARE(Table("Users", "UserID"), usersBefore);
    QCOMPARE(Table("Orders", "OrderID"), ordersBefore);

    // The undo is listed as a run of its own, newest first.
    const QList<ImportRunRecord> runs = ListImportRuns(*gDatabase);
    QCOMPARE(runs.size(), 2);
    // The two records point at each other: undoOf in the undo's record names the import, and
    // undoneBy in the import's names the undo.
    QCOMPARE(runs[0].undoOf, run.runID);
    QCOMPARE(runs[1].undoneBy, runs[0].runID);
}

// Two lines update Anna, the second also her order: the undo puts back what she and it held before the run.
void TestImportHistory::undoPutsBackTheEarlierValues()
{
    ImportFixture& fx = *m_fx;
    const int anna = fx.AddUser(QStringLiteral("Anna Old"), QStringLiteral("anna@example.com"));
    const int order = fx.AddOrder(anna, fx.zeta, fx.reseller, QStringLiteral("Yes"));
    fx.db.Exec(QStringLiteral("UPDATE Users SET City = 'Dublin', UserRegistrationDate = #01-02-2001# WHERE UserID = %1")
                   .arg(anna));
    // The ResellerOrderID is what makes the file's R-1 line update this order instead of adding
    // one. A price of 0.1 has no exact binary form, so a copy that loses digits on the way back
    // would show in the snapshot.
    fx.db.Exec(
        QStringLiteral("UPDATE Orders SET ResellerOrderID = 'R-1', Price = 0.1, Comments = 'mine' WHERE OrderID = %1")
            .arg(order));
    const QStringList usersBefore = Table("Users", "UserID");
    const QStringList ordersBefore = Table("Orders", "OrderID");
    const QString path = fx.WriteLines(
        {LineOf("R-2", "Anna Second", "anna@example.com"), LineOf("R-1", "Anna Third", "ANNA@example.com")});
    QCOMPARE(fx.Import(path, fx.Inputs(ExistingAction::Update, ExistingAction::Update)).outcome,
             ImportOutcome::Finished);
    QCOMPARE(fx.Value(QStringLiteral("SELECT Name FROM Users WHERE UserID = %1").arg(anna)).toString(),
             QStringLiteral("Anna Third"));

    const ImportRunRecord run = LastRun();
    // The run counts updates by line, the plan counts rows. Both lines update Anna, the second
    // despite its capitals in the address, so updatedUsers is 2 while usersToRestore is 1. R-2 is
    // new and gets removed; R-1 was there before and gets restored.
    QCOMPARE(run.counts.updatedUsers, 2);
    QCOMPARE(run.counts.updatedOrders, 1);
    const UndoImportPlan plan = PlanUndoImport(*gDatabase, run.runID);
    QCOMPARE(plan.ordersToRemove, 1);
    QCOMPARE(plan.ordersToRestore, 1);
    QCOMPARE(plan.usersToRestore, 1);
    QCOMPARE(plan.usersToRemove, 0);
    QVERIFY(plan.emailed.isEmpty());
    QCOMPARE(UndoAnsweringYes(run.runID), UndoOutcome::Undone);
    // The name must return to 'Anna Old', the value before the first update. Restoring what the
    // second line found would leave 'Anna Second'.
    QCOMPARE(Table("Users", "UserID"), usersBefore);
    QCOMPARE(Table("Orders", "OrderID"), ordersBefore);
}

// The keys are known only after the import, so the expected texts carry {user} and {order}, which
// the test fills in.
void TestImportHistory::refusedAfterARowWasChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("named");
    // A change of letter case alone is a change: the comparison is not the columns' case-blind one.
    QTest::newRow("user's name in capitals") << QStringLiteral("UPDATE Users SET Name = 'ANNA' WHERE Name = 'Anna'")
                                             << QStringLiteral("User {user}: ANNA, anna@example.com");
    QTest::newRow("order's comments") << QStringLiteral(
        "UPDATE Orders SET Comments = 'typed' WHERE ResellerOrderID = 'R-2'")
                                      << QStringLiteral("Order {order}: R-2");
    // In SQL a comparison with Null is neither true nor false, so a plain "not equal" would miss
    // this change.
    QTest::newRow("order's price set to none")
        << QStringLiteral("UPDATE Orders SET Price = Null WHERE ResellerOrderID = 'R-2'")
        << QStringLiteral("Order {order}: R-2");
}

void TestImportHistory::refusedAfterARowWasChanged()
{
    QFETCH(QString, change);
    QFETCH(QString, named);
    ImportFixture& fx = *m_fx;
    // Both lines name the same person, so the import makes one user with two orders, and the query
    // for the user's key below needs no condition.
    const QString path
        = fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com"), LineOf("R-2", "Anna", "anna@example.com")});
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Finished);
    fx.db.Exec(change);
    // Taken after the change, not before the import: a refused undo must leave the edited rows
    // exactly as they are.
    const QStringList users = Table("Users", "UserID");
    const QStringList orders = Table("Orders", "OrderID");
    const int runID = LastRun().runID;

    QCOMPARE(UndoImport(*gDatabase, runID), UndoOutcome::Refused);
    const QString text = fx.prompter.Texts().last();
    QVERIFY2(text.contains(QStringLiteral("changed since")), qPrintable(text));
    const QString user = fx.Value("SELECT UserID FROM Users").toString();
    const QString order = fx.Value("SELECT OrderID FROM Orders WHERE ResellerOrderID = 'R-2'").toString();
    QVERIFY2(text.contains(named.replace("{user}", user).replace("{order}", order)), qPrintable(text));
    QString error;
    // Calling DoUndoImport directly, without the prompter, must meet the same refusal with the
    // same text.
    QVERIFY(!DoUndoImport(*gDatabase, runID, true, &error));
    QCOMPARE(error, text);
    QCOMPARE(Table("Users", "UserID"), users);
    QCOMPARE(Table("Orders", "OrderID"), orders);
    QCOMPARE(LastRun().undoneBy, 0);
}

void TestImportHistory::undoneRunCannotBeUndoneAgain()
{
    ImportFixture& fx = *m_fx;
    QCOMPARE(fx.Import(fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com")})).outcome, ImportOutcome::Finished);
    const int runID = LastRun().runID;
    QCOMPARE(UndoAnsweringYes(runID), UndoOutcome::Undone);
    // The same file again makes the same rows anew; the first run's undo must not touch them.
    QCOMPARE(fx.Import(fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com")})).outcome, ImportOutcome::Finished);

    QCOMPARE(UndoImport(*gDatabase, runID), UndoOutcome::Refused);
    QCOMPARE(fx.prompter.Texts().last(), QStringLiteral("Import %1 has been undone already").arg(runID));
    QString error;
    QVERIFY(!DoUndoImport(*gDatabase, runID, false, &error));
    QVERIFY(PlanUndoImport(*gDatabase, runID).alreadyUndone);
    // Nor is an undo's own record a run to undo.
    const int undoID = ListImportRuns(*gDatabase)[1].runID;
    // Newest first, the list holds the second import, the undo and the first import, so index 1 is
    // the undo. The plan reports it as notFound although it is listed.
    QVERIFY(PlanUndoImport(*gDatabase, undoID).notFound);
    QCOMPARE(UndoImport(*gDatabase, undoID), UndoOutcome::Refused);
    QCOMPARE(fx.prompter.Texts().last(),
             QStringLiteral("Run %1 undid import %2; an undo cannot be undone").arg(undoID).arg(runID));
    // The second import's rows have survived all the refused attempts.
    QCOMPARE(fx.Count("Orders"), 1);
    QCOMPARE(fx.Count("Users"), 1);
}

void TestImportHistory::emailedOrdersAreLeftWhenAsked()
{
    ImportFixture& fx = *m_fx;
    const QString path
        = fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com"), LineOf("R-2", "Anna", "anna@example.com")});
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Finished);
    // Unlike an edited comment or price, a set EmailSent does not block the undo for good; it only
    // calls for a further question.
    fx.db.Exec("UPDATE Orders SET EmailSent = Yes WHERE ResellerOrderID = 'R-1'");
    const int runID = LastRun().runID;
    QVERIFY(!PlanUndoImport(*gDatabase, runID).CanUndo(false));

    fx.prompter.answers.enqueue(Prompter::Answer::No);
    QCOMPARE(UndoImport(*gDatabase, runID), UndoOutcome::Refused);
    QVERIFY(fx.prompter.Texts().last().contains(QStringLiteral("e-mailed since")));
    QCOMPARE(fx.Count("Orders"), 2);

    fx.prompter.answers.enqueue(Prompter::Answer::Yes);
    // Two questions are asked here, so two answers are needed: the Yes queued above and the one
    // the helper adds.
    QCOMPARE(UndoAnsweringYes(runID), UndoOutcome::Undone);
    QCOMPARE(fx.Rows("SELECT ResellerOrderID FROM Orders"), QStringList{QStringLiteral("R-1")});
    // Anna keeps the order she was sent.
    QCOMPARE(fx.Count("Users"), 1);
}

void TestImportHistory::runsThatWroteNothingLeaveNoRecord_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("product");
    QTest::newRow("preview") << true << int(ExistingAction::Update) << QStringLiteral("Zeta Notes");
    QTest::newRow("every line skipped") << false << int(ExistingAction::Skip) << QStringLiteral("Zeta Notes");
    QTest::newRow("stopped at the first line") << false << int(ExistingAction::Update) << QStringLiteral("No Such");
}

void TestImportHistory::runsThatWroteNothingLeaveNoRecord()
{
    QFETCH(bool, preview);
    QFETCH(int, action);
    QFETCH(QString, product);
    ImportFixture& fx = *m_fx;
    const int anna = fx.AddUser(QStringLiteral("Anna"), QStringLiteral("anna@example.com"));
    // Gives the stored order the file's own ResellerOrderID. Without it the skipping case would
    // insert R-1 as a new order, and the run would rightly leave a record.
    fx.db.Exec(QStringLiteral("UPDATE Orders SET ResellerOrderID = 'R-1' WHERE OrderID = %1")
                   .arg(fx.AddOrder(anna, fx.zeta, fx.reseller)));
    ImportInputs inputs = fx.Inputs(ExistingAction(action), ExistingAction(action));
    inputs.preview = preview;
    fx.prompter.answers.enqueue(Prompter::Answer::No);
    // The temporary from toUtf8 lives until the end of this statement, long enough for LineOf to
    // copy the text.
    fx.Import(fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com", product.toUtf8().constData())}), inputs);
    QCOMPARE(fx.Count("ImportRuns"), 0);
    QCOMPARE(fx.Count("ImportedUsers") + fx.Count("ImportedOrders"), 0);
}

// The third line's order is refused, which takes the whole open transaction with it, the run's record too: the
// record is written again with the kept lines, the run listed once as failed, and its undo takes back those lines.
void TestImportHistory::failedRunIsUndoneForWhatItKept()
{
    ImportFixture& fx = *m_fx;
    fx.RefuseOrder(QStringLiteral("R-3"), "ROLLBACK");
    const QString path = fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com"),
                                        LineOf("R-2", "Bob", "bob@example.com"),
                                        LineOf("R-3", "Carl", "carl@example.com")});
    QCOMPARE(fx.Import(path).outcome, ImportOutcome::Failed);
    QCOMPARE(fx.Count("Orders"), 2);
    QCOMPARE(ListImportRuns(*gDatabase).size(), 1);
    const ImportRunRecord run = LastRun();
    QCOMPARE(run.outcome, QStringLiteral("Failed"));
    QCOMPARE(run.counts.newOrders, 2);
    QCOMPARE(PlanUndoImport(*gDatabase, run.runID).ordersToRemove, 2);
    QCOMPARE(UndoAnsweringYes(run.runID), UndoOutcome::Undone);
    QCOMPARE(fx.Count("Orders"), 0);
    QCOMPARE(fx.Count("Users"), 0);
}

void TestImportHistory::earlierDatabaseGainsTheTablesOnOpen()
{
    ImportFixture& fx = *m_fx;
    // Dropping the three history tables imitates a database made before they existed.
    for (const char* table : {"ImportRuns", "ImportedUsers", "ImportedOrders"})
        fx.db.Exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
    // On SQLite a second opening of the same file adds the tables, and the fixture's own
    // connection then finds them there. On Postgres the step that adds them is called directly.
    if (TestEngine() == SqlEngine::Postgres) {
        AddLaterTables(*gDatabase);
    } else {
        DbError error;
        QVERIFY2(Database::Open(fx.db.FilePath(), &error), qPrintable(error.text));
    }
    QCOMPARE(fx.Import(fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com")})).outcome, ImportOutcome::Finished);
    QCOMPARE(fx.Count("ImportedOrders"), 1);
    QCOMPARE(UndoAnsweringYes(LastRun().runID), UndoOutcome::Undone);
    QCOMPARE(fx.Count("Orders"), 0);
}

void TestImportHistory::windowUndoesTheChosenRun()
{
    ImportFixture& fx = *m_fx;
    QCOMPARE(fx.Import(fx.WriteLines({LineOf("R-1", "Anna", "anna@example.com")})).outcome, ImportOutcome::Finished);
    QCOMPARE(fx.Import(fx.WriteLines({LineOf("R-2", "Bob", "bob@example.com")})).outcome, ImportOutcome::Finished);
    frmImportHistory window;
    window.Load();
    auto* grid = Control<Grid>(&window, "grid");
    QCOMPARE(grid->MaxRows(), 2);
    const QList<ImportRunRecord> runs = ListImportRuns(*gDatabase);
    // CellText takes the column first and then the row, both counted from 1, so row 1 matches
    // runs[0].
    QCOMPARE(grid->CellText(1, 1), QString::number(runs[0].runID));
    QCOMPARE(grid->CellText(10, 2), QStringLiteral("1"));

    // The older run, on the second row.
    grid->SetRow(2);
    fx.prompter.answers.enqueue(Prompter::Answer::Yes);
    window.UndoChosenRun();
    QVERIFY(window.UndidAny());
    QCOMPARE(fx.Rows("SELECT ResellerOrderID FROM Orders"), QStringList{QStringLiteral("R-2")});
    QCOMPARE(grid->MaxRows(), 3);
    // The undo has become row 1, which moves the undone import from row 2 to row 3. The list in
    // runs was read before the undo, so runs[1] is still that import.
    QVERIFY(grid->CellText(13, 1).startsWith(QStringLiteral("Undo of run %1.").arg(runs[1].runID)));
    QVERIFY(
        grid->CellText(13, 3).endsWith(QStringLiteral("undone by run %1").arg(ListImportRuns(*gDatabase)[0].runID)));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestImportHistory)
#include "tst_importhistory.moc"
