#pragma once

#include <QDialog>

// The preferences window ("Velmora Preferences") over the system settings of data/Preferences.h.
class frmPref : public QDialog
{
    Q_OBJECT
public:
    static frmPref& Instance();

    // Loads the system settings (gSystemSettings().init()); called once while the main window loads.
    static void init();
    // Shows the window modal over `owner`, starting from the in-memory values.
    void OpenModal(QWidget* owner);

private:
    explicit frmPref(QWidget* parent = nullptr);
};
