#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QStackedWidget;
class QTabBar;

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

    // Puts the in-memory settings into the controls, selects the tab last applied and applies the debug rule.
    void LoadPreferencesToFields();
    // Takes the controls' contents into the in-memory settings. A number box that holds no acceptable number
    // is refused with a message and nothing is taken over; false then.
    bool SavePreferencesFromFields();
    // Shows the page of tab `inTabIndex` (counted from 1) and hides the others.
    void ShowTab(int inTabIndex);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit frmPref(QWidget* parent = nullptr);
    void ApplyDebugRule();
    bool Apply();

    QTabBar* tbsOptions;
    QStackedWidget* frames;
    QLineEdit* txtNumOfRecordsToWarnAbout;
    QLineEdit* txtNumOfEmailsInBulk;
    QCheckBox* dbg;
    QLineEdit* txtDefaultEmail;
};
