#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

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
    void OpenModeless();
    // Re-lists the main window when the filter is active and a product (or "ALL") is listed.
    void RefreshMainList();

    // Commits the controls' criteria (see CommitFilter); true on success.
    bool SaveFilterToGlobals();
    // Puts the committed filter into the controls.
    void RestoreFilterFromGlobals();

private:
    explicit frmFilter(QWidget* parent = nullptr);
    void FillCombos();
    void Apply();
    void Ok();

    QLineEdit* txtEMail;
    QLineEdit* txtName;
    QLineEdit* txtCountry;
    QComboBox* cmbUserStatus;
    QLineEdit* txtField1;
    QLineEdit* txtField2;
    QLineEdit* txtField3;
    QLineEdit* txtField4;
    QComboBox* cmbResellers;
    QLineEdit* txtOrderID;
    QLineEdit* txtPilotUserName;
    QLineEdit* Comments;
    QComboBox* emailSent;
    QLineEdit* txtFromDate;
    QLineEdit* txtToDate;
    QComboBox* cmbOrderStatus;

    // The keys of the entries last chosen in the two combo boxes; they are committed with the filter.
    int m_pickedResellerID = 0;
    int m_pickedUserStatusID = 0;
};
