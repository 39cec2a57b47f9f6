/*
 * Drives the editors of the small lookup tables as a user does, by typing into the grid, picking
 * rows and clicking buttons, then checks the database with direct queries. OpenEditor loads and
 * shows an editor; Type and Pick act through the view's model, and OK or Cancel decides whether
 * edits are written or dropped. An editor is one shared instance per table, so it outlives a test
 * and can keep state between openings; Lookups closes them at the end. Grid columns and rows count
 * from 1, column 1 is the key, and the last row is a blank one for a new entry.
 */
#include "app/OrdersFixture.h"
#include "app/WindowControls.h"
#include "catalogue/frmLookupEditor.h"
#include "import/frmMapResellerFile.h"
#include "support/RefusingTrigger.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

// Needed for LookupTable to be a column type of the test data below; it has to stand at global
// scope, before that use.
Q_DECLARE_METATYPE(LookupTable)

namespace {

struct Lookups : OrdersFixture
{
    // Runs before the members of the base are destroyed, so the editors close while the database
    // is still open.
    ~Lookups()
    {
        for (LookupTable which : {LookupTable::Resellers,
                                  LookupTable::UserStatus,
                                  LookupTable::OrderStatus,
                                  LookupTable::Devices,
                                  LookupTable::MailAccounts})
            frmLookupEditor::Instance(which).close();
    }
    int Count(const QString& sql) const { return db.Scalar(sql).toInt(); }
};

// The editor as opening shows it, without the modal loop.
frmLookupEditor& OpenEditor(LookupTable which)
{
    // The same editor comes back for the same table, so a reference to it or to its grid stays
    // good when a test opens it again. Load fills the grid from the table anew.
    frmLookupEditor& editor = frmLookupEditor::Instance(which);
    editor.Load();
    editor.show();
    return editor;
}

Grid& GridOf(const frmLookupEditor& editor)
{
    return *Control<Grid>(&editor, "grid");
}

// What the view hands the grid when the user has typed into a cell and left it.
void Type(Grid& grid, int col, int row, const QString& text)
{
    // The model counts from 0 and the grid from 1, hence the shift. Typing in the blank last row
    // makes it a real row and adds a new blank one below.
    QAbstractItemModel* model = grid.View()->model();
    QVERIFY(model->setData(model->index(row - 1, col - 1), text));
}

// Makes a row current as a click on it does.
void Pick(Grid& grid, int row)
{
    // Model column 1 is grid column 2, the first one after the key, which may be hidden.
    grid.View()->setCurrentIndex(grid.View()->model()->index(row - 1, 1));
    QCOMPARE(grid.Row(), row);
}

} // namespace

class TestLookupEditors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void guardedDeleteRefusesARowInUse_data();
    void guardedDeleteRefusesARowInUse();
    void deleteOfARowNotSavedYet_data();
    void deleteOfARowNotSavedYet();
    void orderStatusInUseIsDeletedOrdersKeepTheirText();
    void okWritesAsTypedCancelDiscards();
    void aRefusedConnectionOfItsOwnWorksOnTheMainOne();
    void keyComesFromTheRowNeverFromTheCell();
    void badValueOrRefusedWriteKeepsTheWindowOpen();
    void editFileFormat();
    void widthsOfTheTwoLayouts();
    void keyboardTypesANewRowAndEnterSaves();
    void reopenedEditorHighlightsItsCurrentRow();
    void mainWindowOpensEachWindow_data();
    void mainWindowOpensEachWindow();
};

void TestLookupEditors::guardedDeleteRefusesARowInUse_data()
{
    QTest::addColumn<LookupTable>("which");
    // The third word of each insert text must be the table name: the test cuts it out for its last
    // count.
    QTest::addColumn<QString>("insert"); // a lookup row named %1
    QTest::addColumn<QString>("use"); // a row that refers to the key %1
    QTest::addColumn<QString>("message");
    QTest::newRow("reseller") << LookupTable::Resellers << "INSERT INTO Resellers (name) VALUES ('%1')"
                              << "INSERT INTO Orders (ResellerID) VALUES (%1)"
                              << "This reseller is connected to existing orders in the system, you can not delete it";
    QTest::newRow("user status") << LookupTable::UserStatus << "INSERT INTO UserStatuses (name) VALUES ('%1')"
                                 << "INSERT INTO Users (UserStatus) VALUES (%1)"
                                 << "This status is related to existing users in the system, you can not delete it";
    QTest::newRow("device type")
        << LookupTable::Devices << "INSERT INTO DeviceType (DeviceType) VALUES ('%1')"
        << "INSERT INTO Orders (DeviceType) VALUES (%1)"
        << "The selected device type is connected to existing orders in the system, you can not delete it";
    QTest::newRow("mail account")
        << LookupTable::MailAccounts << "INSERT INTO MailAccounts (name) VALUES ('%1')"
        << "INSERT INTO Products (ProductName, EmailAccount) VALUES ('P', %1)"
        << "The selected email account is used by products in the system, you can not delete it";
}

void TestLookupEditors::guardedDeleteRefusesARowInUse()
{
    QFETCH(LookupTable, which);
    QFETCH(QString, insert);
    QFETCH(QString, use);
    QFETCH(QString, message);
    Lookups data;
    // The schema's own rows go first, so that the two rows come last in the grid.
    data.db.Exec(QStringLiteral("DELETE FROM UserStatuses"));
    data.db.Exec(QStringLiteral("DELETE FROM DeviceType"));
    const int used = data.Insert(insert.arg(QStringLiteral("Used")));
    data.Insert(insert.arg(QStringLiteral("Free")));
    data.Insert(use.arg(used));
    frmLookupEditor& editor = OpenEditor(which);
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.MaxRows(), 3);

    Pick(grid, 1);
    Click(&editor, "DeleteButton");
    QCOMPARE(data.prompter.Texts(), QStringList{message});
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("Used"));

    // Free has no references and goes without a word: the text from the first attempt is still the
    // single one.
    Pick(grid, 2);
    Click(&editor, "DeleteButton");
    QCOMPARE(data.prompter.Texts().size(), 1);
    QCOMPARE(grid.MaxRows(), 2);
    // Deleted at once, without a question: Cancel does not bring it back.
    Click(&editor, "CancelButton");
    // For "INSERT INTO Resellers (name) ..." section 2, counted from 0, is Resellers. The one row
    // left there is Used.
    const QString table = insert.section(QLatin1Char(' '), 2, 2);
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM %1").arg(table)), 1);
}

void TestLookupEditors::deleteOfARowNotSavedYet_data()
{
    QTest::addColumn<LookupTable>("which");
    QTest::addColumn<bool>("removed");
    QTest::newRow("reseller") << LookupTable::Resellers << true;
    // Here the typed row stays in spite of the click, and OK then saves it.
    QTest::newRow("order status, never a row without key") << LookupTable::OrderStatus << false;
}

void TestLookupEditors::deleteOfARowNotSavedYet()
{
    QFETCH(LookupTable, which);
    QFETCH(bool, removed);
    Lookups data;
    frmLookupEditor& editor = OpenEditor(which);
    Grid& grid = GridOf(editor);
    // This is also the number of the blank row, since that is the last: typing there turns it into
    // a real row, and the new blank one is rows + 1.
    const int rows = grid.MaxRows();
    Type(grid, 2, rows, QStringLiteral("Typed"));
    QCOMPARE(grid.MaxRows(), rows + 1);
    Pick(grid, rows);
    Click(&editor, "DeleteButton");
    // A removed row takes one off the count again, and the OK that follows must not write it to
    // the table.
    QCOMPARE(grid.MaxRows(), removed ? rows : rows + 1);
    Click(&editor, "OKButton");

    QVERIFY(data.prompter.Texts().isEmpty());
    const QString table
        = which == LookupTable::Resellers ? QStringLiteral("Resellers") : QStringLiteral("OrderStatuses");
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM %1 WHERE name = 'Typed'").arg(table)), removed ? 0 : 1);
}

void TestLookupEditors::orderStatusInUseIsDeletedOrdersKeepTheirText()
{
    Lookups data;
    // An order keeps the name of its status and not a key, so no order stands in the way of the
    // deletion.
    const int order = data.Insert(QStringLiteral("INSERT INTO Orders (Status) VALUES ('Registered')"));
    frmLookupEditor& editor = OpenEditor(LookupTable::OrderStatus);
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.CellText(2, 2), QStringLiteral("Registered"));
    QCOMPARE(grid.Row(), 1);
    Pick(grid, 2);
    Click(&editor, "DeleteButton");

    QVERIFY(data.prompter.Texts().isEmpty());
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM OrderStatuses WHERE name = 'Registered'")), 0);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Status FROM Orders WHERE OrderID=%1").arg(order)).toString(),
             QStringLiteral("Registered"));
}

void TestLookupEditors::okWritesAsTypedCancelDiscards()
{
    Lookups data;
    frmLookupEditor& editor = OpenEditor(LookupTable::Devices);
    Grid& grid = GridOf(editor);
    // Changes row 1 in the grid alone; Cancel must leave Palm OS in the table.
    Type(grid, 2, 1, QStringLiteral("Changed"));
    Click(&editor, "CancelButton");
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT DeviceType FROM DeviceType WHERE ID=1")).toString(),
             QStringLiteral("Palm OS"));

    OpenEditor(LookupTable::Devices);
    const QString hostile = QStringLiteral("O'Brien | <b>x</b> Ünï");
    Type(grid, 2, 1, hostile);
    // The schema has three device types, so row 4 is the blank one; saving it brings the count to
    // 4.
    Type(grid, 2, 4, QStringLiteral("Tablet"));
    Click(&editor, "OKButton");
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT DeviceType FROM DeviceType WHERE ID=1")).toString(), hostile);
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM DeviceType WHERE DeviceType = 'Tablet'")), 1);
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM DeviceType")), 4);
}

// A server may refuse a third connection (a role's limit): the editor works on the main one, and nothing ends.
void TestLookupEditors::aRefusedConnectionOfItsOwnWorksOnTheMainOne()
{
    Lookups data;
    // No database where the editor looks for its own connection.
    QTemporaryDir nowhere;
    const QString programFolder = gAppPath;
    // Set after the fixture has opened the main connection, which therefore stays usable.
    gAppPath = nowhere.path();
    // A failed QCOMPARE returns from the function, so the path is put back by a guard. It runs
    // before the fixture is destroyed.
    const auto restore = qScopeGuard([&] { gAppPath = programFolder; });
    frmLookupEditor& editor = OpenEditor(LookupTable::Devices);
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("Palm OS"));
    Type(grid, 2, 1, QStringLiteral("Changed"));
    Click(&editor, "OKButton");
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT DeviceType FROM DeviceType WHERE ID=1")).toString(),
             QStringLiteral("Changed"));
}

void TestLookupEditors::keyComesFromTheRowNeverFromTheCell()
{
    Lookups data;
    frmLookupEditor& editor = OpenEditor(LookupTable::UserStatus);
    Grid& grid = GridOf(editor);
    // The view does not let the user edit the key cell; SetCellText gets past that and plants a
    // text there which, put into a WHERE clause, would match every row.
    QVERIFY(!(grid.View()->model()->flags(grid.View()->model()->index(0, 0)) & Qt::ItemIsEditable));
    grid.SetCellText(1, 2, QStringLiteral("1 OR 1=1"));
    Type(grid, 2, 2, QStringLiteral("Gone"));
    Click(&editor, "OKButton");
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM UserStatuses WHERE StatusID=1")).toString(),
             QStringLiteral("Active"));
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM UserStatuses WHERE StatusID=2")).toString(),
             QStringLiteral("Gone"));

    OpenEditor(LookupTable::UserStatus);
    grid.SetCellText(1, 2, QStringLiteral("1 OR 1=1"));
    Pick(grid, 2);
    Click(&editor, "DeleteButton");
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM UserStatuses WHERE StatusID=1")), 1);
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM UserStatuses")), 1);
}

void TestLookupEditors::badValueOrRefusedWriteKeepsTheWindowOpen()
{
    Lookups data;
    data.Insert(QStringLiteral("INSERT INTO MailAccounts (name) VALUES ('Sales')"));
    frmLookupEditor& editor = OpenEditor(LookupTable::MailAccounts);
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.CellText(5, 1), QStringLiteral("False"));
    Type(grid, 2, 1, QStringLiteral("Support"));
    // The name typed in the same row is valid, but it must not be written without this one.
    Type(grid, 5, 1, QStringLiteral("perhaps"));
    Click(&editor, "OKButton");
    QCOMPARE(data.prompter.Texts(),
             QStringList{
                 QStringLiteral("The value in the column \"authentication\" of row 1 is not valid there (error 13)")});
    QVERIFY(editor.isVisible());
    QCOMPARE(grid.CellText(5, 1), QStringLiteral("perhaps"));
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM MailAccounts")).toString(), QStringLiteral("Sales"));

    // The engine refuses the second row: the first one, written before it, is undone with it.
    {
        // Only inserts are refused: the update of row 1 goes through and the insert of row 2 fails
        // after it. The trigger lasts until the end of this block, so the later OK succeeds.
        const RefusingTrigger refuse(
            QStringLiteral("MailAccounts"), QStringLiteral("INSERT"), QStringLiteral("no new accounts"));
        Type(grid, 5, 1, QStringLiteral("yes"));
        Type(grid, 2, 2, QStringLiteral("Second"));
        Click(&editor, "OKButton");
        // The first text is compared with itself, so this checks that exactly one more message
        // came and that it is the trigger's.
        QCOMPARE(data.prompter.Texts(), (QStringList{data.prompter.Texts()[0], refuse.Shown()}));
        QVERIFY(editor.isVisible());
        QCOMPARE(grid.CellText(2, 1), QStringLiteral("Support"));
        QCOMPARE(grid.CellText(2, 2), QStringLiteral("Second"));
        QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM MailAccounts")).toString(), QStringLiteral("Sales"));
        QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM MailAccounts")), 1);
    }
    // The edits are still pending after the undone save, so another OK writes both rows without
    // retyping.
    Click(&editor, "OKButton");
    QVERIFY(!editor.isVisible());
    // Yes is stored as the number 1 on either engine.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT authentication FROM MailAccounts WHERE name = 'Support'")),
             QVariant(qint64(1)));
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM MailAccounts")), 2);
}

void TestLookupEditors::editFileFormat()
{
    Lookups data;
    const int reseller = data.AddReseller(QStringLiteral("Shop"));
    frmLookupEditor& editor = OpenEditor(LookupTable::Resellers);
    Grid& grid = GridOf(editor);
    // Row 2 is the blank one below Shop; once typed in, it has no key yet, and a file format
    // belongs to a key.
    Type(grid, 2, 2, QStringLiteral("New shop"));
    Pick(grid, 2);
    Click(&editor, "editFileFormat");
    // A reseller typed but not saved yet: the message says what to do.
    QCOMPARE(
        data.prompter.Texts(),
        QStringList{QStringLiteral("Please select a reseller first\nThis reseller is not saved yet: save it first.")});

    Pick(grid, 1);
    // Queued before the click: the click opens a modal window and does not return until that is
    // closed, so the timer has to fire inside its event loop and cancel it.
    QTimer::singleShot(0, [] {
        QCOMPARE(QApplication::activeModalWidget(), &frmMapResellerFile::Instance());
        Click(&frmMapResellerFile::Instance(), "CancelButton");
    });
    Click(&editor, "editFileFormat");
    // The mapping row is there although the window was cancelled.
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM FileFormatMapping WHERE ResellerID=%1").arg(reseller)), 1);
    // The typed reseller is still there to be saved.
    QCOMPARE(grid.CellText(2, 2), QStringLiteral("New shop"));

    // A reseller without orders goes; its file format stays.
    Pick(grid, 1);
    Click(&editor, "DeleteButton");
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM Resellers")), 0);
    QCOMPARE(data.Count(QStringLiteral("SELECT Count(*) FROM FileFormatMapping")), 1);
}

void TestLookupEditors::widthsOfTheTwoLayouts()
{
    Lookups data;
    frmLookupEditor& resellers = OpenEditor(LookupTable::Resellers);
    QVERIFY(GridOf(resellers).ColHidden(1));
    QCOMPARE(GridOf(resellers).ColWidth(2), 10.0);
    // The width set here is kept when the window is cancelled and opened again.
    GridOf(resellers).SetColWidth(2, 31);
    Click(&resellers, "CancelButton");
    OpenEditor(LookupTable::Resellers);
    QCOMPARE(GridOf(resellers).ColWidth(2), 31.0);

    // This layout sets its widths anew at opening: 40 falls back to 27, and the key column is
    // narrowed to 0 where the resellers have it hidden.
    frmLookupEditor& statuses = OpenEditor(LookupTable::UserStatus);
    GridOf(statuses).SetColWidth(2, 40);
    Click(&statuses, "OKButton");
    OpenEditor(LookupTable::UserStatus);
    QCOMPARE(GridOf(statuses).ColWidth(1), 0.0);
    QCOMPARE(GridOf(statuses).ColWidth(2), 27.0);
}

void TestLookupEditors::keyboardTypesANewRowAndEnterSaves()
{
    Lookups data;
    frmLookupEditor& editor = OpenEditor(LookupTable::Resellers);
    editor.activateWindow();
    QTableView* view = GridOf(editor).View();
    view->setFocus();
    // With no resellers, the first row is the blank one; model column 1 is the name.
    view->setCurrentIndex(view->model()->index(0, 1));
    // The first letter opens the cell's input box, and the rest has to go to that box.
    QTest::keyClicks(view, QStringLiteral("K"));
    QWidget* box = view->indexWidget(view->currentIndex());
    QVERIFY(box);
    QTest::keyClicks(box, QStringLiteral("iosk"));
    // Enter leaves the cell, a second Enter is the window's OK.
    QTest::keyClick(box, Qt::Key_Return);
    // On Enter the cell's delegate commits its text by a queued call, so the events must run
    // before the grid has the new row.
    QCoreApplication::processEvents();
    QCOMPARE(GridOf(editor).MaxRows(), 2);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM Resellers")).toString(), QStringLiteral("Kiosk"));

    // Esc, outside a cell being edited, is the window's Cancel.
    OpenEditor(LookupTable::Resellers);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 1));
    // X opens the box on Kiosk; the first Esc drops it and leaves the window open, the second
    // closes the window.
    QTest::keyClicks(view, QStringLiteral("X"));
    QTest::keyClick(view->indexWidget(view->currentIndex()), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(editor.isVisible());
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM Resellers")).toString(), QStringLiteral("Kiosk"));
}

void TestLookupEditors::reopenedEditorHighlightsItsCurrentRow()
{
    Lookups data;
    data.AddReseller(QStringLiteral("One"));
    data.AddReseller(QStringLiteral("Two"));
    frmLookupEditor& editor = OpenEditor(LookupTable::Resellers);
    // Row 2 is left current on closing, so an editor that kept it would show at the next opening.
    Pick(GridOf(editor), 2);
    Click(&editor, "CancelButton");
    OpenEditor(LookupTable::Resellers);
    QCOMPARE(GridOf(editor).Row(), 1);
    QCOMPARE(GridOf(editor).View()->currentIndex().row(), 0);
}

void TestLookupEditors::mainWindowOpensEachWindow_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::newRow("products") << "productsItem"
                              << "frmProducts"
                              << "Edit Products";
    QTest::newRow("resellers") << "resellersItem"
                               << "frmResellers"
                               << "Resellers";
    QTest::newRow("user statuses") << "userStatusesItem"
                                   << "frmUserStatus"
                                   << "Edit User Status";
    QTest::newRow("order statuses") << "orderStatusesItem"
                                    << "frmOrderStatus"
                                    << "Edit Order Statuses";
    QTest::newRow("devices") << "devicesItem"
                             << "frmDevices"
                             << "Edit Devices";
    QTest::newRow("mail accounts") << "mailAccountsItem"
                                   << "frmMailAccounts"
                                   << "Mail Accounts";
}

void TestLookupEditors::mainWindowOpensEachWindow()
{
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(QString, caption);
    Lookups data;
    auto main = data.Open();
    QString opened;
    // Queued first, because trigger() returns after the modal window has closed. A failed QVERIFY
    // leaves just the lambda; opened then stays empty and the comparison at the end fails too.
    QTimer::singleShot(0, [&opened] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        opened = modal->objectName() + QLatin1Char('|') + modal->windowTitle();
        // Esc ends the modal loop; without it trigger() would not return.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QAction* action = main->findChild<QAction*>(item);
    QVERIFY(action && action->isEnabled());
    action->trigger();
    QCOMPARE(opened, window + QLatin1Char('|') + caption);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestLookupEditors)
#include "tst_lookupeditors.moc"
