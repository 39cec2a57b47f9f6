/*
 * Drives the user editor, its orders grid and the main list over a scratch database, and checks
 * both what the windows show and what the tables hold. A test builds a UsersFixture, opens the
 * editor directly or from the main list, clicks controls by name and then compares the prompter's
 * recorded texts with the stored rows. The global gCurrentUserID tells an editor which user it is
 * for, 0 meaning a new one. Callbacks for modal windows have to be set with WhenModal before the
 * click that opens the window.
 */
#include "UsersFixture.h"

#include "common/GridHelpers.h"
#include "data/Database.h"
#include "data/DateText.h"
#include "orders/frmOrderInfo.h"
#include "support/RefusingTrigger.h"
#include "support/TestMain.h"
#include "users/UserOrders.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Typed key by key, so ASCII only; the other texts carry the non-ASCII letters.
const QString kHostileName = QStringLiteral("O'Brien | <b>x</b>");
// The apostrophe would end an SQL text literal, so this city comes back whole only if the editor
// encodes or quotes it on the way to the database.
const QString kHostileCity = QString::fromUtf8("Kraków's \"old\" | town");

// Fills just the two boxes that a save insists on. Tests pass another address when they want the
// email check to refuse or to find a duplicate.
void FillValidUser(const QWidget* editor, const QString& email = QStringLiteral("ann@example.com"))
{
    Type(editor, "txtName", QStringLiteral("Ann"));
    Type(editor, "txtEMail", email);
}

// The reference is good only as long as the editor it was taken from.
Grid& OrdersGridOf(const QWidget* editor)
{
    return *Control<Grid>(editor, "grid");
}

// Clicks a cell of the grid as the user does: a data cell, or a header cell with row 0.
void ClickCell(Grid& grid, int col, int row)
{
    // Grid counts rows and columns from 1 and keeps row 0 for the captions, while Qt's model
    // counts both from 0. Cell (3, 2) is therefore model row 1, column 2.
    QTableView* view = grid.View();
    if (row == 0) {
        QHeaderView* header = view->horizontalHeader();
        // Aims at the middle of the section: a press near its edge would start resizing the column
        // instead of sorting by it.
        const int x = header->sectionViewportPosition(col - 1) + header->sectionSize(col - 1) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        return;
    }
    // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
    // to the view around it.
    const QRect cell = view->visualRect(view->model()->index(row - 1, col - 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Reads a column from top to bottom as the grid now stands, so that the result shows the sort
// order too. It starts at row 1 to leave out the caption, and an empty grid gives an empty list.
QStringList ColumnTexts(const Grid& grid, int col)
{
    QStringList texts;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        texts << grid.CellText(col, row);
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared here. It treats init()
// and names ending in _data as helpers and not as tests.
class TestUserEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Called before each test function and each data row, so that a current user or order left
    // behind by one does not reach the next.
    void init() { ResetCrossWindowValues(); }
    void okOnUntouchedNewWindowInsertsNothingAndRelists();
    void newUserIsStoredEncodedAndShownBack();
    void refusals_data();
    void refusals();
    void duplicateEmailRefusedOnlyForNewUsers();
    void registrationDateAndStatusDefaults();
    void savingAUserDeletedElsewhereSaysSo();
    void databaseFailureKeepsTheWindowOpen();
    void deleteUserRemovesOrdersAndUserTogether();
    void deleteOrderDeletesTheHighlightedRow();
    void newOrderOnAnUnsavedUser();
    void highlightedRowStaysCurrentAfterTheOrderEditorSaves();
    void ordersGridShowsTheUsersOrders();
    void manyOrdersSetTheRowCountOnce();
    void mainListFollowsTheEditor();
    void newUserItemOpensAnEmptyEditor();
    void editorsOpenWithTheFocusInTheirFirstBox();
    void germanDatesAndKeptWidths();
    void tabFollowsTheWindow();
};

void TestUserEditor::okOnUntouchedNewWindowInsertsNothingAndRelists()
{
    UsersFixture data;
    auto main = data.Open();
    Choose(*main, QStringLiteral("ALL"));
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    data.AddUserOrder(user, QStringLiteral("R1"));
    // The list was filled before Bob was inserted, so it is still empty here. That makes the row
    // found at the end proof that OK re-read it.
    QCOMPARE(FilledRows(GridOf(*main)), 0);

    auto editor = data.Editor(0);
    // No box was touched, so OK closes the window without a message about the missing name, and
    // the one user counted below is Bob.
    Click(editor.get(), "btnOK");
    QVERIFY(!editor->isVisible());
    QCOMPARE(data.Count("Users"), 1);
    QVERIFY(data.prompter.shown.isEmpty());
    QCOMPARE(FilledRows(GridOf(*main)), 1);
}

void TestUserEditor::newUserIsStoredEncodedAndShownBack()
{
    UsersFixture data;
    // A user who is already there shows up a save that writes over the wrong row: the count must
    // end at 2, not 1.
    data.AddUser(QStringLiteral("Old"), QStringLiteral("old@example.com"));
    auto editor = data.Editor(0);
    // keyClicks() sends a key event for each character, so the box handles the name as real
    // typing. Type() calls setText() and skips that.
    QTest::keyClicks(Control<QLineEdit>(editor.get(), "txtName"), kHostileName);
    Type(editor.get(), "txtEMail", QStringLiteral("obrien|x@example.com"));
    Type(editor.get(), "txtCity", kHostileCity);
    // Pasted unquoted into a statement, this text would end the literal and begin a statement of
    // its own. It has to come back letter for letter below.
    Type(editor.get(), "txtFax", QStringLiteral("'; DROP TABLE Users; --"));
    // main() sets the US locale, which puts the month first: this is 1 February 2003.
    Type(editor.get(), "txtRegDate", QStringLiteral("2/1/2003"));
    Click(editor.get(), "btnApply");
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(editor->isVisible());

    // The editor now edits the row its insert made.
    const int key = data.db.Scalar(QStringLiteral("SELECT MAX(UserID) FROM Users")).toInt();
    QCOMPARE(g().gCurrentUserID, key);
    // Scalar() reads the column as it is stored, so the name is compared in its encoded form here
    // and in its plain form once an editor shows it again.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Name FROM Users WHERE UserID=%1").arg(key)).toString(),
             EncodeForDatabase(kHostileName));
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT UserRegistrationDate FROM Users WHERE UserID=%1").arg(key)),
             QVariant(QDate(2003, 2, 1)));

    // A second save updates that row.
    Type(editor.get(), "txtState", QStringLiteral("NY"));
    Click(editor.get(), "btnOK");
    QCOMPARE(data.Count("Users"), 2);
    // Closing with OK sets the current user back to 0, whereas Apply left it at the new key. The
    // next editor is therefore opened with the key kept in the local variable.
    QCOMPARE(g().gCurrentUserID, 0);

    auto again = data.Editor(key);
    QCOMPARE(BoxText(again.get(), "txtName"), kHostileName);
    QCOMPARE(BoxText(again.get(), "txtCity"), kHostileCity);
    QCOMPARE(BoxText(again.get(), "txtFax"), QStringLiteral("; DROP TABLE Users; --").prepend(QLatin1Char('\'')));
    QCOMPARE(BoxText(again.get(), "txtState"), QStringLiteral("NY"));
    QCOMPARE(BoxText(again.get(), "txtRegDate"), FormatShortDate(QDate(2003, 2, 1)));
}

// Qt Test pairs this with refusals() by name and runs that test once for each row. A row gives
// what is typed into the three boxes and the one message expected for it.
void TestUserEditor::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("message");
    const QString good = QStringLiteral("ann@example.com");
    const QString needBoth = QStringLiteral("You must specify a user name and email address");
    const QString invalid = QStringLiteral("Please specify a valid email address");
    QTest::newRow("no name") << "" << good << "" << needBoth;
    QTest::newRow("no email") << "Ann"
                              << ""
                              << "" << needBoth;
    // The address has the right shape, but its six characters are too few to be accepted.
    QTest::newRow("six characters") << "Ann"
                                    << "a@b.cd"
                                    << "" << invalid;
    QTest::newRow("apostrophe") << "Ann"
                                << "o'neil@example.com"
                                << "" << invalid;
    QTest::newRow("number sign") << "Ann"
                                 << "ann#1@example.com"
                                 << "" << invalid;
    // 31 cannot be a month, so this is no date whether the day or the month is read first.
    QTest::newRow("not a date") << "Ann" << good << "31/31/2003"
                                << "Wrong date format";
}

void TestUserEditor::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, date);
    QFETCH(QString, message);
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Zed"), QStringLiteral("zed@example.com"));
    // The same input goes through a new user's window and a stored user's window, so that both
    // inserting and updating have to refuse it. The recorded messages are cleared for each pass
    // because both share one prompter.
    for (int userID : {0, user}) {
        data.prompter.shown.clear();
        auto editor = data.Editor(userID);
        Type(editor.get(), "txtName", name);
        Type(editor.get(), "txtEMail", email);
        Type(editor.get(), "txtRegDate", date);
        Click(editor.get(), "btnOK");
        // Exactly one message: the checks stop at the first one that refuses.
        QCOMPARE(data.prompter.Texts(), QStringList{message});
        QVERIFY(editor->isVisible());
        QCOMPARE(BoxText(editor.get(), "txtEMail"), email);
        // Still changed: the next try refuses again rather than closing as if saved.
        Click(editor.get(), "btnOK");
        QCOMPARE(data.prompter.shown.size(), 2);
    }
    // Two windows with two clicks each make four refused saves, and Zed must still be the one
    // user, under his old name.
    QCOMPARE(data.Count("Users"), 1);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Name FROM Users")).toString(), QStringLiteral("Zed"));
}

void TestUserEditor::duplicateEmailRefusedOnlyForNewUsers()
{
    UsersFixture data;
    data.AddUser(QStringLiteral("Ann"), QString::fromUtf8("ann.müller@example.com"));
    const int bob = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));

    auto newUser = data.Editor(0);
    // Differs from Ann's address in case only, and in a letter outside ASCII. SQLite's own case
    // folding covers ASCII alone, so a plain comparison there would take Ü and ü for different
    // letters and let the duplicate in.
    FillValidUser(newUser.get(), QString::fromUtf8("ANN.MÜLLER@example.com"));
    Click(newUser.get(), "btnOK");
    QCOMPARE(data.prompter.Texts(), QStringList{"A user with the same email already exists in the database"});
    QVERIFY(newUser->isVisible());
    QCOMPARE(data.Count("Users"), 2);

    data.prompter.shown.clear();
    auto existing = data.Editor(bob);
    // A stored user may take an address that another user has. The count of 2 at the end is Ann
    // and Bob sharing it.
    Type(existing.get(), "txtEMail", QString::fromUtf8("ann.müller@example.com"));
    Click(existing.get(), "btnOK");
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(!existing->isVisible());
    QCOMPARE(data.db
                 .Scalar(QStringLiteral("SELECT COUNT(*) FROM Users WHERE Email='%1'")
                             .arg(EncodeForDatabase(QString::fromUtf8("ann.müller@example.com"))))
                 .toInt(),
             2);
}

void TestUserEditor::registrationDateAndStatusDefaults()
{
    UsersFixture data;
    // A stored user whose status is not among the statuses, with a registration date.
    const int stored = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // The date literal puts the day first: 05-03-2003 is 5 March 2003, which the US locale shows
    // as 3/5/2003 below.
    data.db.Exec(QStringLiteral("UPDATE Users SET UserStatus = 99, UserRegistrationDate = #05-03-2003# "
                                "WHERE UserID = %1")
                     .arg(stored));

    auto existing = data.Editor(stored);
    // No item stands for status 99, so the box has nothing selected. Saving in that state must
    // leave the 99 alone, as the stored row shows further down.
    QCOMPARE(Control<QComboBox>(existing.get(), "UserStatus")->currentIndex(), -1);
    // Emptying the date does not clear it: after Apply the box shows the stored date again, and
    // the row still has it.
    Type(existing.get(), "txtRegDate", QString());
    Type(existing.get(), "txtCity", QStringLiteral("Oslo"));
    Click(existing.get(), "btnApply");
    QCOMPARE(BoxText(existing.get(), "txtRegDate"), QStringLiteral("3/5/2003"));
    Click(existing.get(), "btnOK");
    RecordSet row = gDatabase->OpenRecordset(
        QStringLiteral("SELECT UserStatus, UserRegistrationDate FROM Users WHERE UserID = %1").arg(stored));
    QCOMPARE(row.Fields(0).value.toInt(), 99);
    QCOMPARE(row.Fields(1).value.toDate(), QDate(2003, 3, 5));
    row.Close();

    auto newUser = data.Editor(0);
    // A new user's window does not preselect a status. The lowest StatusID, and today's date for
    // the empty date box, are given by the save.
    QCOMPARE(Control<QComboBox>(newUser.get(), "UserStatus")->currentIndex(), -1);
    FillValidUser(newUser.get());
    Click(newUser.get(), "btnApply");
    // The saved user shows the status and date it was given.
    QCOMPARE(Control<QComboBox>(newUser.get(), "UserStatus")->currentData().toInt(), data.firstUserStatus);
    QCOMPARE(BoxText(newUser.get(), "txtRegDate"), FormatShortDate(QDate::currentDate()));
    RecordSet added = gDatabase->OpenRecordset(
        QStringLiteral("SELECT UserStatus, UserRegistrationDate FROM Users WHERE Name = 'Ann'"));
    QCOMPARE(added.Fields(0).value.toInt(), data.firstUserStatus);
    QCOMPARE(added.Fields(1).value.toDate(), QDate::currentDate());
}

void TestUserEditor::savingAUserDeletedElsewhereSaysSo()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    auto editor = data.Editor(user);
    // Removes the row behind the open editor, which still has Bob's key and boxes.
    data.db.Exec(QStringLiteral("DELETE FROM Users"));
    // The edit gives OK something to save. Its update then finds no row to change.
    Type(editor.get(), "txtCity", QStringLiteral("Oslo"));
    Click(editor.get(), "btnOK");
    QCOMPARE(data.prompter.Texts(), QStringList{"This user is no longer in the database; the changes were not saved."});
    QVERIFY(editor->isVisible());
    // The failed update must not turn into an insert that brings the user back.
    QCOMPARE(data.Count("Users"), 0);
}

void TestUserEditor::databaseFailureKeepsTheWindowOpen()
{
    UsersFixture data;
    // Makes the database refuse each insert into Users while this object lives, and Shown() gives
    // the text the user should see for it.
    const RefusingTrigger refuse(QStringLiteral("Users"), QStringLiteral("INSERT"), QStringLiteral("disk says no"));
    auto editor = data.Editor(0);
    FillValidUser(editor.get());
    Click(editor.get(), "btnOK");
    QCOMPARE(data.prompter.Texts(), QStringList{refuse.Shown()});
    QVERIFY(editor->isVisible());
    QCOMPARE(BoxText(editor.get(), "txtName"), QStringLiteral("Ann"));
    // With no row made, the window still stands for a new user, so another try would be an insert
    // again and not an update of a missing row.
    QCOMPARE(g().gCurrentUserID, 0);
}

void TestUserEditor::deleteUserRemovesOrdersAndUserTogether()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int other = data.AddUser(QStringLiteral("Eve"), QStringLiteral("eve@example.com"));
    data.AddUserOrder(user, QStringLiteral("R1"));
    // Eve and her order are there to survive: a delete that is not limited to Bob's key would take
    // them too.
    data.AddUserOrder(other, QStringLiteral("R2"));

    // A new window has nothing to delete and asks nothing.
    auto fresh = data.Editor(0);
    Click(fresh.get(), "btnDeleteUser");
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(fresh->isVisible());

    auto editor = data.Editor(user);
    // A queued answer goes to the next question. Once the queue is empty the prompter's questions
    // count as confirmed, which is why the later clicks delete without queuing anything.
    data.prompter.answers.enqueue(Prompter::Answer::Cancel);
    Click(editor.get(), "btnDeleteUser");
    QCOMPARE(data.Count("Orders"), 2);
    QVERIFY(editor->isVisible());

    // A failure half way deletes nothing.
    {
        // Refusing the delete on Users while allowing it on Orders gives the half-way failure:
        // both orders still being there shows that the two deletes stand or fall together. The
        // trigger goes at the end of this block, so the next click can succeed.
        const RefusingTrigger keep(QStringLiteral("Users"), QStringLiteral("DELETE"), QStringLiteral("kept"));
        Click(editor.get(), "btnDeleteUser");
        QCOMPARE(data.Count("Orders"), 2);
        QVERIFY(editor->isVisible());
        // The confirmation questions were recorded before it, so the failure is the last text.
        QCOMPARE(data.prompter.Texts().last(), keep.Shown());
    }
    data.prompter.shown.clear();
    Click(editor.get(), "btnDeleteUser");
    QCOMPARE(data.prompter.Texts(),
             QStringList{"Are you sure you want to delete this user and his/her orders from the system?\nYou will not "
                         "be able to Un-do this operation!"});
    QVERIFY(!editor->isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT UserID FROM Users")).toInt(), other);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT UserID FROM Orders")).toInt(), other);
}

void TestUserEditor::deleteOrderDeletesTheHighlightedRow()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // The numbers are neither ascending nor descending, so the order of insertion and the sorted
    // order cannot be mistaken for each other.
    for (const char* number : {"B", "D", "A", "C"})
        data.AddUserOrder(user, QLatin1String(number));
    auto editor = data.Editor(user);
    Grid& grid = OrdersGridOf(editor.get());
    QCOMPARE(ColumnTexts(grid, 8), (QStringList{"B", "D", "A", "C"}));

    // Sorted descending by "Order ID" (two header clicks), then the second row clicked: "C".
    ClickCell(grid, 8, 0);
    ClickCell(grid, 8, 0);
    QCOMPARE(ColumnTexts(grid, 8), (QStringList{"D", "C", "B", "A"}));
    // Row 2 is "C" in the sorted grid but "D" in the order of insertion. A delete that looked the
    // row up by its unsorted position would remove the wrong order.
    ClickCell(grid, 3, 2);
    data.prompter.answers.enqueue(Prompter::Answer::Cancel);
    Click(editor.get(), "cmdDeleteOrder");
    QCOMPARE(data.Count("Orders"), 4);
    Click(editor.get(), "cmdDeleteOrder");
    QCOMPARE(
        data.prompter.Texts().last(),
        QStringLiteral("Are you sure you want to delete this order?\nYou will not be able to Un-do this operation!"));
    // The grid was re-read after the delete and is still sorted: the order of insertion would give
    // B, D, A.
    QCOMPARE(ColumnTexts(grid, 8), (QStringList{"D", "B", "A"}));
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE ResellerOrderID = 'C'")).toInt(), 0);

    // Moving down with the keyboard from "B" highlights "A".
    ClickCell(grid, 3, 2);
    // Row 2 is "B" now, and the key moves to row 3, "A". The buttons have to follow a move made
    // without the mouse.
    QTest::keyClick(grid.View(), Qt::Key_Down);
    Click(editor.get(), "cmdDeleteOrder");
    QCOMPARE(ColumnTexts(grid, 8), (QStringList{"D", "B"}));
    QCOMPARE(data.Count("Orders"), 2);
}

void TestUserEditor::newOrderOnAnUnsavedUser()
{
    UsersFixture data;
    const QString question = QStringLiteral("You must create a user before creating a new order in the system. "
                                            "Would you like to save this user now?");
    {
        // Nothing typed: nothing to save, and no order editor.
        auto editor = data.Editor(0);
        // Watches for an order editor that should not appear. The empty callback has nothing to
        // do, and Settled() reports whether the window opened.
        Modal opened;
        WhenModal<frmOrderInfo>([](frmOrderInfo&) {}, &opened);
        Click(editor.get(), "cmdNewOrder");
        QCOMPARE(
            data.prompter.Texts(),
            (QStringList{question, "Please create a New User first, then try and create a New Order in the system"}));
        QCOMPARE(Settled(opened), Modal::NotOpened);
    }
    {
        data.prompter.shown.clear();
        auto editor = data.Editor(0);
        // The question is confirmed and the save is tried, but the address is refused, so there is
        // no user to give an order to.
        FillValidUser(editor.get(), QStringLiteral("not-an-address"));
        Click(editor.get(), "cmdNewOrder");
        QCOMPARE(data.prompter.Texts(), (QStringList{question, "Please specify a valid email address"}));
        QCOMPARE(data.Count("Users"), 0);
    }
    data.prompter.shown.clear();
    auto editor = data.Editor(0);
    FillValidUser(editor.get());
    // -1 is neither a key nor the 0 of a new order, so a callback that did not run fails the
    // checks below.
    int userInEditor = -1, orderInEditor = -1;
    WhenModal<frmOrderInfo>([&](frmOrderInfo&) {
        userInEditor = g().gCurrentUserID;
        orderInEditor = g().gCurrentOrderID;
    });
    // The order editor is modal: it has opened and closed again by the time this returns. The
    // callback therefore has to copy the globals while the window is up.
    Click(editor.get(), "cmdNewOrder");
    QCOMPARE(data.prompter.Texts(), QStringList{question});
    const int user = data.db.Scalar(QStringLiteral("SELECT UserID FROM Users WHERE Name = 'Ann'")).toInt();
    QVERIFY(user != 0);
    QCOMPARE(userInEditor, user);
    QCOMPARE(orderInEditor, 0);
}

// The order editor re-reads the grid when it saves: the row that looks highlighted must stay the one the
// buttons act on.
void TestUserEditor::highlightedRowStaysCurrentAfterTheOrderEditorSaves()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // The three orders are listed as inserted, so row 2, clicked below, is "B".
    for (const char* number : {"A", "B", "C"})
        data.AddUserOrder(user, QLatin1String(number));
    auto editor = data.Editor(user);
    Grid& grid = OrdersGridOf(editor.get());
    ClickCell(grid, 3, 2);
    // Runs inside the open order editor and saves a change there. The comment being found on order
    // "B" afterwards shows that the editor was opened for the clicked row.
    WhenModal<frmOrderInfo>([](frmOrderInfo& order) {
        Type(&order, "txtComments", QStringLiteral("changed"));
        Click(&order, "OKButton");
    });
    Click(editor.get(), "OrderInfo");
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Comments FROM Orders WHERE ResellerOrderID = 'B'")).toString(),
             QStringLiteral("changed"));

    // The view's row counts from 0 and the grid's from 1. If the two part after the re-read, the
    // user sees one row highlighted while the buttons act on another.
    QCOMPARE(grid.View()->currentIndex().row() + 1, grid.Row());
    QCOMPARE(grid.Row(), 2);
    int opened = 0;
    WhenModal<frmOrderInfo>([&](frmOrderInfo&) { opened = g().gCurrentOrderID; });
    Click(editor.get(), "OrderInfo");
    // Opens the editor a second time and compares its order with the key held in row 2. The delete
    // that follows leaves A and C, so both buttons still act on "B".
    QCOMPARE(opened, UserOrderKey(grid, 2));
    data.prompter.answers.enqueue(Prompter::Answer::Ok);
    Click(editor.get(), "cmdDeleteOrder");
    QCOMPARE(ColumnTexts(grid, 8), (QStringList{"A", "C"}));
}

void TestUserEditor::ordersGridShowsTheUsersOrders()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    const int order = data.AddUserOrder(user, QStringLiteral("R'1"));
    // The day comes first, so the date is 1 February 2003. The two encoded texts go in with one
    // arg() call, which does not look for place markers inside them, and the second call fills the
    // remaining %3.
    data.db.Exec(QStringLiteral("UPDATE Orders SET OrderDate = #01-02-2003#, RegCode = 'K|1', DeviceUniqueName = "
                                "'%1', Quantity = 2, Price = 12.5, EmailSent = Yes, Status = '%2', Special4 = 'z' "
                                "WHERE OrderID = %3")
                     .arg(EncodeForDatabase(QStringLiteral("Bob's|Palm")), EncodeForDatabase(QStringLiteral("New")))
                     .arg(order));
    // An order of a device type that no longer exists, and another user's order: neither is listed.
    data.AddUserOrder(user, QStringLiteral("gone"), 999);
    data.AddUserOrder(data.AddUser(QStringLiteral("Eve"), QStringLiteral("eve@example.com")), QStringLiteral("R2"));

    auto editor = data.Editor(user);
    const Grid& grid = OrdersGridOf(editor.get());
    QCOMPARE(grid.MaxCols(), 17);
    QCOMPARE(grid.MaxRows(), 1);
    // The last column holds the OrderID, as the last expected cell shows, and has an empty caption
    // because the user does not see it.
    QVERIFY(grid.ColHidden(17));
    QStringList captions, cells;
    // Row 0 gives the captions and row 1 the single order that is listed.
    for (int col = 1; col <= 17; ++col) {
        captions << grid.CellText(col, 0);
        cells << grid.CellText(col, 1);
    }
    QCOMPARE(captions,
             (QStringList{"Date",
                          "Product Name",
                          "Reg Name",
                          "Reg Code",
                          "Device Type",
                          "Email Sent",
                          "Reseller Name",
                          "Order ID",
                          "Quantity",
                          "Price",
                          "Comments",
                          "Status",
                          "Field 1",
                          "Field 2",
                          "Field 3",
                          "Field 4",
                          ""}));
    // The texts are expected decoded and the date in the locale's short form. DeviceUniqueName
    // shows under "Reg Name" and Special4 under "Field 4", while the fields that were not set show
    // as empty cells.
    QCOMPARE(cells,
             (QStringList{FormatShortDate(QDate(2003, 2, 1)),
                          "Alpha",
                          "Bob's|Palm",
                          "K|1",
                          "Palm OS",
                          "Yes",
                          "Shop",
                          "R'1",
                          "2",
                          "12.5",
                          "",
                          "New",
                          "",
                          "",
                          "",
                          "z",
                          QString::number(order)}));
    // Ten characters, or more where a caption or a text needs them.
    for (int col = 1; col <= kUserOrdersColumns; ++col)
        QVERIFY(grid.ColWidth(col) >= 10);
}

void TestUserEditor::manyOrdersSetTheRowCountOnce()
{
    // A user with tens of thousands of orders: growing the grid row by row took seconds.
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    QStringList expected;
    for (int i = 1; i <= 30; ++i) {
        data.AddUserOrder(user, QStringLiteral("R%1").arg(i));
        expected << QStringLiteral("R%1").arg(i);
    }
    // A grid without an editor around it, filled by a direct call, so that the signals counted are
    // those of one listing.
    Grid grid;
    PrepareUserOrdersGrid(grid);
    // The spies are attached after the grid is prepared, so changes made by the preparation do not
    // count.
    QSignalSpy inserted(grid.View()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(grid.View()->model(), &QAbstractItemModel::modelReset);
    ListUserOrders(grid, user);
    // The rows may arrive by one insertion or by one reset, and either is fine. Growing the grid
    // row by row would give 30 signals for these 30 orders.
    QCOMPARE(inserted.count() + reset.count(), 1);
    QStringList listed;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        listed << grid.CellText(8, row);
    // The orders are expected as inserted. Sorted as text, R10 would come straight after R1.
    QCOMPARE(listed, expected);
}

void TestUserEditor::mainListFollowsTheEditor()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // The main list has a row for each order, so Bob's name stands in it twice.
    data.AddUserOrder(user, QStringLiteral("R1"));
    data.AddUserOrder(user, QStringLiteral("R2"));
    auto main = data.Open();
    Choose(*main, QStringLiteral("ALL"));
    Grid& list = GridOf(*main);
    QCOMPARE(FilledRows(list), 2);

    // Opened from the second row: a saved name and address show in that row at once.
    Modal opened;
    // Runs while the editor is open over the main list, so the list can be checked before the
    // editor closes.
    WhenModal<frmUserInfo>(
        [&](frmUserInfo& editor) {
            Type(&editor, "txtName", QStringLiteral("Robert"));
            Type(&editor, "txtEMail", QStringLiteral("robert@example.com"));
            Click(&editor, "btnApply");
            // Only row 2, which the editor was opened from, changes at once. Bob's other row keeps
            // the old name until the list is read again.
            QCOMPARE(list.CellText(1, 2), QStringLiteral("Robert"));
            QCOMPARE(list.CellText(2, 2), QStringLiteral("robert@example.com"));
            QCOMPARE(list.CellText(1, 1), QStringLiteral("Bob"));
            // An order deleted, then the window closed with Cancel: the list is re-read all the same.
            OrdersGridOf(&editor).SetRow(1);
            // Nothing is queued for the question, so the delete is confirmed. Cancel does not undo
            // it, nor the name already saved with Apply.
            Click(&editor, "cmdDeleteOrder");
            Click(&editor, "btnCancel");
        },
        &opened);
    // Stands in for a double click on column 1 of row 2.
    Q_EMIT list.DoubleClicked(1, 2);
    QCOMPARE(Settled(opened), Modal::Opened);
    // One order is left, and its row shows the new name, which row 1 did not have before the list
    // was re-read.
    QCOMPARE(FilledRows(list), 1);
    QCOMPARE(list.CellText(1, 1), QStringLiteral("Robert"));
    QCOMPARE(g().gCurrentUserID, 0);
}

void TestUserEditor::newUserItemOpensAnEmptyEditor()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    auto main = data.Open();
    // Leaves Bob as the current user, as another window might. The menu item has to set this to 0
    // itself, or the editor would open on Bob.
    g().gCurrentUserID = user;
    Modal opened;
    // Neither "?" nor -1 is an expected result, so these values show up a callback that did not
    // run.
    QString name = QStringLiteral("?");
    int shown = -1;
    WhenModal<frmUserInfo>(
        [&](frmUserInfo& editor) {
            name = BoxText(&editor, "txtName");
            shown = g().gCurrentUserID;
            QCOMPARE(editor.windowTitle(), QStringLiteral("User Info"));
        },
        &opened);
    main->findChild<QAction*>(QStringLiteral("newUserItem"))->trigger();
    QCOMPARE(Settled(opened), Modal::Opened);
    QCOMPARE(shown, 0);
    QCOMPARE(name, QString());
}

// What the user types first goes into the first box: Ctrl+N and a name must give a user of that name.
void TestUserEditor::editorsOpenWithTheFocusInTheirFirstBox()
{
    UsersFixture data;
    const int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    data.AddUserOrder(user, QStringLiteral("R1"));
    auto main = data.Open();
    // Windows are activated through the event loop, so the test waits for the main window before
    // it opens others that should take the focus.
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    // The control of the window that gets the focus as the window is activated.
    const auto focused = [](QWidget& window) {
        // Null when no control of the window has had the focus. The test then fails with a
        // readable name instead of crashing.
        const QWidget* focus = window.focusWidget();
        return focus ? focus->objectName() : QStringLiteral("<none>");
    };
    QString newUser, existingUser, order;
    WhenModal<frmUserInfo>([&](frmUserInfo& editor) { newUser = focused(editor); });
    main->findChild<QAction*>(QStringLiteral("newUserItem"))->trigger();
    QCOMPARE(newUser, QStringLiteral("txtName"));

    Choose(*main, QStringLiteral("ALL"));
    WhenModal<frmUserInfo>([&](frmUserInfo& editor) {
        existingUser = focused(editor);
        // The watcher for the order editor is set inside the user editor's callback, because that
        // window is opened from here by the next click. The inner `editor` is the order window.
        WhenModal<frmOrderInfo>([&](frmOrderInfo& editor) { order = focused(editor); });
        Click(&editor, "OrderInfo");
    });
    Q_EMIT GridOf(*main).DoubleClicked(1, 1);
    QCOMPARE(existingUser, QStringLiteral("txtName"));
    QCOMPARE(order, QStringLiteral("cmbProducts"));
}

void TestUserEditor::germanDatesAndKeptWidths()
{
    // The default locale belongs to the whole process, so it is changed before any window of this
    // test is made and set back before the checks.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    UsersFixture data;
    {
        auto editor = data.Editor(0);
        FillValidUser(editor.get());
        Type(editor.get(), "txtRegDate", QStringLiteral("5.3.2003"));
        // Set in this window and looked for in the next one: a width the user chose outlives the
        // window it was chosen in.
        OrdersGridOf(editor.get()).SetColWidth(3, 17.5);
        Click(editor.get(), "btnOK");
    }
    const int user = data.db.Scalar(QStringLiteral("SELECT UserID FROM Users")).toInt();
    auto again = data.Editor(user);
    // Both values are read while the German locale still applies. Read after the switch back, the
    // date could be shown in the US form.
    const QString shown = BoxText(again.get(), "txtRegDate");
    const QVariant stored
        = data.db.Scalar(QStringLiteral("SELECT UserRegistrationDate FROM Users WHERE UserID = %1").arg(user));
    // Comes before the comparisons because a failing QCOMPARE returns from the function at once,
    // which would leave the tests after this one running with German dates.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(stored, QVariant(QDate(2003, 3, 5)));
    // The date was typed as 5.3.2003, day first, and is shown with two digits for the day and the
    // month.
    QCOMPARE(shown, QStringLiteral("05.03.2003"));
    QCOMPARE(OrdersGridOf(again.get()).ColWidth(3), 17.5);
}

void TestUserEditor::tabFollowsTheWindow()
{
    UsersFixture data;
    auto editor = data.Editor(0);
    // The list begins with the box after txtName, where the focus is when the window opens, and
    // ends with btnOK, the last stop. The orders grid stands in it as QTableView, between the
    // registration date and the order buttons. A control added to the window needs its place here
    // too.
    QCOMPARE(TabOrder(editor.get(), "txtName"),
             (QStringList{"txtEMail",   "txtAddr1",   "txtAddr2",       "txtCity",      "txtState",  "txtZip",
                          "txtCountry", "txtPhone",   "txtCellPhone",   "txtBsnsPhone", "txtFax",    "UserStatus",
                          "txtRegDate", "QTableView", "cmdDeleteOrder", "cmdNewOrder",  "OrderInfo", "btnDeleteUser",
                          "btnApply",   "btnCancel",  "btnOK"}));
}

// The registrar is a static object, so the class is in the registry before main() runs. As every
// test here runs on both engines, its SQL has to be understood on both.
VELMORA_TEST_ON_BOTH_ENGINES(TestUserEditor)
#include "tst_usereditor.moc"
