#pragma once

#include "common/MainWindowHost.h"

#include <QMainWindow>
#include <memory>

class Grid;
class MailHost;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// The main window: toolbar, product selector, orders grid, find frame, progress bar and status bar.
class frmMain : public QMainWindow, public MainWindowHost
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one main window, or null before it is created.
    static frmMain* Instance();
    QWidget* ParentWindow() override { return this; }

    // The window's load: opens the database in `directory`, loads the settings and the filter, fills the
    // product selector, prepares the grid and restores the filter state, columns and placement of the last run.
    void Load(const QString& directory);
    // Chooses the product chosen last, which lists it; called once the window shows, so that a long listing
    // and its large-selection question come over the window and its progress bar.
    void RestoreLastSelectedProduct();

    // The checked state of "Filter is &Active": the one place that says whether the orders filter applies.
    bool IsFilterActive() const;
    // ClearGrid, then ShowUsersOrdersList(gListedProductID).
    void RefreshMainList() override;
    // The same after an editor saved: the user's sort, highlighted order and scroll position stay.
    void RefreshMainListInPlace() override;

    // "<none>", the products, "ALL"; nothing chosen afterwards.
    void LoadProducts();
    // LoadProducts, then the product listed before is chosen again by its key, "<none>" when it is gone: a
    // product added or deleted before it in the list must not switch the list to another product.
    void ReloadProductsKeepingSelection() override;
    // Chooses the selector's entry of this name (any letter case), which lists its orders; none, nothing.
    void SelectListedProduct(const QString& productName) override;
    void ClearGrid();
    void PrepareGrid();
    // Lists the orders of a product (0: all) under the filter; a declined large selection chooses "<none>" and
    // gives false.
    bool ShowUsersOrdersList(int inProductID);

    void LoadPreferences();
    // Backup, compacting and the import only on a database file; on PostgreSQL their items say why they are off.
    void OfferEngineCommands();
    void SavePreferences();
    // Shows the filter state in panel 2, the check item and toolbar button 5 at once.
    void HandleFilterIsActiveUI(bool inSelected);

    // Runs the command of the toolbar button with this key (any letter case).
    void RunToolbarCommand(const QString& key);

Q_SIGNALS:
    // "&Quit": the program ends at once, without any window's closing steps.
    void QuitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The windows of the other subsystems that the menus and toolbar open.
    enum class Window {
        Import,
        UserInfo,
        Users,
        Products,
        Resellers,
        UserStatus,
        OrderStatus,
        Devices,
        MailAccounts,
        SendGeneralEmail
    };

    void CreateMenus();
    void CreateToolbar();
    void CreateStatusBar();
    QAction* Item(const char* name) const;

    void ProductSelected();
    void GridDoubleClicked(int col, int row);
    void ShowOrderUser(int orderID);
    void SwitchFilter(bool on);
    void SendRegEmails();
    void SendGeneralEmail();
    // "&Export List...": the orders grid as it shows, to a CSV file the user names.
    void ExportList();
    void OpenHelp();
    void OpenWindow(Window window);

    Grid* grid = nullptr;
    QComboBox* productsCombo = nullptr;
    QProgressBar* progressBar = nullptr;
    QLineEdit* txtToFind = nullptr;
    QPushButton* FindBtn = nullptr;
    QWidget* ToolbarMain = nullptr;
    QToolButton* activateFilterButton = nullptr;
    QLabel* panels[4] = {};
    // Panel 4 and the orders filter for the mail runs.
    std::unique_ptr<MailHost> m_mailHost;
    // Panel 3's text while a toolbar button is held down.
    QString m_textBeforeHint;
};
