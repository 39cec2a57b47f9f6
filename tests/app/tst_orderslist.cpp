/*
 * Checks how orders get from the database into the grid: by entry, through the filter, after a
 * refresh and after an edit. A typical test fills the database, opens the main window, picks an
 * entry with Choose and compares the grid, the count in panel 1 and the listed product's key. The
 * grid shows what was read last, so later changes to the database appear only after another
 * listing. Two tests do without the window and prepare a grid of their own. Cells are addressed by
 * column and then row, counted from 1, with the captions in row 0.
 */
#include "OrdersFixture.h"
#include "WindowControls.h"

#include "app/OrdersList.h"
#include "common/GridHelpers.h"
#include "data/Preferences.h"
#include "support/TestMain.h"
#include "users/frmUserInfo.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

namespace {

// Two products with orders, one without; the names carry apostrophes and non-ASCII letters.
struct ListedOrders : OrdersFixture
{
    // Later members use the keys of earlier ones, so the order of declaration matters. The counts
    // expected below rest on this data: two orders for the first product, one for the second, none
    // for the third, three in all. Just one order has its e-mail marked as sent.
    int tools = AddProduct(QStringLiteral("Tom's Tool"));
    int pad = AddProduct(QStringLiteral("Zeta Pad"));
    int empty = AddProduct(QStringLiteral("Empty One"));
    int shop = AddReseller(QStringLiteral("O'Reilly Shop"));
    int sean = AddUser(QStringLiteral("Seán O'Brien"), QStringLiteral("sean@example.ie"));
    int anna = AddUser(QStringLiteral("Anna Müller"), QStringLiteral("anna@example.de"));
    int seanTools = AddOrder(sean, tools, shop, QStringLiteral("Yes"));
    int annaTools = AddOrder(anna, tools, shop);
    int annaPad = AddOrder(anna, pad, shop);
};

// ListOrders reports its progress to such an object. A test that calls it directly has no window
// to show progress in, so the reports are dropped.
class SilentProgress : public ListingProgress
{
public:
    void Start(int) override { }
    void Step(int, int) override { }
    void Finish(int) override { }
};

} // namespace

// Each test has its own database and grid, so the row counts in one do not depend on another.
class TestOrdersList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowShowsEveryColumn();
    void choosingAnEntry_data();
    void choosingAnEntry();
    void choosingTheListedEntryAgainDoesNothing();
    void orderWithoutProductIsCountedButNotListed();
    void largeSelection_data();
    void largeSelection();
    void filterNarrowsAndSwitchingRelists();
    void filterCannotWidenTheProductRestriction();
    void doubleClickOpensTheUserOfAListedOrder_data();
    void doubleClickOpensTheUserOfAListedOrder();
    void refreshWithNoneListsNothing();
    void relistingStartsAtTheFirstRow_data();
    void relistingStartsAtTheFirstRow();
    void savingEditorKeepsSortRowAndScroll();
    void columnsFitTheirTextsUnlessWidthsWereStored();
    void rowHeaderShowsSevenDigitsWhole();
};

void TestOrdersList::rowShowsEveryColumn()
{
    OrdersFixture data;
    const int product = data.AddProduct(QStringLiteral("Tom's Tool"));
    const int reseller = data.AddReseller(QStringLiteral("O'Reilly Shop"));
    const int user = data.AddUser(QStringLiteral("Seán O'Brien"), QStringLiteral("o'brien@example.ie"));
    // The three keys are filled in one by one, then the four texts in a single call, so a percent
    // sign inside one text could not be taken for a place to fill. The names are encoded while the
    // codes are just quoted, as each column is stored.
    const int full = data.Insert(
        QStringLiteral(
            "INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, DeviceUniqueName, OrderDate, "
            "RegCode, EmailSent, Status) VALUES (%1, %2, %3, %4, '%5', #05-03-2003#, %6, Yes, '%7')")
            .arg(user)
            .arg(product)
            .arg(reseller)
            .arg(QuoteForDatabase(QStringLiteral("A-17")),
                 EncodeForDatabase(QStringLiteral("Seán's Palm")),
                 QuoteForDatabase(QStringLiteral("R'1")),
                 EncodeForDatabase(QStringLiteral("Won't ship"))));
    // Every field of the order that may hold no value holds none, the e-mail state included.
    const int bare = data.AddOrder(user, product, reseller, QStringLiteral("NULL"));

    auto window = data.Open();
    Choose(*window, QStringLiteral("Tom's Tool"));

    const Grid& grid = GridOf(*window);
    QCOMPARE(grid.MaxRows(), 2);
    // Keyed by the order's number from column 11, because the test does not rely on which of the
    // two orders comes first.
    QMap<QString, QStringList> rows;
    for (int row = 1; row <= 2; ++row)
        rows.insert(grid.CellText(11, row), RowTexts(grid, row));
    // The texts stand in column order. The date literal 05-03-2003 is shown as 3/5/2003: the first
    // two parts change places and lose their leading zeros.
    const QString shown[] = {QStringLiteral("Seán O'Brien"),
                             QStringLiteral("o'brien@example.ie"),
                             QStringLiteral("Seán's Palm"),
                             QStringLiteral("3/5/2003"),
                             QStringLiteral("R'1"),
                             QStringLiteral("Yes"),
                             QStringLiteral("O'Reilly Shop"),
                             QStringLiteral("A-17"),
                             QStringLiteral("Tom's Tool"),
                             QStringLiteral("Won't ship"),
                             QString::number(full)};
    QCOMPARE(rows.value(QString::number(full)), QStringList(std::begin(shown), std::end(shown)));
    // A missing e-mail state reads "No", whereas the other missing values leave their cells blank.
    const QString empty[] = {QStringLiteral("Seán O'Brien"),
                             QStringLiteral("o'brien@example.ie"),
                             QString(),
                             QString(),
                             QString(),
                             QStringLiteral("No"),
                             QStringLiteral("O'Reilly Shop"),
                             QString(),
                             QStringLiteral("Tom's Tool"),
                             QString(),
                             QString::number(bare)};
    QCOMPARE(rows.value(QString::number(bare)), QStringList(std::begin(empty), std::end(empty)));
    // The key column is hidden from the user, yet its text can still be read from the grid.
    QVERIFY(grid.ColHidden(11));
}

void TestOrdersList::choosingAnEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("listedID"); // -2: the key of "Tom's Tool"
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("filled");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QStringList>("products");

    // Each row starts from "Zeta Pad" listed (1 order).
    QTest::newRow("none clears the grid, panel untouched") << "<none>" << -1 << 50 << 0 << "1 Orders" << QStringList();
    QTest::newRow("product without orders") << "Empty One" << -3 << 50 << 0 << "0 Orders" << QStringList();
    QTest::newRow("one product") << "Tom's Tool" << -2 << 2 << 2 << "2 Orders" << QStringList{"Tom's Tool"};
    QTest::newRow("all products") << "ALL" << 0 << 3 << 3 << "3 Orders" << QStringList{"Tom's Tool", "Zeta Pad"};
}

void TestOrdersList::choosingAnEntry()
{
    QFETCH(QString, entry);
    QFETCH(int, listedID);
    QFETCH(int, rows);
    QFETCH(int, filled);
    QFETCH(QString, panel);
    QFETCH(QStringList, products);

    ListedOrders data;
    auto window = data.Open();
    // Gives each entry an earlier listing to replace, so rows or a count left over from it would
    // show up.
    Choose(*window, QStringLiteral("Zeta Pad"));
    QCOMPARE(FilledRows(GridOf(*window)), 1);

    Choose(*window, entry);
    // Keys are not known until the database is filled, so the data rows use -2 and -3 in place of
    // the keys of the first product and the empty one. The values -1 and 0 are meant literally.
    const int expectedID = listedID == -2 ? data.tools : listedID == -3 ? data.empty : listedID;
    QCOMPARE(g().gListedProductID, expectedID);
    const Grid& grid = GridOf(*window);
    QCOMPARE(grid.MaxRows(), rows);
    QCOMPARE(FilledRows(grid), filled);
    QCOMPARE(PanelText(*window, 1), panel);
    // A set, so that neither the order of the rows nor repeated names matter.
    QSet<QString> names;
    for (int row = 1; row <= filled; ++row)
        names.insert(grid.CellText(9, row));
    QCOMPARE(names, QSet<QString>(products.begin(), products.end()));
    QVERIFY(data.prompter.shown.isEmpty());
}

void TestOrdersList::choosingTheListedEntryAgainDoesNothing()
{
    ListedOrders data;
    auto window = data.Open();
    Choose(*window, QStringLiteral("Tom's Tool"));
    // A new order shows only when the list is read again, which choosing the same product does not do.
    data.AddOrder(data.sean, data.tools, data.shop);
    // Selecting the index that is already current makes a combo box emit no change signal, so the
    // list stays at two orders.
    ProductsOf(*window).setCurrentIndex(ProductsOf(*window).findText(QStringLiteral("Tom's Tool")));
    QCOMPARE(FilledRows(GridOf(*window)), 2);
    // An explicit refresh reads the database again and brings in the third order.
    window->RefreshMainList();
    QCOMPARE(FilledRows(GridOf(*window)), 3);
}

void TestOrdersList::orderWithoutProductIsCountedButNotListed()
{
    ListedOrders data;
    // Leaves one order pointing to a product that is gone.
    data.db.Exec(QStringLiteral("DELETE FROM Products WHERE ProductID = %1").arg(data.pad));
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    QCOMPARE(PanelText(*window, 1), QStringLiteral("3 Orders"));
    QCOMPARE(GridOf(*window).MaxRows(), 3);
    // The count covers all three orders and sizes the grid, but the order without a product fills
    // no row. The filled rows stand together at the top and the spare row 3 stays blank.
    QCOMPARE(FilledRows(GridOf(*window)), 2);
    QVERIFY(RowTexts(GridOf(*window), 3).join(QString()).isEmpty());
}

void TestOrdersList::largeSelection_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted lists") << true;
    QTest::newRow("declined chooses none") << false;
}

void TestOrdersList::largeSelection()
{
    QFETCH(bool, accept);
    ListedOrders data;
    auto window = data.Open();
    // Set after the window is open. With a limit of 2, one order is listed without a question
    // while three orders raise it.
    gSystemSettings().gNumOfRecordsToWarnAbout = 2;
    Choose(*window, QStringLiteral("Zeta Pad"));
    QVERIFY(data.prompter.shown.isEmpty());

    // Queued ahead, because the question comes up inside the Choose call below.
    data.prompter.answers.enqueue(accept ? Prompter::Answer::Ok : Prompter::Answer::Cancel);
    // The question waits for the user, so the program must not look busy meanwhile.
    bool busyWhileAsking = true;
    // Runs at the moment the question is asked. The flag starts out true, so the test also fails
    // if no question comes at all.
    data.prompter.whileAsking = [&] { busyWhileAsking = QGuiApplication::overrideCursor() != nullptr; };
    Choose(*window, QStringLiteral("ALL"));
    QVERIFY(!busyWhileAsking);
    // The busy cursor has to be gone afterwards on both paths, including the one that breaks off.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(data.prompter.Texts(),
             QStringList{"You are about to select 3 records from the database. Do you wish to proceed?"});
    QCOMPARE(ProductsOf(*window).currentText(), accept ? QStringLiteral("ALL") : QStringLiteral("<none>"));
    QCOMPARE(g().gListedProductID, accept ? 0 : -1);
    QCOMPARE(GridOf(*window).MaxRows(), accept ? 3 : 50);
    QCOMPARE(FilledRows(GridOf(*window)), accept ? 3 : 0);
    // Declined, nothing is listed and the count says so, not the last list's count.
    QCOMPARE(PanelText(*window, 1), accept ? QStringLiteral("3 Orders") : QStringLiteral("0 Orders"));
}

void TestOrdersList::filterNarrowsAndSwitchingRelists()
{
    ListedOrders data;
    // Stored before the window opens, so that the filter is already in force for the first
    // listing.
    data.SetPref(QStringLiteral("filter_gEmailSent"), QStringLiteral("Yes"));
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    QCOMPARE(FilledRows(GridOf(*window)), 1);
    QCOMPARE(GridOf(*window).CellText(1, 1), QStringLiteral("Seán O'Brien"));

    // Switches the filter off. The list grows from one order to three without a separate refresh.
    window->findChild<QAction*>(QStringLiteral("filterIsActiveItem"))->trigger();
    QCOMPARE(FilledRows(GridOf(*window)), 3);
    QCOMPARE(PanelText(*window, 1), QStringLiteral("3 Orders"));
}

void TestOrdersList::filterCannotWidenTheProductRestriction()
{
    ListedOrders data;
    Grid grid;
    PrepareOrdersGrid(grid);
    SilentProgress progress;
    // The condition contains an OR. Joined to the product restriction without brackets, the AND
    // would bind first and "1 = 1" would let all three orders through; the single row shows that
    // the restriction holds for the whole condition.
    QVERIFY(ListOrders(grid, data.pad, QStringLiteral("users.name = 'nobody' OR 1 = 1"), progress));
    QCOMPARE(FilledRows(grid), 1);
    QCOMPARE(grid.CellText(9, 1), QStringLiteral("Zeta Pad"));
}

void TestOrdersList::doubleClickOpensTheUserOfAListedOrder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("opens");
    QTest::newRow("header") << "Zeta Pad" << 0 << false;
    QTest::newRow("empty row") << "Empty One" << 3 << false;
    QTest::newRow("listed order") << "Zeta Pad" << 1 << true;
}

void TestOrdersList::doubleClickOpensTheUserOfAListedOrder()
{
    QFETCH(QString, entry);
    QFETCH(int, row);
    QFETCH(bool, opens);
    ListedOrders data;
    auto window = data.Open();
    Choose(*window, entry);
    // The value -7 is no user's key. If it is still there at the end, the window was never opened.
    g().gCurrentUserID = -7;
    int shown = -7;
    Modal opened;
    // The key is read inside the window's handler, which shows that it was set before the window
    // came up.
    WhenModal<frmUserInfo>([&shown](frmUserInfo&) { shown = g().gCurrentUserID; }, &opened);
    // The signal is emitted directly, which lets the test name the header row as easily as a
    // listed one.
    Q_EMIT GridOf(*window).DoubleClicked(2, row);
    QCOMPARE(Settled(opened), opens ? Modal::Opened : Modal::NotOpened);
    QCOMPARE(shown, opens ? data.anna : -7);
}

void TestOrdersList::refreshWithNoneListsNothing()
{
    ListedOrders data;
    auto window = data.Open();
    window->RefreshMainList();
    QCOMPARE(PanelText(*window, 1), QStringLiteral("0 Orders"));
    QCOMPARE(GridOf(*window).MaxRows(), 50);
    QVERIFY(IsGridEmpty(GridOf(*window)));
}

void TestOrdersList::relistingStartsAtTheFirstRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("another product") << "product";
    QTest::newRow("filter switched") << "switch";
    QTest::newRow("refresh") << "refresh";
}

// The user goes down a long list; a new listing shows its first row, and that is the current row.
void TestOrdersList::relistingStartsAtTheFirstRow()
{
    QFETCH(QString, how);
    ListedOrders data;
    // One recursive statement adds 300 orders, enough for the list to need scrolling.
    data.db.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                "INSERT INTO Orders (UserID, ProductID, ResellerID, EmailSent) SELECT %1, %2, %3, No "
                                "FROM n")
                     .arg(data.anna)
                     .arg(data.tools)
                     .arg(data.shop));
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    Grid& grid = GridOf(*window);
    QTableView* view = grid.View();
    view->setFocus();
    // Ctrl+End goes to the last row, so the current row and the scroll position are both far from
    // where a new listing should start.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid.Row(), grid.MaxRows());

    if (how == QLatin1String("product"))
        Choose(*window, QStringLiteral("Tom's Tool"));
    else if (how == QLatin1String("switch"))
        window->findChild<QAction*>(QStringLiteral("filterIsActiveItem"))->trigger();
    else
        window->findChild<QAction*>(QStringLiteral("refreshItem"))->trigger();
    // Scrolling and layout may still be pending, so they are carried out before the positions are
    // read.
    QCoreApplication::processEvents();
    QVERIFY(grid.MaxRows() > 1);
    // The same row in two countings: the grid's rows start at 1, the view's at 0.
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
}

// Sorted, scrolled down, a user opened and saved: the list re-read after the editor stands as the user left it.
void TestOrdersList::savingEditorKeepsSortRowAndScroll()
{
    ListedOrders data;
    // Each added order gets a number of its own from 1001 to 1300, so the sort order and the row
    // the user was on can be told exactly.
    data.db.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                "INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, EmailSent) "
                                "SELECT %1, %2, %3, CAST(1000 + i AS TEXT), No FROM n")
                     .arg(data.anna)
                     .arg(data.tools)
                     .arg(data.shop));
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    Grid& grid = GridOf(*window);
    QTableView* view = grid.View();
    SortGridByColumn(grid, 8, 0);
    // Sorting by the same column again turns the direction round, so the highest number, 1000 +
    // 300, comes to the top.
    SortGridByColumn(grid, 8, 0);
    QCOMPARE(grid.CellText(8, 1), QStringLiteral("1300"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    // One row above the end, so a list that merely jumped to its last row would not pass.
    QTest::keyClick(view, Qt::Key_Up);
    const int row = grid.Row();
    // Remembers which order the row shows, since the same row number could hold a different order
    // after the re-read.
    const QString order = grid.CellText(kOrderIDColumn, row);
    const int scrolled = view->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);

    // The city is not among the list's columns, so saving it leaves the shown texts and their sort
    // order as they were.
    WhenModal<frmUserInfo>([](frmUserInfo& editor) {
        Control<QLineEdit>(&editor, "txtCity")->setText(QStringLiteral("Graz"));
        Click(&editor, "btnOK");
    });
    // Returns after the editor has closed, so the saved value and the re-read list can be checked
    // straight away.
    Q_EMIT grid.DoubleClicked(1, row);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT City FROM Users WHERE UserID = %1").arg(data.anna)).toString(),
             QStringLiteral("Graz"));

    QCOMPARE(grid.SortedColumn(), 8);
    QCOMPARE(grid.SortedDirection(), Grid::Descending);
    QCOMPARE(grid.CellText(8, 1), QStringLiteral("1300"));
    QCOMPARE(grid.Row(), row);
    // The view counts rows from 0 and the grid from 1, hence the added 1.
    QCOMPARE(grid.CellText(kOrderIDColumn, view->currentIndex().row() + 1), order);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
}

void TestOrdersList::columnsFitTheirTextsUnlessWidthsWereStored()
{
    ListedOrders data;
    // Longer than the default width of the address column, so it shows whether columns adapt to
    // their contents.
    const QString email = QStringLiteral("bartholomew.featherstonehaugh@example.co.uk");
    data.AddOrder(data.AddUser(QStringLiteral("Bart"), email), data.pad, data.shop);
    {
        auto window = data.Open();
        Choose(*window, QStringLiteral("ALL"));
        Grid& grid = GridOf(*window);
        // Header sections count from 0 while grid columns count from 1: section 1 is column 2 with
        // the address, and section 9 is column 10, the last one shown.
        QHeaderView* header = grid.View()->horizontalHeader();
        // The longest address of the first rows shows whole, and so does every caption's longest word.
        QVERIFY(header->sectionSize(1) >= grid.View()->fontMetrics().horizontalAdvance(email));
        QVERIFY(header->sectionSize(6) >= header->fontMetrics().horizontalAdvance(QStringLiteral("Reseller")));
        // Widening the window past the columns (maximising it) widens the last column shown.
        const int last = header->sectionSize(9);
        // Makes the window 500 pixels wider than the columns together. The check asks for a gain
        // of 300, which leaves room for the row header, the frame and a scroll bar.
        window->resize(header->length() + 500, window->height());
        QCoreApplication::processEvents();
        QVERIFY(header->sectionSize(9) >= last + 300);
        window->close();
    }
    // The user's own widths, stored, stay as they were.
    data.db.Exec(QStringLiteral("UPDATE Preferences SET fieldValue = '10,6,10,10,10,10,10,10,10,10,0' "
                                "WHERE fieldName = 'main_gridColumns'"));
    // The stored width of 6 is too narrow for the long address. It must survive the listing, so
    // fitting to the texts has to give way to stored widths.
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    QCOMPARE(GridOf(*window).ColWidth(2), 6.0);
}

void TestOrdersList::rowHeaderShowsSevenDigitsWhole()
{
    // At several font sizes, so that rounding of the digit width hides no missing margin.
    for (int pixels : {10, 13, 16, 21}) {
        // A grid on its own is enough, because the row header's width depends on the font and the
        // number of rows, not on any orders.
        Grid grid;
        QFont font = grid.View()->font();
        // The font is set before the grid is prepared and the rows are added, so the header width
        // is worked out with it.
        font.setPixelSize(pixels);
        grid.View()->setFont(font);
        PrepareOrdersGrid(grid);
        grid.SetMaxRows(1000000);
        QHeaderView* header = grid.View()->verticalHeader();
        // The width the style itself asks for to draw the last row's number whole.
        QStyleOptionHeader option;
        // Takes over the header's own state and font metrics, so the style measures under the
        // conditions in which it would draw.
        option.initFrom(header);
        option.orientation = Qt::Vertical;
        option.text = QStringLiteral("1000000");
        const QSize text = header->fontMetrics().size(Qt::TextSingleLine, option.text);
        // The style adds its margins to the bare text size. Comparing with the text width alone
        // would miss a header that cuts off the last digit.
        const int needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, text, header).width();
        QVERIFY2(header->width() >= needed,
                 qPrintable(QStringLiteral("%1 px font: %2 < %3").arg(pixels).arg(header->width()).arg(needed)));
    }
}

// The listing's SQL, with its dates, quoting and Yes/No values, has to give the same rows on both
// engines.
VELMORA_TEST_ON_BOTH_ENGINES(TestOrdersList)
#include "tst_orderslist.moc"
