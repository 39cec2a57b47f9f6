#pragma once

#include <QDialog>

// The modeless orders filter window ("Filter") and the committed filter it edits.
class frmFilter : public QDialog
{
    Q_OBJECT
public:
    // The one filter window, created when first used.
    static frmFilter& Instance();

    // Loads the committed filter from the preferences without opening the window.
    static void init();
    // The SQL condition of the committed filter; empty while the main window's filter switch is off.
    static QString GetFilterQuery();

    // Loads the window afresh from the committed filter and shows it modeless beside the main window.
    void Open();
    // Re-lists the main window when the filter is active and a product (or "ALL") is listed.
    void RefreshMainList();

private:
    explicit frmFilter(QWidget* parent = nullptr);
};
