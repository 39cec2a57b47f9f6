#pragma once

#include <QString>

class QWidget;

// What the subsystem windows ask of the main window, so that none of them includes it: the window to open
// over, the orders list read again, the product selector refilled or set to one product. The main window
// installs itself; without one the windows open on their own and the rest does nothing.
class MainWindowHost
{
public:
    virtual ~MainWindowHost() = default;
    virtual QWidget* ParentWindow() { return nullptr; }
    virtual void RefreshMainList() { }
    // After an editor saved: the list keeps the user's sort, row and scroll position.
    virtual void RefreshMainListInPlace() { }
    virtual void ReloadProductsKeepingSelection() { }
    virtual void SelectListedProduct(const QString& productName) { Q_UNUSED(productName); }
};

MainWindowHost& mainWindowHost();
// Installs the host (not owned); nullptr returns to the one that does nothing.
void SetMainWindowHost(MainWindowHost* host);
