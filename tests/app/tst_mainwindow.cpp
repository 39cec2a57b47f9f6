/*
 * Runs the main window on a small database and checks what it shows, what it stores on closing and
 * what its commands do. The data goes in before the window opens, because the product entries and
 * the stored preferences are read then. Helpers reach menu items, toolbar buttons and status
 * panels by object name. Tests of remembered state open a second window on the same database after
 * ResetCrossWindowValues, which stands for a new program start. The prompter records questions and
 * hands out queued answers, so no message box waits for a user.
 */
#include "OrdersFixture.h"

#include "common/GridHelpers.h"
#include "mail/frmSendGeneralEmail.h"
#include "support/TestMain.h"
#include "users/frmUsers.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {

// Members are initialised in the order they are declared, so the keys exist before the orders that
// use them; moving an order up would pass it keys not yet set. Each product has one order, both by
// the same user. The apostrophe in the second name puts quoting to the test wherever that name is
// stored or looked up.
struct TwoProducts : OrdersFixture
{
    int alpha = AddProduct(QStringLiteral("Alpha"));
    int beta = AddProduct(QStringLiteral("Beta's"));
    int reseller = AddReseller(QStringLiteral("Shop"));
    int user = AddUser(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    int alphaOrder = AddOrder(user, alpha, reseller);
    int betaOrder = AddOrder(user, beta, reseller);
};

// The name must belong to an existing action, since findChild returns null for an unknown one and
// the result is dereferenced.
QAction& ItemOf(const frmMain& window, const char* name)
{
    return *window.findChild<QAction*>(QLatin1String(name));
}

// A toolbar button's object name is also the key that RunToolbarCommand takes, so one string
// serves both ways of starting a command.
QToolButton& ButtonOf(const frmMain& window, const char* key)
{
    return *window.findChild<QToolButton*>(QLatin1String(key));
}

// The filter state as each of its three places shows it.
struct FilterShown
{
    bool item;
    bool button;
    QString panel;
    bool operator==(const FilterShown&) const = default;
};

// Reads the menu item, the toolbar button and panel 2 together. A comparison with kFilterOn or
// kFilterOff then fails as soon as one of them lags behind the others.
FilterShown ShownFilter(const frmMain& window)
{
    return {ItemOf(window, "filterIsActiveItem").isChecked(),
            ButtonOf(window, "ActivateFilter").isChecked(),
            PanelText(window, 2)};
}

const FilterShown kFilterOn{true, true, QStringLiteral("Filter: On")};
const FilterShown kFilterOff{false, false, QStringLiteral("Filter: Off")};

// The resting text of panel 3, which a held toolbar button replaces until it is released.
const QString kTip = QStringLiteral("Tip: DoubleClick on a row in the grid in order to get more information");

} // namespace

// Each test builds its own database, so stored values do not pass from one to the next. The users
// list and the e-mail dialog are shared instances, so a test that opens one closes it again.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstStartShowsDefaults();
    void closingStoresAndNextStartRestores();
    void quitStoresNothing();
    void filterSwitch_data();
    void filterSwitch();
    void sendRegistrationEmails_data();
    void sendRegistrationEmails();
    void generalEmailNeedsAList();
    void heldToolbarButtonShowsItsDescription();
    void greyedCommandsDoNothingAndKeepTheirTooltip();
    void resizesAndRemembersItsPlacement();
    void keyboardReachesMenusAndLeavesTheGrid();
    void menuShortcutsWinInTheFindBox();
    void openingSizesShowEveryTextAndDialogsCannotMaximise();
    void noStoredValueKeepsTheProgramFromStarting_data();
    void noStoredValueKeepsTheProgramFromStarting();
};

void TestMainWindow::firstStartShowsDefaults()
{
    TwoProducts data;
    auto window = data.Open();

    QCOMPARE(window->windowTitle(), QStringLiteral("Velmora"));
    // The opening size is given for 96 dpi and grows with the resolution: at 144 dpi the scale is
    // 1.5 and 794 x 550 becomes 1191 x 825.
    const double scale = window->logicalDpiX() / 96.0;
    QCOMPARE(window->size(), QSize(qRound(794 * scale), qRound(550 * scale)));
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    QVERIFY(ShownFilter(*window) == kFilterOn);
    QCOMPARE(PanelText(*window, 3), kTip);
    QCOMPARE(PanelText(*window, 4), QStringLiteral("Email status: idle"));

    const QComboBox& combo = ProductsOf(*window);
    QStringList entries;
    QList<int> keys;
    for (int i = 0; i < combo.count(); ++i) {
        entries << combo.itemText(i);
        keys << combo.itemData(i).toInt();
    }
    QCOMPARE(entries, (QStringList{"<none>", "Alpha", "Beta's", "ALL"}));
    QCOMPARE(keys, (QList<int>{-1, data.alpha, data.beta, 0}));
    QCOMPARE(combo.currentText(), QStringLiteral("<none>"));
    QCOMPARE(g().gListedProductID, -1);
    // With nothing listed the grid still has 50 rows, all of them blank.
    QCOMPARE(GridOf(*window).MaxRows(), 50);
    QVERIFY(IsGridEmpty(GridOf(*window)));

    // Ten of the eleven widths are compared. The eleventh column holds the order's key and is not
    // meant to be seen.
    const QStringList widths = GetGridColumns(GridOf(*window)).split(QLatin1Char(','));
    QCOMPARE(widths.size(), 11);
    QCOMPARE(widths.mid(0, 10), (QStringList{"10", "15", "10", "10", "10", "10", "10", "10", "10", "10"}));
    // Row 0 holds the captions.
    QCOMPARE(GridOf(*window).CellText(6, 0), QStringLiteral("Email Sent"));

    // Reading the keys stored their defaults.
    QCOMPARE(data.Pref(QStringLiteral("main_filterIsActiveItem")), QStringLiteral("True"));
    QCOMPARE(data.Pref(QStringLiteral("main_prefLastSelectedProduct")), QStringLiteral("<none>"));
    QVERIFY(data.prompter.shown.isEmpty());
}

void TestMainWindow::closingStoresAndNextStartRestores()
{
    // Declared outside the inner block, so the database outlives the first window and the second
    // one can read from it.
    TwoProducts data;
    {
        auto window = data.Open();
        Choose(*window, QStringLiteral("Beta's"));
        // The filter starts switched on, so one trigger leaves it off, which differs from the
        // default and can be told apart after the restart.
        ItemOf(*window, "filterIsActiveItem").trigger();
        GridOf(*window).SetColWidth(2, 22.5);
        // Closing is what stores the state, so it has to come after the three changes.
        window->close();
    }
    QCOMPARE(data.Pref(QStringLiteral("main_filterIsActiveItem")), QStringLiteral("False"));
    // The name is stored in its encoded form, so the expected text goes through the same encoding.
    QCOMPARE(data.Pref(QStringLiteral("main_prefLastSelectedProduct")), EncodeForDatabase(QStringLiteral("Beta's")));

    // Clears the values the windows share in memory; without this the second window could look
    // restored without having read the database.
    ResetCrossWindowValues();
    auto window = data.Open();
    QVERIFY(ShownFilter(*window) == kFilterOff);
    QCOMPARE(ProductsOf(*window).currentText(), QStringLiteral("Beta's"));
    QCOMPARE(g().gListedProductID, data.beta);
    // The order's key in column 11 shows that the restored entry was also listed, not merely
    // selected in the box.
    QCOMPARE(GridOf(*window).CellText(11, 1), QString::number(data.betaOrder));
    QCOMPARE(PanelText(*window, 1), QStringLiteral("1 Orders"));
    QCOMPARE(GridOf(*window).ColWidth(2), 22.5);
}

void TestMainWindow::quitStoresNothing()
{
    TwoProducts data;
    // An ordinary close first stores the defaults. The quit below then has stored values that it
    // could wrongly overwrite.
    data.Open()->close();
    {
        auto window = data.Open();
        Choose(*window, QStringLiteral("ALL"));
        ItemOf(*window, "filterIsActiveItem").trigger();
        GridOf(*window).SetColWidth(1, 30);
        // The spy has to be connected before the item is triggered, or it would miss the signal.
        QSignalSpy quit(window.get(), &frmMain::QuitRequested);
        ItemOf(*window, "exitItem").trigger();
        // The window is then destroyed without a call to close, so the changes made in this block
        // must be gone at the next start.
        QCOMPARE(quit.count(), 1);
    }
    ResetCrossWindowValues();
    auto window = data.Open();
    QVERIFY(ShownFilter(*window) == kFilterOn);
    QCOMPARE(ProductsOf(*window).currentText(), QStringLiteral("<none>"));
    QCOMPARE(GridOf(*window).ColWidth(1), 10.0);
}

void TestMainWindow::filterSwitch_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("menu item") << "item";
    QTest::newRow("toolbar button") << "button";
    // Toolbar keys are matched without regard to case.
    QTest::newRow("toolbar key in another case") << "key";
}

void TestMainWindow::filterSwitch()
{
    QFETCH(QString, way);
    TwoProducts data;
    auto window = data.Open();
    // The way is chosen at each call, so both flips of a data row take the same route: the action,
    // a real mouse click or the command key.
    const auto flip = [&] {
        if (way == QLatin1String("item"))
            ItemOf(*window, "filterIsActiveItem").trigger();
        else if (way == QLatin1String("button"))
            QTest::mouseClick(&ButtonOf(*window, "ActivateFilter"), Qt::LeftButton);
        else
            window->RunToolbarCommand(QStringLiteral("activateFILTER"));
    };
    flip();
    QVERIFY(ShownFilter(*window) == kFilterOff);
    // The window's own answer has to agree with the three places that display the state.
    QCOMPARE(window->IsFilterActive(), false);
    flip();
    QVERIFY(ShownFilter(*window) == kFilterOn);
    // With "<none>" chosen nothing was listed.
    QCOMPARE(PanelText(*window, 1), QString());
    QCOMPARE(g().gListedProductID, -1);
}

// The two rows differ in the question's buttons as well as its text: a plain notice offers Ok,
// while the real question can be declined.
void TestMainWindow::sendRegistrationEmails_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::newRow("nothing listed") << "<none>"
                                    << "Please select a product first" << int(Prompter::Buttons::Ok);
    QTest::newRow("a product listed")
        << "Alpha"
        << "This will send Registration Emails to the Users in the current list (using the current filter) who have "
           "not yet received an Email (Email Sent = 'No'). Do you wish to continue?"
        << int(Prompter::Buttons::OkCancel);
}

void TestMainWindow::sendRegistrationEmails()
{
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(int, buttons);
    TwoProducts data;
    auto window = data.Open();
    Choose(*window, entry);
    // The answer is queued before the command, which asks at once. Cancel keeps the run with a
    // listed product from going on to send anything.
    data.prompter.answers.enqueue(Prompter::Answer::Cancel);
    ItemOf(*window, "sendRegEmailsItem").trigger();
    // Comparing with a list of one text also proves that exactly one question was asked, so the
    // element read next exists.
    QCOMPARE(data.prompter.Texts(), QStringList{text});
    QCOMPARE(int(data.prompter.shown[0].buttons), buttons);
}

void TestMainWindow::generalEmailNeedsAList()
{
    TwoProducts data;
    auto window = data.Open();
    // Set explicitly, because this value is shared between windows; the refused command must leave
    // it at 0.
    g().gGeneralEmailList = 0;
    window->RunToolbarCommand(QStringLiteral("SendGeneralEmail"));
    QCOMPARE(data.prompter.Texts(), QStringList{"The current list is Empty. Please make a selection and try again"});
    QCOMPARE(g().gGeneralEmailList, 0);

    Choose(*window, QStringLiteral("Alpha"));
    // The window opens modal; it is closed as soon as its own event loop runs.
    bool opened = false;
    // Has to be scheduled before the trigger, which does not return while the dialog is open. The
    // dialog is rejected from inside its own loop, and its visibility is noted first because it is
    // hidden afterwards.
    QTimer::singleShot(0, window.get(), [&opened] {
        opened = frmSendGeneralEmail::Instance().isVisible();
        frmSendGeneralEmail::Instance().reject();
    });
    ItemOf(*window, "sendGeneralEmail").trigger();
    QVERIFY(opened);
    // Still the single message from the first attempt, so the second one went through without a
    // question.
    QCOMPARE(data.prompter.shown.size(), 1);
    QCOMPARE(g().gGeneralEmailList, 1);
}

void TestMainWindow::heldToolbarButtonShowsItsDescription()
{
    TwoProducts data;
    auto window = data.Open();
    QToolButton& refresh = ButtonOf(*window, "Refresh");
    QCOMPARE(refresh.text(), QStringLiteral("Refresh List"));
    // Press and release are sent separately, since a full click would leave no moment in which to
    // read the held state.
    QTest::mousePress(&refresh, Qt::LeftButton);
    QCOMPARE(PanelText(*window, 3), QStringLiteral("Refresh the main list"));
    QTest::mouseRelease(&refresh, Qt::LeftButton);
    QCOMPARE(PanelText(*window, 3), kTip);
    // The release ran the button's command.
    QCOMPARE(PanelText(*window, 1), QStringLiteral("0 Orders"));
}

// Walks the toolbar as it stands, so the test does not depend on which commands happen to be
// greyed. It then checks that a button takes its enabled state from its menu item.
void TestMainWindow::greyedCommandsDoNothingAndKeepTheirTooltip()
{
    TwoProducts data;
    auto window = data.Open();
    for (const QToolButton* button : window->findChildren<QToolButton*>()) {
        // Tool buttons without a description are not commands; Qt adds some of its own, for
        // instance to extend a toolbar that is too narrow.
        if (button->property("description").isNull())
            continue;
        QCOMPARE(button->toolTip(), button->property("description").toString());
        if (button->isEnabled())
            continue;
        // The command is called by its key because a disabled button would not react to a click. A
        // greyed command that ran after all could give itself away by a message.
        window->RunToolbarCommand(button->objectName());
        QVERIFY2(data.prompter.shown.isEmpty(), qPrintable(button->objectName()));
    }
    // The grid's own commands never depend on another window.
    QVERIFY(ButtonOf(*window, "Refresh").isEnabled());
    QVERIFY(ButtonOf(*window, "DefineFilter").isEnabled());
    // A button follows its menu item, as the windows behind the commands come and go.
    QAction& products = ItemOf(*window, "productsItem");
    // The state is inverted rather than set to a fixed value, so the check means something whether
    // the command starts enabled or greyed, and it is put back afterwards.
    const bool was = products.isEnabled();
    products.setEnabled(!was);
    QCOMPARE(ButtonOf(*window, "Products").isEnabled(), !was);
    products.setEnabled(was);
}

void TestMainWindow::resizesAndRemembersItsPlacement()
{
    TwoProducts data;
    int gridWidth = 0;
    {
        auto window = data.Open();
        // Lets the layout settle, since the grid's width is not final until pending events have
        // run.
        QCoreApplication::processEvents();
        gridWidth = GridOf(*window).width();
        window->resize(window->width() + 200, window->height() + 100);
        QCoreApplication::processEvents();
        // The window gains 200 pixels and the grid has to receive nearly all of them; 10 are left
        // as slack.
        QVERIFY(GridOf(*window).width() >= gridWidth + 190);
        // Six-digit row numbers fit in the row header.
        Grid& grid = GridOf(*window);
        // Only the number of rows is raised. The row header has to widen for the longer numbers
        // without any orders being listed.
        grid.SetMaxRows(100000);
        QHeaderView* rows = grid.View()->verticalHeader();
        QVERIFY(rows->width() >= rows->sizeHint().width());
        // The longest count panel 1 shows is read whole.
        auto* panel1 = window->findChild<QLabel*>(QStringLiteral("panel1"));
        // The text is put straight into the label, which avoids listing that many orders.
        panel1->setText(QStringLiteral("100000 Orders exported"));
        QCoreApplication::processEvents();
        QVERIFY(panel1->contentsRect().width()
                >= panel1->fontMetrics().horizontalAdvance(QStringLiteral("100000 Orders exported")));
        window->close();
    }
    // Only the size is kept. The second window is destroyed on return without being closed.
    const QSize remembered = [&] {
        ResetCrossWindowValues();
        auto window = data.Open();
        return window->size();
    }();
    // No window is at hand here, so the scale comes from the primary screen.
    const double scale = qApp->primaryScreen()->logicalDotsPerInchX() / 96.0;
    const QSize opening(qRound(794 * scale), qRound(550 * scale));
    // The stored size must come back exactly: at 96 dpi that is 994 x 650.
    QCOMPARE(remembered, opening + QSize(200, 100));

    // A placement that cannot be used opens the window at its opening size.
    data.db.Exec("UPDATE Preferences SET fieldValue = 'not a placement' WHERE fieldName = 'main_windowPlacement'");
    // Clears the shared values again, so the size can come from nowhere but the damaged preference
    // or the default.
    ResetCrossWindowValues();
    QCOMPARE(data.Open()->size(), opening);
}

void TestMainWindow::keyboardReachesMenusAndLeavesTheGrid()
{
    TwoProducts data;
    auto window = data.Open();
    // Menu shortcuts and focus changes need an active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Alt+F is expected to open the first menu of the bar, so it is looked up by position.
    QMenu* file = window->menuBar()->actions().constFirst()->menu();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    QVERIFY(file->isVisible());
    // An open menu holds the keyboard, so it is closed before the grid is tried.
    file->close();

    Grid& grid = GridOf(*window);
    // Screen readers announce these names; neither the grid nor the product box carries a caption
    // of its own.
    QVERIFY(!grid.View()->accessibleName().isEmpty());
    QVERIFY(!ProductsOf(*window).accessibleName().isEmpty());
    grid.View()->setFocus();
    // By default a Qt table view uses Tab to step from cell to cell, which would trap a keyboard
    // user in the grid.
    QTest::keyClick(grid.View(), Qt::Key_Tab);
    QVERIFY(!grid.View()->hasFocus());
}

// Ctrl+F puts the focus in the find box; the menu's shortcuts still run their commands from there, and the
// box keeps its text (a line edit erases it on Ctrl+U).
void TestMainWindow::menuShortcutsWinInTheFindBox()
{
    TwoProducts data;
    auto window = data.Open();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    auto* find = window->findChild<QLineEdit*>(QStringLiteral("txtToFind"));
    QVERIFY(find->hasFocus());
    QTest::keyClicks(find, QStringLiteral("Ann"));
    QTest::keyClick(find, Qt::Key_U, Qt::ControlModifier);
    QVERIFY(frmUsers::Instance().isVisible());
    // Closed before going on, so the users list does not stay in front of the box that receives
    // the next keys.
    frmUsers::Instance().close();
    QCOMPARE(find->text(), QStringLiteral("Ann"));

    // Which keys a line edit claims depends on the platform's key scheme (Ctrl+U erases the line under X11, not
    // offscreen): a command on a key every scheme gives the box, Ctrl+Z, shows that the command wins.
    auto* command = new QAction(window.get());
    command->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    window->addAction(command);
    QSignalSpy ran(command, &QAction::triggered);
    // Gives the box an edit that it could undo. If the box took Ctrl+Z for itself, the text would
    // change and the command would not run.
    QTest::keyClicks(find, QStringLiteral("x"));
    QTest::keyClick(find, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ran.count(), 1);
    QCOMPARE(find->text(), QStringLiteral("Annx"));

    // A key that is no command keeps its meaning in the box.
    QTest::keyClick(find, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(find->selectedText(), QStringLiteral("Annx"));

    // Nothing found says so in the status bar.
    window->findChild<QPushButton*>(QStringLiteral("FindBtn"))->click();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No row holds \"Annx\""));
}

void TestMainWindow::openingSizesShowEveryTextAndDialogsCannotMaximise()
{
    TwoProducts data;
    auto window = data.Open();
    // A listing fills panel 1 with a count, so that the panel is measured with a text in it.
    Choose(*window, QStringLiteral("ALL"));
    QCoreApplication::processEvents();
    for (int panel = 1; panel <= 4; ++panel) {
        const auto* label = window->findChild<QLabel*>(QStringLiteral("panel%1").arg(panel));
        QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(label->text()));
    }

    // The users list opens beside the main window, not over it.
    window->resize(300, 300);
    // The top left corner leaves the most room to the right of the main window.
    window->move(0, 0);
    QCoreApplication::processEvents();
    frmUsers& users = frmUsers::Instance();
    users.OpenModeless();
    // True if the users list fits to the right of the main window. With a right edge at 299 and a
    // list 800 wide, the sum 1099 fits a screen that ends at 1919, so the two must not overlap. On
    // a screen too narrow for both, overlapping is accepted.
    const bool room = window->frameGeometry().right() + users.frameGeometry().width()
        <= users.screen()->availableGeometry().right();
    QVERIFY(!room || !users.frameGeometry().intersects(window->frameGeometry()));
    users.close();

    // A fixed dialog tells the window manager which buttons it has: no maximise button.
    frmSendGeneralEmail& dialog = frmSendGeneralEmail::Instance();
    // Without this flag Qt chooses the title bar buttons itself, so the absence of the maximise
    // flag alone would prove little.
    QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
}

// Each row damages one stored preference in a different way: impossible dates, very long texts,
// numbers out of range and lists of the wrong length.
void TestMainWindow::noStoredValueKeepsTheProgramFromStarting_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("negative year") << "filter_gFromDate"
                                   << "2/1/-2003";
    QTest::newRow("negative ISO year") << "filter_gToDate"
                                       << "-0003-02-01";
    // PostgreSQL's texts hold no NUL: no such value can be stored there.
    if (TestEngine() == SqlEngine::Sqlite)
        QTest::newRow("NULs in a pattern") << "filter_gUserName" << QString(499, QChar(0));
    QTest::newRow("long pattern") << "filter_gEmail" << QString(32767, QLatin1Char('*'));
    QTest::newRow("markup, bars, apostrophes") << "filter_gComments"
                                               << "<b>x</b>|'|''";
    // Too large even for a 64-bit integer, so the conversion itself fails.
    QTest::newRow("key too large") << "filter_gResellerID"
                                   << "99999999999999999999";
    // There are eleven columns. The test expects the first width to be 10 and not 9, so a list of
    // the wrong length must not be applied even in part.
    QTest::newRow("202 widths") << "main_gridColumns" << QStringList(202, "9").join(',');
    QTest::newRow("widths of no use") << "main_gridColumns"
                                      << "-1,1e308,nan,\"";
    QTest::newRow("placement of no use") << "main_windowPlacement"
                                         << "AAAA";
    // Negative, and beyond the range of a 32-bit integer as well.
    QTest::newRow("warning count of no use") << "pref_gNumOfRecordsToWarnAbout"
                                             << "-99999999999";
}

// Whatever a stored value holds, the window loads, lists the orders of the product listed last and opens
// with its defaults where the value is of no use.
void TestMainWindow::noStoredValueKeepsTheProgramFromStarting()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    TwoProducts data;
    // Stored before the value under test and before the window opens, so the start has to list
    // orders with the damaged value in place.
    data.SetPref(QStringLiteral("main_prefLastSelectedProduct"), QStringLiteral("ALL"));
    data.SetPref(key, value);
    auto window = data.Open();
    QCOMPARE(ProductsOf(*window).currentText(), QStringLiteral("ALL"));
    // The count itself is left open, because a filter value that is accepted may narrow the list.
    QVERIFY(PanelText(*window, 1).endsWith(QLatin1String(" Orders")));
    QCOMPARE(GridOf(*window).ColWidth(1), 10.0);
}

// The whole class runs once per engine, which is why a data function can ask TestEngine whether a
// value can be stored at all.
VELMORA_TEST_ON_BOTH_ENGINES(TestMainWindow)
#include "tst_mainwindow.moc"
