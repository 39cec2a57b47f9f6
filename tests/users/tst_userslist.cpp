/*
 * Tests the users list window and the query built from its filter. ListedUsers puts four users in
 * a database and opens the window; a test then fills boxes, clicks buttons by name and compares
 * the grid, the count label, the stored preferences and the messages kept by the prompter.
 * eachClause checks the step from filter to SQL alone, without the window. The window comes from
 * frmUsers::Instance() and not from the test, so ListedUsers closes it at the end of each test. An
 * expected count can exceed the names beside it: the user with status 99 is counted but never
 * listed by name.
 */
#include "UsersFixture.h"

#include "common/GridHelpers.h"
#include "data/DateText.h"
#include "mail/frmSendGeneralEmail.h"
#include "support/TestMain.h"
#include "users/UsersFilter.h"
#include "users/frmUsers.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>

Q_DECLARE_METATYPE(UsersFilter)

namespace {

// Users as the user editor stores them, three with a status that exists and one without.
struct ListedUsers : UsersFixture
{
    // These initialisers run after the UsersFixture base is built, so the database and
    // firstUserStatus are ready for them. Each member keeps the key of its row. The dates are day
    // first: this one is 5 March 2003.
    int obrien = AddRegisteredUser("O'Brien", "obrien@example.com", "Ireland", "05-03-2003", firstUserStatus);
    int oscar = AddRegisteredUser("Oscar", "oscar@example.org", "Norway", "01-02-2004", firstUserStatus + 1);
    int muller = AddRegisteredUser("Müller", "mueller@example.de", "Germany", "31-12-2004", firstUserStatus);
    int orphan = AddRegisteredUser("Nobody", "nobody@example.com", "Ireland", "01-01-2003", 99);

    int AddRegisteredUser(const char* name, const char* email, const char* country, const char* date, int status) const
    {
        const int key = AddUser(QString::fromUtf8(name), QString::fromUtf8(email));
        // Each single arg() fills the lowest marker left, so the status must come before the key:
        // %3, then %4. The country is encoded as the program stores text, or the list could not
        // read it back.
        db.Exec(QStringLiteral("UPDATE Users SET Country = '%1', UserRegistrationDate = #%2#, UserStatus = %3 WHERE "
                               "UserID = %4")
                    .arg(EncodeForDatabase(QString::fromUtf8(country)), QLatin1String(date))
                    .arg(status)
                    .arg(key));
        return key;
    }
    // The list is closed (storing its filter) while the database is still there.
    ~ListedUsers() { frmUsers::Instance().close(); }

    frmUsers& OpenList() const
    {
        frmUsers& list = frmUsers::Instance();
        list.OpenModeless();
        return list;
    }
};

// Gives a changeable grid even from a const window, as tests set a column width and emit the
// grid's signals through it.
Grid& GridOfList(const frmUsers& list)
{
    return *Control<Grid>(&list, "grid");
}

QString Panel1(const frmUsers& list)
{
    return Control<QLabel>(&list, "panel1")->text();
}

// Sorted, so a test does not depend on the order of the rows; expected lists must be in the same
// order, by character code: "Müller", "O'Brien", "Oscar". Rows without a name are passed over,
// whether blank filler or a user whose status does not exist.
QStringList ListedNames(const frmUsers& list)
{
    QStringList names;
    const Grid& grid = GridOfList(list);
    // Row 0 holds the captions, so users start at row 1.
    for (int row = 1; row <= grid.MaxRows(); ++row)
        if (!grid.CellText(1, row).isEmpty())
            names << grid.CellText(1, row);
    names.sort();
    return names;
}

} // namespace

class TestUsersList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row of
    // search() starts from values an earlier one left.
    void init() { ResetCrossWindowValues(); }
    void eachClause_data();
    void eachClause();
    void openingShowsTheStoredFilterAndNoList();
    void search_data();
    void search();
    void rowsShowTheirColumns();
    void largeSelectionDeclined();
    void badDateChangesNothing();
    void closingStoresTheBoxes();
    void doubleClickOpensTheUser();
    void enterInTheFindBoxFinds();
    void mainWindowOpensTheListBesideIt();
    void closingTheMainWindowStoresTheList();
    void generalEmailGoesToTheListedUsers();
    void tabFollowsTheWindow();
};

void TestUsersList::eachClause_data()
{
    QTest::addColumn<UsersFilter>("filter");
    QTest::addColumn<QString>("condition");
    // Each row starts from a default filter and changes only the fields it is about, so the
    // condition shows the effect of those fields alone.
    auto row = [](const char* name, auto set, const char* condition) {
        UsersFilter f;
        set(f);
        QTest::newRow(name) << f << QString::fromUtf8(condition);
    };
    row(
        "nothing", [](UsersFilter&) {}, "");
    row(
        "email", [](UsersFilter& f) { f.gEmail = "*@example.com"; }, "users.email LIKE '*@example.com'");
    // The apostrophe becomes U+00FF and the bar U+00FE, the forms the database holds, while the
    // star stays a wildcard.
    row(
        "name encoded", [](UsersFilter& f) { f.gUserName = "O'*|"; }, "users.name LIKE 'O\u00FF*\u00FE'");
    row(
        "country", [](UsersFilter& f) { f.gCountry = "Ire*"; }, "users.country LIKE 'Ire*'");
    // The text decides whether there is a status clause and the key supplies its number. A text
    // without a key therefore asks for status 0, and the next row, a key without a text, asks for
    // nothing.
    row(
        "status typed", [](UsersFilter& f) { f.gUserStatus = "Gold"; }, "users.UserStatus =0");
    row(
        "status key alone", [](UsersFilter& f) { f.gUserStatusID = 2; }, "");
    // 5 March is written day first in the literal, 05-03, and the bound includes the day itself.
    row(
        "from date",
        [](UsersFilter& f) { f.gFromDate = QDate(2003, 3, 5); },
        "users.userRegistrationDate >= #05-03-2003#");
    row(
        "all in order",
        [](UsersFilter& f) {
            // The fields are filled in declaration order, dates before status, whereas the
            // condition puts the status before the dates.
            f = {"E", "N", "C", QDate(2003, 1, 2), QDate(2004, 2, 1), "Active", 1};
        },
        "users.email LIKE 'E' AND users.name LIKE 'N' AND users.country LIKE 'C' AND users.UserStatus =1 AND "
        "users.userRegistrationDate >= #02-01-2003# AND users.userRegistrationDate <= #01-02-2004#");
}

void TestUsersList::eachClause()
{
    QFETCH(UsersFilter, filter);
    QFETCH(QString, condition);
    QCOMPARE(GetUserFilterQuery(filter), condition);
}

void TestUsersList::openingShowsTheStoredFilterAndNoList()
{
    ListedUsers data;
    // The preferences must be in place before OpenList(), as the window fills its boxes from them
    // when it opens.
    data.SetPref(QStringLiteral("user_gUserName"), QStringLiteral("O'*"));
    data.SetPref(QStringLiteral("user_gUserStatus"), QStringLiteral("Active"));
    data.SetPref(QStringLiteral("user_gUserStatusID"), QString::number(data.firstUserStatus));
    data.SetPref(QStringLiteral("user_gFromDate"), QStringLiteral("3/5/2003"));
    // Not a date: loads as an empty box, and the window opens all the same.
    data.SetPref(QStringLiteral("user_gToDate"), QStringLiteral("31/31/2003"));
    frmUsers& list = data.OpenList();
    QVERIFY(list.isVisible());
    QCOMPARE(list.windowTitle(), QStringLiteral("Users"));
    QCOMPARE(BoxText(&list, "txtName"), QStringLiteral("O'*"));
    QCOMPARE(Control<QComboBox>(&list, "UserStatus")->currentText(), QStringLiteral("Active"));
    QCOMPARE(BoxText(&list, "txtFromDate"), FormatShortDate(QDate(2003, 3, 5)));
    QCOMPARE(BoxText(&list, "txtToDate"), QString());
    // An unsearched list is 500 blank rows, not zero rows, so emptiness is checked separately.
    QCOMPARE(GridOfList(list).MaxRows(), 500);
    QVERIFY(IsGridEmpty(GridOfList(list)));

    // Searches with the loaded filter as it stands. O'Brien registered on 5 March 2003, exactly
    // the lower bound, and the unreadable upper date sets no limit.
    Click(&list, "btnSearch");
    QCOMPARE(ListedNames(list), QStringList{"O'Brien"});
    QCOMPARE(Panel1(list), QStringLiteral("1 Users"));
    QVERIFY(data.prompter.shown.isEmpty());
}

// Each row names a box, the text for it, the names then listed and the count shown. Where the
// count is one higher than the number of names, the filter also matched "Nobody", whose status
// does not exist.
void TestUsersList::search_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("count");
    QTest::newRow("nothing set") << ""
                                 << "" << QStringList{"Müller", "O'Brien", "Oscar"} << "4 Users";
    // The apostrophe has to match too, or Oscar would be found as well.
    QTest::newRow("O'* finds O'Brien") << "txtName"
                                       << "O'*" << QStringList{"O'Brien"} << "1 Users";
    QTest::newRow("letter case and umlaut") << "txtName"
                                            << "MÜ*" << QStringList{"Müller"} << "1 Users";
    QTest::newRow("email pattern") << "txtEMail"
                                   << "*.com" << QStringList{"O'Brien"} << "2 Users";
    QTest::newRow("country") << "txtCountry"
                             << "ire*" << QStringList{"O'Brien"} << "2 Users";
    // Dates typed in a box are month first, unlike the day-first literals in the SQL.
    QTest::newRow("from date") << "txtFromDate"
                               << "1/1/2004" << QStringList{"Müller", "Oscar"} << "2 Users";
    // 5 March 2003, O'Brien's own day: the upper bound is inclusive. "Nobody", from 1 January,
    // makes the second user.
    QTest::newRow("to date") << "txtToDate"
                             << "3/5/2003" << QStringList{"O'Brien"} << "2 Users";
    // A text that is no entry of the box has no key, so the search runs on status 0 and finds
    // nobody, rather than ignoring the box.
    QTest::newRow("status typed, none picked") << "UserStatus"
                                               << "Gold" << QStringList{} << "0 Users";
    QTest::newRow("status chosen") << "UserStatus"
                                   << "Inactive" << QStringList{"Oscar"} << "1 Users";
}

void TestUsersList::search()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QString, count);
    ListedUsers data;
    frmUsers& list = data.OpenList();
    if (box == QLatin1String("UserStatus")) {
        QComboBox* status = Control<QComboBox>(&list, "UserStatus");
        const int entry = status->findText(text);
        // findText() gives -1 for a text that is not an entry, such as "Gold"; that one is typed
        // instead of picked.
        if (entry >= 0) {
            status->setCurrentIndex(entry);
            // Qt emits activated only when a user picks an entry, not for setCurrentIndex(), so
            // the test emits it to stand for the pick.
            Q_EMIT status->activated(entry);
        } else {
            status->setEditText(text);
        }
    } else if (!box.isEmpty()) {
        Type(&list, box.toLatin1().constData(), text);
    }
    Click(&list, "btnSearch");
    QCOMPARE(ListedNames(list), names);
    QCOMPARE(Panel1(list), count);
    QVERIFY(data.prompter.shown.isEmpty());
}

void TestUsersList::rowsShowTheirColumns()
{
    ListedUsers data;
    frmUsers& list = data.OpenList();
    Type(&list, "txtName", QStringLiteral("O'Brien"));
    Click(&list, "btnSearch");
    const Grid& grid = GridOfList(list);
    QCOMPARE(grid.MaxRows(), 1);
    QStringList captions, cells;
    // Reads captions from row 0 and the single user from row 1, column by column.
    for (int col = 1; col <= 6; ++col) {
        captions << grid.CellText(col, 0);
        cells << grid.CellText(col, 1);
    }
    QCOMPARE(captions, (QStringList{"Name", "Email", "Country", "User Status", "Reg Date", ""}));
    QCOMPARE(cells,
             (QStringList{"O'Brien",
                          "obrien@example.com",
                          "Ireland",
                          "Active",
                          FormatShortDate(QDate(2003, 3, 5)),
                          QString::number(data.obrien)}));
    // Column 6 has no caption and holds the user's key, so it must stay out of sight.
    QVERIFY(grid.ColHidden(6));
    // Only the first five widths are compared; the hidden key column's is left out.
    QCOMPARE(GetGridColumns(grid).section(QLatin1Char(','), 0, 4), QStringLiteral("20,20,10,12,10"));
}

void TestUsersList::largeSelectionDeclined()
{
    ListedUsers data;
    // With the limit at 3, the two users matching O* come up without a question, while all four
    // need a confirmation.
    gSystemSettings().gNumOfRecordsToWarnAbout = 3;
    frmUsers& list = data.OpenList();
    Type(&list, "txtName", QStringLiteral("O*"));
    Click(&list, "btnSearch");
    QCOMPARE(Panel1(list), QStringLiteral("2 Users"));

    Type(&list, "txtName", QString());
    // Queued before the click, because the search asks its question while the click is being
    // handled.
    data.prompter.answers.enqueue(Prompter::Answer::Cancel);
    Click(&list, "btnSearch");
    // Set back ahead of the comparisons below, since a failing QCOMPARE leaves the function at
    // once and would skip it.
    gSystemSettings().gNumOfRecordsToWarnAbout = 5000;
    QCOMPARE(data.prompter.Texts(),
             QStringList{"You are about to select 4 records from the database. Do you wish to proceed?"});
    QVERIFY(IsGridEmpty(GridOfList(list)));
    // Declining empties the grid, but the label keeps the count of the search before.
    QCOMPARE(Panel1(list), QStringLiteral("2 Users"));
}

void TestUsersList::badDateChangesNothing()
{
    ListedUsers data;
    frmUsers& list = data.OpenList();
    Type(&list, "txtName", QStringLiteral("O'*"));
    Click(&list, "btnSearch");
    // With the name cleared, a search that went ahead despite the date would list more than
    // O'Brien, so the unchanged list proves that it stopped.
    Type(&list, "txtName", QString());
    Type(&list, "txtToDate", QStringLiteral("13/45/2003"));
    Click(&list, "btnSearch");
    QCOMPARE(data.prompter.Texts(), QStringList{"Wrong date format (error 13)"});
    QCOMPARE(ListedNames(list), QStringList{"O'Brien"});
    QCOMPARE(Panel1(list), QStringLiteral("1 Users"));
}

void TestUsersList::closingStoresTheBoxes()
{
    ListedUsers data;
    {
        frmUsers& list = data.OpenList();
        Type(&list, "txtCountry", QStringLiteral("Ire*"));
        Click(&list, "btnSearch");
        // Typed but never searched with: stored as it stands.
        Type(&list, "txtFromDate", QStringLiteral("1/1/2003"));
        Type(&list, "txtToDate", QStringLiteral("not a date"));
        Type(&list, "txtName", QStringLiteral("not searched"));
        GridOfList(list).SetColWidth(2, 31);
        Click(&list, "btnCancel");
        QVERIFY(!list.isVisible());
    }
    QCOMPARE(Stored("user_gCountry"), QStringLiteral("Ire*"));
    // The name is stored as last searched with, here empty, so "not searched" is lost; the two
    // dates are stored as typed, even the one that is no date.
    QCOMPARE(Stored("user_gUserName"), QString());
    QCOMPARE(Stored("user_gFromDate"), QStringLiteral("1/1/2003"));
    QCOMPARE(Stored("user_gToDate"), QStringLiteral("not a date"));

    frmUsers& list = data.OpenList();
    // The column width survives closing as well. The unreadable date, though stored, comes back as
    // an empty box.
    QCOMPARE(GridOfList(list).ColWidth(2), 31.0);
    QCOMPARE(BoxText(&list, "txtFromDate"), FormatShortDate(QDate(2003, 1, 1)));
    QCOMPARE(BoxText(&list, "txtToDate"), QString());
    Click(&list, "btnSearch");
    QCOMPARE(ListedNames(list), QStringList{"O'Brien"});
}

void TestUsersList::doubleClickOpensTheUser()
{
    ListedUsers data;
    frmUsers& list = data.OpenList();
    Type(&list, "txtName", QStringLiteral("Oscar"));
    Click(&list, "btnSearch");
    Grid& grid = GridOfList(list);

    Modal opened;
    // The handler is registered before the double-click, so that it is there if the editor opens;
    // `opened` records whether it did.
    WhenModal<frmUserInfo>([](frmUserInfo&) {}, &opened);
    // The arguments are column, then row: row 0 is the captions, which belong to no user, so
    // nothing may open.
    Q_EMIT grid.DoubleClicked(1, 0);
    QCOMPARE(Settled(opened), Modal::NotOpened);

    QString shownName;
    // The name is read inside the handler, while the editor is open, and compared after it has
    // closed.
    WhenModal<frmUserInfo>([&](frmUserInfo& editor) { shownName = BoxText(&editor, "txtName"); }, &opened);
    Q_EMIT grid.DoubleClicked(2, 1);
    QCOMPARE(Settled(opened), Modal::Opened);
    QCOMPARE(shownName, QStringLiteral("Oscar"));
}

void TestUsersList::enterInTheFindBoxFinds()
{
    ListedUsers data;
    frmUsers& list = data.OpenList();
    Click(&list, "btnSearch");
    Grid& grid = GridOfList(list);
    QLineEdit* find = Control<QLineEdit>(&list, "txtToFind");
    // Part of Müller's email address and of no other cell: the find must look beyond the name
    // column and inside a text. It leaves the grid's current cell on the match, column 2.
    find->setText(QStringLiteral("example.de"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(grid.CellText(1, grid.Row()), QString::fromUtf8("Müller"));
    QCOMPARE(grid.Col(), 2);
    // Enter ran a find, not a search: the list is as it was.
    QCOMPARE(Panel1(list), QStringLiteral("4 Users"));
}

void TestUsersList::mainWindowOpensTheListBesideIt()
{
    ListedUsers data;
    auto main = data.Open();
    main->findChild<QAction*>(QStringLiteral("usersItem"))->trigger();
    const frmUsers& list = frmUsers::Instance();
    QVERIFY(list.isVisible());
    // Not modal, so the main window stays usable beside the list.
    QVERIFY(!list.isModal());
    QVERIFY(IsGridEmpty(GridOfList(list)));
}

void TestUsersList::closingTheMainWindowStoresTheList()
{
    ListedUsers data;
    auto main = data.Open();
    main->findChild<QAction*>(QStringLiteral("usersItem"))->trigger();
    frmUsers& list = frmUsers::Instance();
    Type(&list, "txtCountry", QStringLiteral("Nor*"));
    Click(&list, "btnSearch");
    // The comparisons come before `data` goes out of scope, whose destructor closes the list too;
    // here it must be the main window that closed it and stored the filter.
    main->close();
    QVERIFY(!list.isVisible());
    QCOMPARE(Stored("user_gCountry"), QStringLiteral("Nor*"));
}

void TestUsersList::generalEmailGoesToTheListedUsers()
{
    ListedUsers data;
    frmUsers& list = data.OpenList();
    Modal opened;
    WhenModal<frmSendGeneralEmail>([](frmSendGeneralEmail&) {}, &opened);
    // Before any search there is nobody to write to, so a message appears in place of the email
    // window.
    Click(&list, "btnSendGeneralEmail");
    QCOMPARE(Settled(opened), Modal::NotOpened);
    QCOMPARE(data.prompter.Texts(), QStringList{"The current list is Empty. Please make a selection and try again"});

    Click(&list, "btnSearch");
    int listShown = 0;
    // The global is read while the email window is open and kept for the comparison after it.
    WhenModal<frmSendGeneralEmail>([&listShown](frmSendGeneralEmail&) { listShown = g().gGeneralEmailList; }, &opened);
    Click(&list, "btnSendGeneralEmail");
    QCOMPARE(Settled(opened), Modal::Opened);
    QCOMPARE(listShown, 2);
}

void TestUsersList::tabFollowsTheWindow()
{
    ListedUsers data;
    const frmUsers& list = data.OpenList();
    // The order is followed from the name box, which is itself not in the result; the grid appears
    // under its Qt class name.
    QCOMPARE(TabOrder(&list, "txtName"),
             (QStringList{"txtEMail",
                          "txtCountry",
                          "UserStatus",
                          "txtFromDate",
                          "txtToDate",
                          "btnSearch",
                          "txtToFind",
                          "FindBtn",
                          "btnExportList",
                          "btnSendGeneralEmail",
                          "QTableView",
                          "btnCancel"}));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestUsersList)
#include "tst_userslist.moc"
