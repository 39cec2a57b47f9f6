#pragma once

#include "users/UsersFilter.h"

#include <QDialog>

class Grid;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The users list ("Users"), modeless beside the main window: its own filter, the list, find, the user editor
// on a double click and the general e-mail to the listed users.
class frmUsers : public QDialog
{
    Q_OBJECT
public:
    // The one users list, created when first used.
    static frmUsers& Instance();

    // Loads the window afresh (stored filter, empty grid) unless it is open, and shows it.
    void OpenModeless();

    void ShowUsersList();
    void ClearGrid();
    bool SaveFilterToGlobals();
    void RestoreFilterFromGlobals();
    void SaveFilterToDatabase();
    void RestoreFilterFromDatabase();
    void LoadPreferences();
    void SavePreferences();

    // The list a general e-mail goes to when gGeneralEmailList is 2.
    Grid& UsersGrid() const { return *grid; }

public Q_SLOTS:
    void reject() override;

private:
    explicit frmUsers(QWidget* parent);
    void Search();
    void SendGeneralEmail();
    void GridDoubleClicked(int row);

    QLineEdit* txtName;
    QLineEdit* txtEMail;
    QLineEdit* txtCountry;
    QComboBox* UserStatus;
    QLineEdit* txtFromDate;
    QLineEdit* txtToDate;
    QLineEdit* txtToFind;
    QPushButton* btnSendGeneralEmail;
    QPushButton* btnExportList;
    Grid* grid;
    QProgressBar* progressBar;
    QStatusBar* statusBar;
    QLabel* panels[3] = {};

    UsersFilter m_filter;
    int m_pickedUserStatusID = 0;
};
