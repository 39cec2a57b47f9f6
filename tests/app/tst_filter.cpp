/*
 * Checks the order filter on two levels. TestOrdersFilter compares the SQL condition built from a
 * CommittedFilter, runs it against rows, and sends filters through the stored preferences and
 * back. TestFilterWindow does the same from the boxes and buttons of frmFilter. Both work on the
 * one filter behind gCommittedFilter(), which is reset between tests so that none starts from the
 * values of another. Dates reach CommitFilter as typed text and become QDate values there, while
 * Stored() shows what was written to the database.
 */
#include "OrdersFixture.h"
#include "WindowControls.h"
#include "app/OrdersFilter.h"
#include "app/frmFilter.h"
#include "app/frmMain.h"
#include "data/Database.h"
#include "data/Preferences.h"
#include "data/StoredText.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

// Lets a whole filter be a column of a test table and be read with QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(CommittedFilter)

namespace {

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TestOrdersFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of its table, so a
    // filter committed by one can't reach the next.
    void init() { gCommittedFilter() = CommittedFilter(); }
    void eachClause_data();
    void eachClause();
    void clausesKeepTheirOrder();
    void patternsWithApostrophesMatchStoredRows_data();
    void patternsWithApostrophesMatchStoredRows();
    void commitStoresAndRestartRestores();
    void badDateChangesNothing();
    void unreadableStoredValuesGiveNoDateAndNoKey();
};

void TestOrdersFilter::eachClause_data()
{
    QTest::addColumn<CommittedFilter>("filter");
    QTest::addColumn<QString>("condition");
    // Each row starts from a default filter and lets `set` change it, so the expected condition
    // comes from the named fields alone. The text is compared exactly, down to the missing space
    // in "=4".
    auto row = [](const char* name, auto set, const QString& condition) {
        CommittedFilter f;
        set(f);
        QTest::newRow(name) << f << condition;
    };
    row(
        "reseller key", [](auto& f) { f.gResellerID = 4; }, "orders.resellerID =4");
    // The key decides whether there is a reseller clause; a name without one adds nothing.
    row(
        "reseller name alone", [](auto& f) { f.gResellerName = "Acme"; }, "");
    // Order numbers are stored verbatim, so the pattern is quoted and not encoded: A'* becomes
    // 'A''*' with the apostrophe doubled.
    row(
        "order id stored as typed", [](auto& f) { f.gResellerOrderID = "A'*"; }, "orders.resellerOrderID LIKE 'A''*'");
    row(
        "registration name",
        [](auto& f) { f.gRegistrationName = "*smith*"; },
        "orders.deviceUniqueName LIKE '*smith*'");
    // Here the pattern goes through the storage encoding: the apostrophe becomes U+00FF and the
    // bar U+00FE. Doubling the apostrophe instead would look for a character that encoded text
    // doesn't hold.
    row(
        "comments encoded", [](auto& f) { f.gComments = "it's|x"; }, Utf8("orders.comments LIKE 'it\u00FFs\u00FEx'"));
    // The answer needn't be exact: "YES" and "Yes please" count as Yes, "n" as No, and an empty
    // box gives no clause.
    row(
        "email sent yes", [](auto& f) { f.gEmailSent = "yes"; }, "orders.emailSent = Yes");
    row(
        "email sent YES", [](auto& f) { f.gEmailSent = "YES"; }, "orders.emailSent = Yes");
    row(
        "email sent Yes please", [](auto& f) { f.gEmailSent = "Yes please"; }, "orders.emailSent = Yes");
    row(
        "email sent No", [](auto& f) { f.gEmailSent = "No"; }, "orders.emailSent = No");
    row(
        "email sent n", [](auto& f) { f.gEmailSent = "n"; }, "orders.emailSent = No");
    row(
        "email sent empty", [](auto& f) { f.gEmailSent = ""; }, "");
    // The condition writes dates day first with two digits, so 5 March 2003 is #05-03-2003#. Typed
    // dates such as 3/5/2003 are month first, and mixing the two up would swap day and month
    // without an error.
    row(
        "from date", [](auto& f) { f.gFromDate = QDate(2003, 3, 5); }, "orders.orderDate >= #05-03-2003#");
    row(
        "to date", [](auto& f) { f.gToDate = QDate(2003, 12, 31); }, "orders.orderDate <= #31-12-2003#");
    row(
        "order status", [](auto& f) { f.gStatus = "Paid*"; }, "orders.status LIKE 'Paid*'");
    row(
        "field 1", [](auto& f) { f.gField1 = "a"; }, "orders.special1 LIKE 'a'");
    row(
        "field 2", [](auto& f) { f.gField2 = "b"; }, "orders.special2 LIKE 'b'");
    row(
        "field 3", [](auto& f) { f.gField3 = "c"; }, "orders.special3 LIKE 'c'");
    row(
        "field 4", [](auto& f) { f.gField4 = "d"; }, "orders.special4 LIKE 'd'");
    row(
        "user email", [](auto& f) { f.gEmail = "*@example.com"; }, "users.email LIKE '*@example.com'");
    row(
        "user name encoded", [](auto& f) { f.gUserName = "O'*"; }, Utf8("users.name LIKE 'O\u00FF*'"));
    row(
        "country", [](auto& f) { f.gCountry = "Israel"; }, "users.country LIKE 'Israel'");
    // Unlike a reseller name, a status name without a key still makes a clause, with key 0.
    row(
        "user status typed without a pick", [](auto& f) { f.gUserStatus = "Gold"; }, "users.UserStatus =0");
    row(
        "user status picked",
        [](auto& f) {
            f.gUserStatus = "Gold";
            f.gUserStatusID = 3;
        },
        "users.UserStatus =3");
    // The name switches the status clause on and the key only supplies its value, so key 3 by
    // itself filters nothing.
    row(
        "user status key without a name", [](auto& f) { f.gUserStatusID = 3; }, "");
}

void TestOrdersFilter::eachClause()
{
    QFETCH(CommittedFilter, filter);
    QFETCH(QString, condition);
    QCOMPARE(BuildFilterQuery(filter, true), condition);
    // With the second argument false the condition is empty, whatever the filter holds.
    QCOMPARE(BuildFilterQuery(filter, false), QString());
}

void TestOrdersFilter::clausesKeepTheirOrder()
{
    // Fields left empty must drop out together with their AND, leaving the three set ones joined
    // in the fixed order.
    CommittedFilter example;
    example.gResellerID = 4;
    example.gRegistrationName = "*smith*";
    example.gEmailSent = "No";
    QCOMPARE(
        BuildFilterQuery(example, true),
        QStringLiteral("orders.resellerID =4 AND orders.deviceUniqueName LIKE '*smith*' AND orders.emailSent = No"));

    // The values are given by position, so inserting or moving a member of CommittedFilter shifts
    // those after it. Eighteen values make sixteen clauses: the reseller name and the status name
    // don't appear in the text, their keys 2 and 7 do.
    const CommittedFilter all{"Acme",
                              2,
                              "R1",
                              "Reg",
                              "Com",
                              "Yes",
                              QDate(2003, 1, 2),
                              QDate(2003, 2, 1),
                              "St",
                              "F1",
                              "F2",
                              "F3",
                              "F4",
                              "E",
                              "N",
                              "C",
                              "Gold",
                              7};
    QCOMPARE(BuildFilterQuery(all, true),
             QStringLiteral("orders.resellerID =2 AND orders.resellerOrderID LIKE 'R1' AND orders.deviceUniqueName "
                            "LIKE 'Reg' AND orders.comments LIKE 'Com' AND orders.emailSent = Yes AND orders.orderDate "
                            ">= #02-01-2003# AND orders.orderDate <= #01-02-2003# AND orders.status LIKE 'St' AND "
                            "orders.special1 LIKE 'F1' AND orders.special2 LIKE 'F2' AND orders.special3 LIKE 'F3' AND "
                            "orders.special4 LIKE 'F4' AND users.email LIKE 'E' AND users.name LIKE 'N' AND "
                            "users.country LIKE 'C' AND users.UserStatus =7"));
    // An empty filter gives an empty text, not a condition that is true for any row, so code that
    // puts it after an AND has to check for that.
    QCOMPARE(BuildFilterQuery(CommittedFilter(), true), QString());
}

// O'* must find both orders of O'Brien and none of Oscar, who lacks the apostrophe. A'* must find
// A'1 and A'3 but not A4. In the last row A'3 drops out by its user, and B2 by its number as well
// as its date in 2002, which leaves A'1.
void TestOrdersFilter::patternsWithApostrophesMatchStoredRows_data()
{
    QTest::addColumn<CommittedFilter>("filter");
    QTest::addColumn<QStringList>("matchedOrders");
    CommittedFilter name;
    name.gUserName = "O'*";
    QTest::newRow("user name O'*") << name << QStringList{"A'1", "B2"};
    CommittedFilter orderID;
    orderID.gResellerOrderID = "A'*";
    QTest::newRow("order id A'*") << orderID << QStringList{"A'1", "A'3"};
    CommittedFilter both = name;
    both.gResellerOrderID = "A'*";
    both.gFromDate = QDate(2003, 1, 1);
    QTest::newRow("with a date") << both << QStringList{"A'1"};
}

void TestOrdersFilter::patternsWithApostrophesMatchStoredRows()
{
    QFETCH(CommittedFilter, filter);
    QFETCH(QStringList, matchedOrders);
    TempDatabase db;
    // Names as the user editor stores them (encoded), order numbers as the import does (verbatim).
    for (const auto& [id, name] : {std::pair{1, "O'Brien"}, {2, "Oscar"}})
        db.Exec(QStringLiteral("INSERT INTO Users (UserID, Name) VALUES (%1, '%2')")
                    .arg(id)
                    .arg(EncodeForDatabase(QString::fromUtf8(name))));
    // QuoteForDatabase brings its own quotes, so its placeholder stands bare. The encoded name
    // above needs quotes in the statement, but has no apostrophe left that could end them early.
    for (const auto& [user, orderNumber, date] : {std::tuple{1, "A'1", "01-06-2003"},
                                                  {1, "B2", "01-06-2002"},
                                                  {2, "A'3", "01-06-2003"},
                                                  {2, "A4", "01-06-2003"}})
        db.Exec(QStringLiteral("INSERT INTO Orders (UserID, ResellerOrderID, OrderDate) VALUES (%1, %2, #%3#)")
                    .arg(user)
                    .arg(QuoteForDatabase(QString::fromUtf8(orderNumber)), QLatin1String(date)));

    QStringList found;
    // The filter is never empty here, so it can follow the AND directly. Sorting makes the list
    // comparable with the expected one, as SQL promises no order without it.
    for (RecordSet rs = gDatabase->OpenRecordset(
             QStringLiteral("SELECT orders.resellerOrderID FROM Orders, Users WHERE orders.userID = users.userID AND ")
             + BuildFilterQuery(filter, true) + QStringLiteral(" ORDER BY orders.resellerOrderID"));
         !rs.Eof();
         rs.MoveNext())
        found << rs.Fields(0).value.toString();
    QCOMPARE(found, matchedOrders);
}

void TestOrdersFilter::commitStoresAndRestartRestores()
{
    TempDatabase db;
    ScriptedPrompter prompts;
    gCommittedFilter() = RestoreFilterFromDatabase();

    // Apostrophes, a bar and stars are spread over the fields so that one lost or changed on the
    // way to the database and back shows. The two dates stay empty because CommitFilter takes them
    // as separate text.
    const CommittedFilter candidate{"Joe's Shop",
                                    2,
                                    "A'*",
                                    "a|b",
                                    "Com",
                                    "No",
                                    {},
                                    {},
                                    "Paid",
                                    "1",
                                    "2",
                                    "3",
                                    "4",
                                    "*@x.com",
                                    "O'*",
                                    "Israel",
                                    "Gold",
                                    3};
    // The text is read month first, as 5 March, and the empty one means no limit.
    QVERIFY(CommitFilter(candidate, "3/5/2003", ""));
    CommittedFilter expected = candidate;
    expected.gFromDate = QDate(2003, 3, 5);
    QCOMPARE(gCommittedFilter(), expected);
    QCOMPARE(Stored("filter_gFromDate"), QStringLiteral("3/5/2003"));
    QCOMPARE(Stored("filter_gToDate"), QString());

    // A restart: the stored filter loads into a fresh one.
    QCOMPARE(RestoreFilterFromDatabase(), expected);
    QVERIFY(prompts.shown.isEmpty());
}

void TestOrdersFilter::badDateChangesNothing()
{
    TempDatabase db;
    ScriptedPrompter prompts;
    gCommittedFilter() = RestoreFilterFromDatabase();
    CommittedFilter candidate;
    candidate.gUserName = "Smith";
    QVERIFY(CommitFilter(candidate, "1/2/2003", ""));

    // The second commit pairs a new name and an empty from date, both acceptable, with a to date
    // that is none in either order. If anything were taken over before both dates are read, the
    // name would be Jones or 2 January would be gone.
    candidate.gUserName = "Jones";
    QVERIFY(!CommitFilter(candidate, "", "13/45/2003"));
    QCOMPARE(prompts.Texts(), QStringList{"Wrong date format (error 13)"});
    QCOMPARE(gCommittedFilter().gUserName, QStringLiteral("Smith"));
    QCOMPARE(gCommittedFilter().gFromDate, QDate(2003, 1, 2));
    QCOMPARE(Stored("filter_gUserName"), QStringLiteral("Smith"));
    QCOMPARE(Stored("filter_gToDate"), QString());
}

void TestOrdersFilter::unreadableStoredValuesGiveNoDateAndNoKey()
{
    TempDatabase db;
    RestoreFilterFromDatabase();
    // As after a change of the regional date order, or a hand-edited database.
    SetPrefValueInDatabase("filter_gFromDate", "31.12.2003x");
    SetPrefValueInDatabase("filter_gResellerID", "four");
    SetPrefValueInDatabase("filter_gUserStatusID", "");
    // A readable value among the bad ones shows that they don't spoil the rest: it must come back
    // as 31 December.
    SetPrefValueInDatabase("filter_gToDate", "12/31/2003");
    const CommittedFilter restored = RestoreFilterFromDatabase();
    QCOMPARE(restored.gFromDate, QDate());
    QCOMPARE(restored.gResellerID, 0);
    QCOMPARE(restored.gUserStatusID, 0);
    QCOMPARE(restored.gToDate, QDate(2003, 12, 31));
}

// The window over the committed filter: what Apply, OK and Cancel take over, and what it shows on opening.
class TestFilterWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void badDateKeepsWindowOpenAndChangesNothing();
    void cancelAfterApplyKeepsWhatApplyCommitted();
    void pickedKeysFollowChoicesNotTyping();
    void reopeningAfterRestartShowsStoredFilter();
    void exactNameTypedCountsAsChoosing_data();
    void exactNameTypedCountsAsChoosing();
    void staysInFrontOfTheMainWindowWithTheFocusInItsFirstBox();
    void aPastedNulListsNoRowAndIsStoredAsTheEngineCan();

private:
    // The leading :: reaches the free function, which this member of the same name would otherwise
    // hide. T has to be named by the caller, since no argument tells it.
    template <typename T>
    T* Control(const char* name)
    {
        return ::Control<T>(m_window, name);
    }
    void Click(const char* button) { ::Click(m_window, button); }

    // The window uses both the database and the prompter, so init() makes these first and
    // cleanup() closes the window before releasing them.
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompts;
    // Points to the window that frmFilter::Instance() returns. The fixture doesn't own it, and a
    // test that deletes the window or lets it be replaced must set this again before cleanup()
    // closes it.
    frmFilter* m_window = nullptr;
};

void TestFilterWindow::init()
{
    m_db = std::make_unique<TempDatabase>();
    m_prompts = std::make_unique<ScriptedPrompter>();
    m_db->Exec("INSERT INTO Resellers (resellerID, name) VALUES (4, 'Acme'), (9, 'Bolt')");
    // The statuses that come with the database are removed so that Gold is the one entry, and a
    // single Down key is sure to pick key 3.
    m_db->Exec("DELETE FROM UserStatuses");
    m_db->Exec("INSERT INTO UserStatuses (StatusID, name) VALUES (3, 'Gold')");
    // Comes after the inserts and before the window is opened, so the filter is loaded and the
    // list entries exist by the time the boxes are shown.
    frmFilter::init();
    m_window = &frmFilter::Instance();
    m_window->OpenModeless();
}

// Runs after a failed test too, so the next one starts without an open window or a leftover
// filter.
void TestFilterWindow::cleanup()
{
    m_window->close();
    gCommittedFilter() = CommittedFilter();
    m_prompts.reset();
    m_db.reset();
}

void TestFilterWindow::badDateKeepsWindowOpenAndChangesNothing()
{
    Control<QLineEdit>("txtName")->setText("Smith*");
    Control<QLineEdit>("txtFromDate")->setText("someday");
    // The copy is taken before the buttons are clicked. The name Smith* is valid in itself, but
    // mustn't be committed along with the bad date.
    const CommittedFilter before = gCommittedFilter();

    // Apply and OK each have to complain, hence two equal messages, and OK mustn't close the
    // window.
    Click("btnApply");
    Click("btnOK");
    QCOMPARE(m_prompts->Texts(), QStringList(2, "Wrong date format (error 13)"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(gCommittedFilter(), before);
    QCOMPARE(Stored("filter_gUserName"), QString());
    QCOMPARE(Stored("filter_gFromDate"), QString());
}

void TestFilterWindow::cancelAfterApplyKeepsWhatApplyCommitted()
{
    Control<QLineEdit>("txtName")->setText("Smith*");
    Click("btnApply");
    QVERIFY(m_window->isVisible());
    // This edit comes after Apply, so Cancel drops it without undoing the Smith* already committed
    // and stored.
    Control<QLineEdit>("txtName")->setText("Jones*");
    Click("btnCancel");

    QVERIFY(!m_window->isVisible());
    QCOMPARE(gCommittedFilter().gUserName, QStringLiteral("Smith*"));
    QCOMPARE(Stored("filter_gUserName"), QStringLiteral("Smith*"));
    // Reopened, it starts from the committed filter, not from the discarded edit.
    m_window->OpenModeless();
    QCOMPARE(Control<QLineEdit>("txtName")->text(), QStringLiteral("Smith*"));
}

void TestFilterWindow::pickedKeysFollowChoicesNotTyping()
{
    auto* resellers = Control<QComboBox>("cmbResellers");
    auto* statuses = Control<QComboBox>("cmbUserStatus");
    QTest::keyClick(resellers, Qt::Key_Down); // chooses the first entry, Acme
    QCOMPARE(resellers->currentText(), QStringLiteral("Acme"));
    // The text goes from Acme to Acme Corp without being empty in between, so key 4 stays while
    // the name follows the typing.
    resellers->setEditText("Acme Corp"); // typing keeps the key picked
    statuses->setEditText("Gold"); // set without Enter: never chosen
    Click("btnApply");
    QCOMPARE(gCommittedFilter().gResellerID, 4);
    QCOMPARE(gCommittedFilter().gResellerName, QStringLiteral("Acme Corp"));
    QCOMPARE(frmFilter::GetFilterQuery(), QString()); // no main window: the filter is off
    // Passing true builds the condition as if the filter were on. The status text that was never
    // chosen shows up as key 0.
    QCOMPARE(BuildFilterQuery(gCommittedFilter(), true),
             QStringLiteral("orders.resellerID =4 AND users.UserStatus =0"));

    QTest::keyClick(statuses, Qt::Key_Down);
    // Emptying the box drops key 4, and text set by code doesn't pick key 9 even though it equals
    // that entry's name.
    resellers->setEditText("");
    resellers->setEditText("Bolt"); // typed after emptying: no key
    Click("btnOK");
    QVERIFY(!m_window->isVisible());
    QCOMPARE(gCommittedFilter().gResellerID, 0);
    QCOMPARE(gCommittedFilter().gUserStatusID, 3);
    // A missing key is stored as the text 0, not as an empty value.
    QCOMPARE(Stored("filter_gResellerID"), QStringLiteral("0"));
    QCOMPARE(Stored("filter_gUserStatusID"), QStringLiteral("3"));
}

void TestFilterWindow::reopeningAfterRestartShowsStoredFilter()
{
    QTest::keyClick(Control<QComboBox>("cmbResellers"), Qt::Key_Down);
    Control<QComboBox>("emailSent")->setEditText("No");
    // The two boxes are filled in different notations on purpose: year first is accepted as well
    // as month first, and both must show in the short form after the restart.
    Control<QLineEdit>("txtFromDate")->setText("2003-03-05");
    Control<QLineEdit>("txtToDate")->setText("12/31/2003");
    Click("btnOK");
    const CommittedFilter committed = gCommittedFilter();
    QCOMPARE(committed.gFromDate, QDate(2003, 3, 5));

    // A restart: the stored filter loads into a fresh one and a new window, whose date boxes show the short form.
    gCommittedFilter() = CommittedFilter();
    // Once the window is deleted, Instance() has to supply another, so m_window is fetched anew
    // below. The filter is cleared first, so what init() brings back can only come from the
    // database.
    delete m_window;
    frmFilter::init();
    QCOMPARE(gCommittedFilter(), committed);
    m_window = &frmFilter::Instance();
    m_window->OpenModeless();
    QCOMPARE(Control<QLineEdit>("txtFromDate")->text(), QStringLiteral("3/5/2003"));
    QCOMPARE(Control<QLineEdit>("txtToDate")->text(), QStringLiteral("12/31/2003"));
    QCOMPARE(Control<QComboBox>("cmbResellers")->currentText(), QStringLiteral("Acme"));
    QCOMPARE(Control<QComboBox>("emailSent")->currentText(), QStringLiteral("No"));
    // Applying the reopened window unchanged shows that it holds the key behind the name Acme and
    // not just the text; otherwise the key would fall to 0.
    Click("btnApply");
    QCOMPARE(gCommittedFilter().gResellerID, 4);
}

// The last two rows guard against the completion an editable QComboBox does by default, inline and
// without regard to letter case, which could turn text that is merely close into a choice of Gold.
void TestFilterWindow::exactNameTypedCountsAsChoosing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::newRow("the entry's name") << "Gold" << 3;
    QTest::newRow("in another letter case") << "gOLD" << 0;
    QTest::newRow("part of it") << "Gol" << 0;
}

// Typing an entry's whole name and pressing Enter chooses the entry, as picking it from the list does.
void TestFilterWindow::exactNameTypedCountsAsChoosing()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    auto* statuses = Control<QComboBox>("cmbUserStatus");
    statuses->setFocus();
    // The keys go to the line edit inside the box, where real typing arrives, and Return there is
    // what turns the text into a choice.
    QTest::keyClicks(statuses->lineEdit(), typed);
    QTest::keyClick(statuses->lineEdit(), Qt::Key_Return);
    Click("btnOK");
    QCOMPARE(gCommittedFilter().gUserStatusID, key);
    // The clause is there in all three rows because the box isn't empty; the key alone tells
    // whether the entry was chosen.
    QCOMPARE(BuildFilterQuery(gCommittedFilter(), true), QStringLiteral("users.UserStatus =%1").arg(key));
}

void TestFilterWindow::staysInFrontOfTheMainWindowWithTheFocusInItsFirstBox()
{
    // init() opened the window while there was no main window. It is closed and opened again so
    // that it can take the new main window as its parent.
    m_window->close();
    frmMain main;
    main.show();
    m_window = &frmFilter::Instance();
    m_window->OpenModeless();
    // Qt reports a focus widget only while one of the program's windows is active, so the check of
    // the focus has to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // A window with a parent stays in front of it, yet remains a window of its own and, not being
    // modal, leaves the parent usable.
    QCOMPARE(m_window->parentWidget(), &main);
    QVERIFY(m_window->isWindow());
    QVERIFY(!m_window->isModal());
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>("txtEMail"));
    // The main window can still be used while the filter is open.
    QVERIFY(main.isEnabled());
    m_window->close();
    // A QWidget deletes its children, so the filter window must leave `main` before `main` goes
    // out of scope, or cleanup() would use a deleted window. Passing the flags along keeps its
    // window type.
    m_window->setParent(nullptr, m_window->windowFlags());
}

// PostgreSQL's text holds no NUL: there a NUL pasted into a box must neither end the program, through the list's
// query or the stored filter, nor find a row. SQLite keeps it, and finds none either.
void TestFilterWindow::aPastedNulListsNoRowAndIsStoredAsTheEngineCan()
{
    m_window->close();
    m_db->Exec("INSERT INTO Products (ProductName) VALUES ('Tool')");
    m_db->Exec("INSERT INTO Users (Name) VALUES ('Smith')");
    // One user and one product make one pair, so the SELECT inserts a single order.
    m_db->Exec("INSERT INTO Orders (UserID, ProductID, ResellerID, EmailSent) "
               "SELECT UserID, ProductID, 4, No FROM Users, Products");
    frmMain main;
    main.Load(m_db->Dir());
    main.show();
    Choose(main, QStringLiteral("ALL"));
    // The row is listed before the filter is applied, so the 0 further down is the filter's doing
    // and not that of an empty list.
    QCOMPARE(FilledRows(GridOf(main)), 1);

    m_window = &frmFilter::Instance();
    m_window->OpenModeless();
    // Without the NUL the pattern would be Smith* and find the order, so an empty list shows that
    // the query doesn't simply drop it.
    const QString pasted = QStringLiteral("Sm") + QChar(0) + QStringLiteral("ith*");
    Control<QLineEdit>("txtName")->setText(pasted);
    Click("btnApply");
    QVERIFY(m_window->isVisible());
    QCOMPARE(gCommittedFilter().gUserName, pasted);
    QCOMPARE(FilledRows(GridOf(main)), 0);
    QVERIFY(m_prompts->shown.isEmpty());
    // The NUL is left out of the stored text on PostgreSQL only, giving Smith*. The filter in
    // memory keeps what was pasted on both engines.
    QCOMPARE(Stored("filter_gUserName"), TestEngine() == SqlEngine::Postgres ? QStringLiteral("Smith*") : pasted);

    Click("btnOK");
    // As in the test before, the shared window must outlive `main`, since cleanup() still closes
    // it.
    m_window->setParent(nullptr, m_window->windowFlags());
}

VELMORA_TEST_ON_BOTH_ENGINES(TestOrdersFilter)
VELMORA_TEST_ON_BOTH_ENGINES(TestFilterWindow)
#include "tst_filter.moc"
