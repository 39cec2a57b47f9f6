#pragma once

#include <QMainWindow>

class Grid;

// The main window: toolbar, product selector, orders grid, find frame, progress bar and status bar.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one main window, or null before it is created.
    static frmMain* Instance();

    // The checked state of "Filter is &Active": the one place that says whether the orders filter applies.
    bool IsFilterActive() const;
    // ClearGrid, then ShowUsersOrdersList(gListedProductID).
    void RefreshMainList();
};
