/*
 * Builds and runs the main window, whose grid lists the orders of the product chosen in the
 * selector. A changed choice reaches ProductSelected, which stores the product's key in
 * gListedProductID (-1 for none, 0 for all), clears the grid and lists again through
 * ShowUsersOrdersList. Toolbar buttons have no commands of their own: they trigger the menu item
 * named in kToolbar. The constructor only builds controls; Load must follow, because it opens the
 * database that the settings, products and orders come from. RestoreLastSelectedProduct comes last
 * and starts the first listing. Closing the window writes the settings that Load reads back.
 */
#include "app/frmMain.h"

#include "app/DatabaseLocation.h"
#include "app/DatabaseTools.h"
#include "app/FlowLayout.h"
#include "app/OrdersList.h"
#include "app/frmAbout.h"
#include "app/frmFilter.h"
#include "app/frmPref.h"
#include "catalogue/frmLookupEditor.h"
#include "catalogue/frmProducts.h"
#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/CsvExport.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/Prompter.h"
#include "common/StatusProgress.h"
#include "common/WaitCursor.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/Maintenance.h"
#include "data/Preferences.h"
#include "import/frmImport.h"
#include "import/frmImportHistory.h"
#include "mail/MailHost.h"
#include "mail/MailLog.h"
#include "mail/SendEmails.h"
#include "mail/frmMailLog.h"
#include "mail/frmSendGeneralEmail.h"
#include "stats/frmStatistics.h"
#include "users/frmUserInfo.h"
#include "users/frmUsers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor; it does not own the window.
frmMain* gMainWindow = nullptr;

// This text is also stored as the last product when nothing is chosen, and ShowUsersOrdersList
// selects the entry by it, so the selector's first entry must carry exactly this text.
const QString kNone = QStringLiteral("<none>");
// These four keys name the stored settings. SavePreferences and the loading methods must use the
// same ones: under a changed key the old value is not found and the default applies.
const char* const kFilterKey = "main_filterIsActiveItem";
const char* const kProductKey = "main_prefLastSelectedProduct";
const char* const kColumnsKey = "main_gridColumns";
const char* const kPlacementKey = "main_windowPlacement";

// One toolbar position. The item name must match an object name given in CreateMenus, because the
// lookup result is used without a null check.
struct ToolbarEntry
{
    const char* key; // null for a separator
    const char* caption;
    const char* description;
    QStyle::StandardPixmap icon;
    const char* item; // the menu item whose command the button runs
};

constexpr ToolbarEntry kSeparator = {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, nullptr};

// Buttons appear in this order from left to right, wrapping into rows. The keys become the
// buttons' object names and are what RunToolbarCommand looks up.
const ToolbarEntry kToolbar[] = {
    {"ImportFile", "Import File...", "Import a reseller's order file", QStyle::SP_DialogOpenButton, "importFileItem"},
    {"NewUser", "New User...", "Create a new user", QStyle::SP_FileIcon, "newUserItem"},
    kSeparator,
    {"DefineFilter",
     "Define Filter...",
     "Define a filter to the orders list",
     QStyle::SP_FileDialogContentsView,
     "defineFilterItem"},
    {"ActivateFilter",
     "Activate Filter",
     "When selected, filter is active",
     QStyle::SP_DialogApplyButton,
     "filterIsActiveItem"},
    kSeparator,
    {"SendRegEmails",
     "Send Registration Emails",
     "Send registration emails to the users in the orders list",
     QStyle::SP_ArrowForward,
     "sendRegEmailsItem"},
    {"SendGeneralEmail",
     "Send General Email...",
     "Send general email to users",
     QStyle::SP_MessageBoxInformation,
     "sendGeneralEmail"},
    kSeparator,
    {"Users",
     "Edit Users...",
     "View and Edit the users' information in the system",
     QStyle::SP_DirHomeIcon,
     "usersItem"},
    {"Products", "Edit Products...", "Edit your products", QStyle::SP_DriveDVDIcon, "productsItem"},
    {"Resellers", "Edit Resellers...", "Edit your resellers list", QStyle::SP_DirIcon, "resellersItem"},
    {"UserStatus",
     "Edit User Status...",
     "Edit the User Status used by the system",
     QStyle::SP_FileDialogInfoView,
     "userStatusesItem"},
    {"OrderStatus",
     "Edit Order Status...",
     "Edit the Order Status used by the system",
     QStyle::SP_FileDialogDetailedView,
     "orderStatusesItem"},
    {"Devices", "Devices...", "Edit the devices types used by the system", QStyle::SP_TitleBarMaxButton, "devicesItem"},
    {"MailAccounts",
     "Edit Email Accounts...",
     "Edit your mail accounts you use with the system",
     QStyle::SP_FileLinkIcon,
     "mailAccountsItem"},
    kSeparator,
    {"Preferences",
     "Edit Preferences...",
     "Edit the system preferences",
     QStyle::SP_FileDialogListView,
     "preferenceItem"},
    {"Refresh", "Refresh List", "Refresh the main list", QStyle::SP_BrowserReload, "refreshItem"},
    {"Help", "Help", "", QStyle::SP_DialogHelpButton, "helpItem"},
};

// The mail runs write panel 4 while they block the window, so it is repainted at once.
class MainMailHost : public MailHost
{
public:
    // Keeps a reference to the label, so the panel must exist before the host is made and must
    // outlive it.
    explicit MainMailHost(QLabel& panel)
        : m_panel(panel)
    {
        // The panel shows the server's own replies.
        m_panel.setTextFormat(Qt::PlainText);
    }
    void ShowEmailStatus(const QString& text) override
    {
        m_panel.setText(text);
        m_panel.setToolTip(text);
        // A plain setText only schedules a paint, which would wait until the blocking mail run
        // returned to the event loop.
        m_panel.repaint();
    }
    // The condition is asked for at each call, so a mail run gets the filter in force at that
    // moment.
    QString OrdersFilterCondition() override { return frmFilter::GetFilterQuery(); }

private:
    QLabel& m_panel;
};

} // namespace

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent)
{
    gMainWindow = this;
    SetMainWindowHost(this);
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));

    // Menus come before the toolbar: CreateToolbar looks up each button's menu item to copy its
    // enabled state.
    CreateMenus();
    GiveCommandShortcutsPrecedence();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);

    CreateToolbar();
    layout->addWidget(ToolbarMain);

    grid = new Grid(central);
    grid->setObjectName(QStringLiteral("grid"));
    grid->View()->setAccessibleName(QStringLiteral("Orders"));
    layout->addWidget(grid, 1);
    // The grid reports its clicks with the column first and the row second; GridDoubleClicked
    // takes them in the same order.
    connect(grid, &Grid::Clicked, this, [this](int col, int row) { SortGridByColumn(*grid, col, row); });
    connect(grid, &Grid::DoubleClicked, this, &frmMain::GridDoubleClicked);
    OpenRowsWithEnter(*grid);

    progressBar = new QProgressBar(central);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setValue(0);
    progressBar->setFixedHeight(fontMetrics().height());
    layout->addWidget(progressBar);

    auto* findFrame = new QGroupBox(QStringLiteral("Find in Table"), central);
    auto* findLayout = new QHBoxLayout(findFrame);
    txtToFind = new QLineEdit(findFrame);
    txtToFind->setObjectName(QStringLiteral("txtToFind"));
    txtToFind->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    // No mnemonic of its own: Alt+F opens the File menu, and Enter in the box presses the button.
    FindBtn = new QPushButton(QStringLiteral("Find"), findFrame);
    FindBtn->setObjectName(QStringLiteral("FindBtn"));
    FindBtn->setDefault(true);
    findLayout->addWidget(txtToFind);
    findLayout->addWidget(FindBtn);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findFrame);
    findRow->addStretch(1);
    layout->addLayout(findRow);
    // The "not found" message is temporary: for 5000 ms it covers the status panels, which then
    // show again by themselves.
    connect(FindBtn, &QPushButton::clicked, this, [this] {
        if (!FindInGrid(*grid, txtToFind->text()))
            statusBar()->showMessage(QStringLiteral("No row holds \"%1\"").arg(txtToFind->text()), 5000);
    });
    // The window's default button: Enter in the find box presses it.
    connect(txtToFind, &QLineEdit::returnPressed, FindBtn, &QPushButton::click);

    setCentralWidget(central);
    CreateStatusBar();
    // The host writes to the fourth panel, so CreateStatusBar must have filled the panels array by
    // now. The window owns the host; SetMailHost is given only a plain pointer.
    m_mailHost = std::make_unique<MainMailHost>(*panels[3]);
    SetMailHost(m_mailHost.get());

    // The opening size; the user may resize and maximise the window, and its placement is remembered.
    const double scale = logicalDpiX() / 96.0;
    // The base size is meant for 96 dpi. At 144 dpi the scale is 1.5 and the window opens at 1191
    // by 825.
    resize(qRound(794 * scale), qRound(550 * scale));
    CentreOnScreen(*this);
}

frmMain::~frmMain()
{
    // Only the window that is still registered clears the registration; if another one had
    // replaced it, that one stays.
    if (gMainWindow == this) {
        gMainWindow = nullptr;
        SetMainWindowHost(nullptr);
    }
    // Withdrawn here because m_mailHost is destroyed after this body, and the mail code would
    // otherwise keep a pointer to a deleted host.
    SetMailHost(nullptr);
}

frmMain* frmMain::Instance()
{
    return gMainWindow;
}

QAction* frmMain::Item(const char* name) const
{
    // Works because CreateMenus makes the window itself the parent of the actions, not the menu.
    // An unknown name gives null.
    return findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void frmMain::CreateMenus()
{
    // Adds a menu item with its name, caption and shortcut, running `command` when chosen.
    const auto add = [this](QMenu* menu, const char* name, const char* caption, const char* shortcut, auto command) {
        auto* action = new QAction(QString::fromLatin1(caption), this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        menu->addAction(action);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    // Makes a command that opens one window; the inner lambda copies the enum value, so it stays
    // valid after CreateMenus returns.
    const auto opens = [this](Window which) { return [this, which] { OpenWindow(which); }; };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setToolTipsVisible(true);
    add(file, "importFileItem", "&Import File...", "Ctrl+I", opens(Window::Import));
    add(file, "importHistoryItem", "Import &History...", "", [this] {
        frmImportHistory history(this);
        history.Load();
        history.exec();
        // The orders on show can only be out of date if an import was undone, so a mere look at
        // the history costs no new listing.
        if (history.UndidAny())
            RefreshMainList();
    });
    add(file, "newUserItem", "&New User...", "Ctrl+N", [this] {
        // Key 0 asks for a new user and must be set before the window opens. Otherwise it would
        // still hold the user of the order opened last.
        g().gCurrentUserID = 0;
        OpenWindow(Window::UserInfo);
    });
    add(file, "exportListItem", "&Export List...", "", &frmMain::ExportList);
    file->addSeparator();
    add(file, "exitItem", "&Quit", "Ctrl+Q", &frmMain::QuitRequested);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    add(edit, "findMenuItem", "&Find...", "Ctrl+F", [this] { txtToFind->setFocus(); });
    edit->addSeparator();
    add(edit, "preferenceItem", "&Preferences...", "", [this] { frmPref::Instance().OpenModal(this); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    // Qt menus hide the tool tips of their items by default; without this the reason that
    // OfferEngineCommands gives for a greyed item would not show.
    tools->setToolTipsVisible(true);
    add(tools, "defineFilterItem", "Define &Filter...", "", [] { frmFilter::Instance().OpenModeless(); });
    // The item toggles itself before it reports the trigger: `checked` is the opposite of its former state.
    add(tools, "filterIsActiveItem", "Filter is &Active", "", &frmMain::SwitchFilter)->setCheckable(true);
    tools->addSeparator();
    add(tools, "sendRegEmailsItem", "&Send Registration Emails", "", &frmMain::SendRegEmails);
    add(tools, "sendGeneralEmail", "Send General E&mail...", "", &frmMain::SendGeneralEmail);
    tools->addSeparator();
    add(tools, "backUpDatabaseItem", "&Back Up Database...", "", [] { BackUpProgramDatabase(); });
    add(tools, "checkCompactDatabaseItem", "&Check and Compact Database", "", [] { CheckAndCompactProgramDatabase(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, "usersItem", "&Users...", "Ctrl+U", opens(Window::Users));
    add(view, "productsItem", "&Products...", "", opens(Window::Products));
    add(view, "resellersItem", "&Resellers...", "", opens(Window::Resellers));
    add(view, "userStatusesItem", "User &Status...", "", opens(Window::UserStatus));
    add(view, "orderStatusesItem", "&Order Status...", "", opens(Window::OrderStatus));
    add(view, "devicesItem", "&Devices...", "", opens(Window::Devices));
    add(view, "mailAccountsItem", "&Mail Accounts...", "", opens(Window::MailAccounts));
    add(view, "mailLogItem", "Mail &Log...", "", [this] {
        frmMailLog log(this);
        log.Load();
        log.exec();
    });
    add(view, "statisticsItem", "&Statistics...", "", [this] {
        // The function itself is handed over, not its result, so the filter condition is read when
        // the statistics code calls it.
        frmStatistics statistics(&frmFilter::GetFilterQuery, this);
        statistics.Load();
        statistics.exec();
    });
    view->addSeparator();
    add(view, "refreshItem", "&Refresh", "Ctrl+R", &frmMain::RefreshMainList);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "aboutItem", "&About...", "", [this] {
        frmAbout about(this);
        about.exec();
    });
    help->addSeparator();
    add(help, "helpItem", "&Help", "", &frmMain::OpenHelp);
}

void frmMain::CreateToolbar()
{
    ToolbarMain = new QWidget(this);
    ToolbarMain->setObjectName(QStringLiteral("ToolbarMain"));
    auto* buttons = new QWidget(ToolbarMain);
    auto* flow = new FlowLayout(buttons, 0);
    // Captions a little smaller than the window's text, as toolbars have them, keep the buttons on two rows.
    const int iconSize = style()->pixelMetric(QStyle::PM_ToolBarIconSize);
    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.75);
    QList<QWidget*> items;
    int buttonHeight = 0;
    for (const ToolbarEntry& entry : kToolbar) {
        // Separators have no key and no menu item, so they must leave the loop before the lookups
        // below.
        if (!entry.key) {
            auto* separator = new QFrame(buttons);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->setFixedWidth(6);
            flow->addWidget(separator);
            items << separator;
            continue;
        }
        auto* button = new QToolButton(buttons);
        const QString key = QLatin1String(entry.key);
        button->setObjectName(key);
        button->setText(QLatin1String(entry.caption));
        button->setIcon(style()->standardIcon(entry.icon));
        button->setIconSize(QSize(iconSize, iconSize));
        button->setFont(captionFont);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // A click leaves the keyboard focus where it was, for instance in the grid or the find
        // box.
        button->setFocusPolicy(Qt::NoFocus);
        // eventFilter reads this property to show the description while the button is held down.
        button->setProperty("description", QLatin1String(entry.description));
        button->setToolTip(QLatin1String(entry.description));
        // Greyed with its menu item while the window behind the command is not there.
        QAction* item = Item(entry.item);
        button->setEnabled(item->isEnabled());
        connect(item, &QAction::enabledChanged, button, &QWidget::setEnabled);
        button->installEventFilter(this);
        // The key is captured by value because the loop's local is gone when the click comes. A
        // checkable button has already toggled itself by then; HandleFilterIsActiveUI afterwards
        // sets it to the menu item's state.
        connect(button, &QToolButton::clicked, this, [this, key] { RunToolbarCommand(key); });
        flow->addWidget(button);
        items << button;
        buttonHeight = qMax(buttonHeight, button->sizeHint().height());
        // Kept in a member because HandleFilterIsActiveUI has to set its checked state together
        // with the menu item's.
        if (key == QLatin1String("ActivateFilter")) {
            button->setCheckable(true);
            activateFilterButton = button;
        }
    }
    // One height for every button and separator, so that the wrapped rows line up.
    for (QWidget* item : items)
        item->setFixedHeight(buttonHeight);

    productsCombo = MakeList(ToolbarMain, "productsCombo", 14);
    productsCombo->setAccessibleName(QStringLiteral("Product"));
    connect(productsCombo, &QComboBox::currentIndexChanged, this, &frmMain::ProductSelected);

    // The selector stands at the right end of the first row; the rows below it use the whole width.
    auto* layout = new QGridLayout(ToolbarMain);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buttons, 0, 0);
    layout->addWidget(productsCombo, 0, 0, Qt::AlignRight | Qt::AlignTop);
    // Both widgets share one grid cell and would overlap. The flow layout therefore leaves room in
    // its first row: for a selector 150 pixels wide it keeps 154 free.
    flow->SetFirstRowReserve(productsCombo->sizeHint().width() + 4);
}

void frmMain::CreateStatusBar()
{
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("statusBar"));
    status->setSizeGripEnabled(true);
    // The array index is one less than the panel number in the object names: panels[0] is "panel1"
    // and carries the order count. "Filter: On" agrees with the default in LoadPreferences.
    const QString texts[4] = {QString(),
                              QStringLiteral("Filter: On"),
                              QStringLiteral("Tip: DoubleClick on a row in the grid in order to get more information"),
                              QStringLiteral("Email status: idle")};
    // Panels 1, 2 and 4 are as wide as their texts; the tip takes the rest, so that at the opening size every
    // text shows whole, and a long count or e-mail state narrows only the tip.
    for (int i = 0; i < 4; ++i) {
        panels[i] = new QLabel(texts[i], status);
        panels[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        panels[i]->setSizePolicy(i == 2 ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
        status->addWidget(panels[i], i == 2 ? 1 : 0);
    }
}

// The order matters. The database opens first, since the later steps read from it, and the grid is
// prepared before LoadPreferences restores its column settings.
void frmMain::Load(const QString& directory)
{
    WaitCursor wait;
    OpenProgramDatabase(directory);
    OfferEngineCommands();
    EnsureMailLog();
    frmPref::init();
    frmFilter::init();
    LoadProducts();
    g().gListedProductID = -1;
    productsCombo->setCurrentIndex(0);
    PrepareGrid();
    LoadPreferences();
}

void frmMain::OfferEngineCommands()
{
    // gDatabase must be open already. The two commands work on a database file, so they are
    // enabled for SQLite only.
    const bool file = gDatabase->Engine() == SqlEngine::Sqlite;
    for (const char* name : {"backUpDatabaseItem", "checkCompactDatabaseItem"}) {
        QAction* item = Item(name);
        item->setEnabled(file);
        item->setToolTip(file ? QString() : QString::fromLatin1(kServerDatabaseTools));
    }
}

bool frmMain::IsFilterActive() const
{
    return Item("filterIsActiveItem")->isChecked();
}

void frmMain::LoadProducts()
{
    // Clearing and filling a combo box changes its current index. Unblocked, those signals would
    // run ProductSelected, which could change the listed product and clear the grid halfway
    // through.
    const QSignalBlocker quiet(productsCombo);
    productsCombo->clear();
    productsCombo->addItem(kNone, -1);
    int index = 1;
    FillProductsCombo(*productsCombo, index);
    productsCombo->addItem(QStringLiteral("ALL"), 0);
    // With nothing chosen, the caller's next setCurrentIndex is a real change and sends its
    // signal, even for index 0.
    productsCombo->setCurrentIndex(-1);
}

void frmMain::ReloadProductsKeepingSelection()
{
    const int listed = g().gListedProductID;
    LoadProducts();
    const int index = productsCombo->findData(listed);
    productsCombo->setCurrentIndex(index >= 0 ? index : 0);
}

void frmMain::ClearGrid()
{
    ClearOrdersGrid(*grid);
}

void frmMain::PrepareGrid()
{
    PrepareOrdersGrid(*grid);
}

// Adds to the grid without clearing it, so callers run ClearGrid first. The filter condition is
// fetched here, which means the filter switch must already be in its new state.
bool frmMain::ShowUsersOrdersList(int inProductID)
{
    WaitCursor wait;
    StatusProgress progress(*progressBar, *panels[0], *statusBar(), QStringLiteral(" Orders"));
    if (ListOrders(*grid, inProductID, frmFilter::GetFilterQuery(), progress))
        return true;
    SelectComboByText(*productsCombo, kNone);
    // The list was declined: nothing is listed, and the count says so.
    panels[0]->setText(QStringLiteral("0 Orders"));
    return false;
}

void frmMain::RefreshMainList()
{
    ClearGrid();
    ShowUsersOrdersList(g().gListedProductID);
}

void frmMain::RefreshMainListInPlace()
{
    // The place is noted by order key before the grid is emptied, since rows can move in the new
    // listing. It is put back only if the listing went through.
    const GridPlace place = KeepGridPlace(*grid, kOrderIDColumn);
    ClearGrid();
    if (ShowUsersOrdersList(g().gListedProductID))
        ReturnToGridPlace(*grid, place);
}

void frmMain::ProductSelected()
{
    // Index -1 means that nothing is chosen, which is no choice to act on.
    if (productsCombo->currentIndex() < 0)
        return;
    const int productID = GetComboItemData(*productsCombo, -1);
    if (productID == g().gListedProductID)
        return;
    // Stored before listing, so that code running during the listing sees the new product. Key -1
    // only clears the grid.
    g().gListedProductID = productID;
    ClearGrid();
    if (productID != -1)
        ShowUsersOrdersList(productID);
}

void frmMain::GridDoubleClicked(int col, int row)
{
    Q_UNUSED(col);
    // Row 0 is the heading row and not an order.
    if (row <= 0)
        return;
    // Text reads the current cell, so row and column must be set first. ShowOrderUser relies on
    // the same current row.
    grid->SetRow(row);
    grid->SetCol(kOrderIDColumn);
    // An empty or non-numeric cell makes toInt report failure, and no user window opens.
    bool isNumber = false;
    const int orderID = grid->Text().toInt(&isNumber);
    if (isNumber && orderID != 0)
        ShowOrderUser(orderID);
}

void frmMain::ShowOrderUser(int orderID)
{
    if (orderID <= 0)
        return;
    g().gCurrentUserID = GetUserIDByOrderID(orderID);
    // A saved name and address show in the row at once; the other rows show them at the next listing.
    const int row = grid->Row();
    frmUserInfo::OpenModal(this, [this, row](const QString& name, const QString& email) {
        grid->SetCellText(1, row, name);
        grid->SetCellText(2, row, email);
    });
}

void frmMain::LoadPreferences()
{
    // Only the program writes "True" or "False"; any other text keeps the default, the filter on.
    const QString active = GetPrefValueFromDatabase(QLatin1String(kFilterKey), QStringLiteral("True"));
    // Setting the state this way changes only the display: setChecked does not send triggered, so
    // SwitchFilter does not run and nothing is listed during loading.
    HandleFilterIsActiveUI(active.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0);
    const QString columns = GetPrefValueFromDatabase(QLatin1String(kColumnsKey), QString());
    if (!columns.isEmpty())
        RestoreGridColumns(*grid, columns);
    // A placement that cannot be restored leaves the opening size and place.
    restoreGeometry(
        QByteArray::fromBase64(GetPrefValueFromDatabase(QLatin1String(kPlacementKey), QString()).toLatin1()));
}

void frmMain::RestoreLastSelectedProduct()
{
    const QString product = GetPrefValueFromDatabase(QLatin1String(kProductKey), kNone);
    if (FindComboIndex(*productsCombo, product) >= 0)
        SelectComboByText(*productsCombo, product);
}

void frmMain::SavePreferences()
{
    SetPrefValueInDatabase(QLatin1String(kFilterKey),
                           IsFilterActive() ? QStringLiteral("True") : QStringLiteral("False"));
    SetPrefValueInDatabase(QLatin1String(kProductKey), productsCombo->currentText());
    SetPrefValueInDatabase(QLatin1String(kColumnsKey), GetGridColumns(*grid));
    // The geometry is binary data; Base64 turns it into plain text that fits a preference value.
    // LoadPreferences decodes it the same way.
    SetPrefValueInDatabase(QLatin1String(kPlacementKey), QString::fromLatin1(saveGeometry().toBase64()));
}

void frmMain::HandleFilterIsActiveUI(bool inSelected)
{
    panels[1]->setText(inSelected ? QStringLiteral("Filter: On") : QStringLiteral("Filter: Off"));
    Item("filterIsActiveItem")->setChecked(inSelected);
    activateFilterButton->setChecked(inSelected);
}

void frmMain::SwitchFilter(bool on)
{
    // The switch must be set before the list is refreshed, because the query reads its state. With
    // no product listed there is nothing to list again.
    HandleFilterIsActiveUI(on);
    if (g().gListedProductID != -1)
        RefreshMainList();
}

void frmMain::RunToolbarCommand(const QString& key)
{
    for (const ToolbarEntry& entry : kToolbar) {
        // The null test keeps separators out: an empty key would otherwise match one and look up a
        // null item name.
        if (entry.key && key.compare(QLatin1String(entry.key), Qt::CaseInsensitive) == 0) {
            // Going through the action gives the same effect as the menu, including the toggling
            // of a checkable item; a disabled action does nothing.
            Item(entry.item)->trigger();
            return;
        }
    }
}

void frmMain::SendRegEmails()
{
    if (g().gListedProductID == -1) {
        prompter().Message(QStringLiteral("Please select a product first"));
        return;
    }
    const QString question = QStringLiteral(
        "This will send Registration Emails to the Users in the current list (using the current filter) who have "
        "not yet received an Email (Email Sent = 'No'). Do you wish to continue?");
    if (prompter().Message(question, Prompter::Buttons::OkCancel, Prompter::Icon::Question) != Prompter::Answer::Ok)
        return;
    WaitCursor wait;
    if (g().gListedProductID > 0) {
        SendRegistrationEmails(QString::number(g().gListedProductID), productsCombo->currentText(), true, 0);
    } else {
        QList<std::pair<int, QString>> products;
        for (int i = 0; i < productsCombo->count(); ++i)
            products.append({productsCombo->itemData(i).toInt(), productsCombo->itemText(i)});
        // A false result leaves the grid as it was; otherwise the list is read again after the
        // run.
        if (!SendAllRegistrationEmails(products))
            return;
    }
    RefreshMainList();
}

void frmMain::SendGeneralEmail()
{
    if (IsGridEmpty(*grid)) {
        prompter().Message(QStringLiteral("The current list is Empty. Please make a selection and try again"));
        return;
    }
    // Must be set before OpenWindow, which returns only after the modal window has closed.
    g().gGeneralEmailList = 1;
    OpenWindow(Window::SendGeneralEmail);
}

void frmMain::ExportList()
{
    StatusProgress progress(*progressBar, *panels[0], *statusBar(), QStringLiteral(" Orders exported"));
    ExportGridToChosenFile(*grid, progress);
}

void frmMain::OpenHelp()
{
    // The guide is among the shared files, which an installed program keeps apart from its database.
    const QString guide = QDir(SharedFilesDirectory(QCoreApplication::applicationDirPath()))
                              .filePath(QStringLiteral(VELMORA_GUIDE_NAME));
    // Results up to 32 count as failure, the convention of the Windows ShellExecute function.
    if (OpenDocument(this, guide) <= 32)
        prompter().Message(
            QStringLiteral("The user guide could not be opened: no program is set to open it.\nIt is at %1")
                .arg(QDir::toNativeSeparators(guide)),
            Prompter::Buttons::Ok,
            Prompter::Icon::Warning);
}

void frmMain::OpenWindow(Window window)
{
    // The import, user, product, lookup and e-mail windows open here, modal over this window (the users list
    // modeless).
    switch (window) {
    case Window::Import:
        frmImport::Instance().OpenModal(this);
        break;
    case Window::UserInfo:
        frmUserInfo::OpenModal(this);
        break;
    case Window::Products:
        frmProducts::OpenModal(this);
        break;
    case Window::Users:
        frmUsers::Instance().OpenModeless();
        break;
    case Window::Resellers:
    case Window::UserStatus:
    case Window::OrderStatus:
    case Window::Devices:
    case Window::MailAccounts:
        // The lookup windows stand in the order of the lookup tables.
        static_assert(int(Window::MailAccounts) - int(Window::Resellers) == int(LookupTable::MailAccounts));
        // The position counted from Resellers selects the table: Resellers gives 0, Devices 3 and
        // MailAccounts 4. The assertion compares only the last entry, so a change of order between
        // them must be made in both enums.
        frmLookupEditor::OpenModal(LookupTable(int(window) - int(Window::Resellers)), this);
        break;
    case Window::SendGeneralEmail:
        frmSendGeneralEmail::Instance().OpenModal(this, *grid);
        break;
    }
}

void frmMain::SelectListedProduct(const QString& productName)
{
    // Choosing the entry that is already current sends no signal, so its orders are not listed
    // again.
    const int index = FindComboIndex(*productsCombo, productName);
    if (index >= 0)
        productsCombo->setCurrentIndex(index);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // The modeless windows beside this one close first, so that they take their own closing steps (the users
    // list stores its filter) before the program ends.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(window) && window->isVisible())
            window->close();
    // Runs while the controls still exist, since the values are read from the selector, the grid
    // and the window itself.
    SavePreferences();
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Only the toolbar buttons are watched: while one is held down panel 3 shows its description.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick double click arrives as this event instead of a press. It needs
    // the same handling, or the release after it would have no matching saved text.
    case QEvent::MouseButtonDblClick:
        m_textBeforeHint = panels[2]->text();
        panels[2]->setText(watched->property("description").toString());
        break;
    case QEvent::MouseButtonRelease:
        // The filter sees the release before the button does, so the former text is back before
        // the command runs.
        panels[2]->setText(m_textBeforeHint);
        break;
    default:
        break;
    }
    // The event is passed on and not consumed; otherwise the buttons would not react to clicks.
    return QMainWindow::eventFilter(watched, event);
}
