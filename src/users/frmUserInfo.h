#pragma once

#include "data/RowVersion.h"
#include "orders/frmOrderInfo.h"

#include <QDialog>
#include <functional>

class Grid;
class QComboBox;
class QLineEdit;
struct UserFields;

// The user editor ("User Info"), modal over its opener: one user's fields and orders, for gCurrentUserID
// (0 for a new user). Constructing it runs the window's load.
class frmUserInfo : public QDialog, public OrderEditorOwner
{
    Q_OBJECT
public:
    // Shows the name and address of a saved user in the row of the list the editor was opened from.
    using OpenerRowUpdate = std::function<void(const QString& name, const QString& email)>;

    explicit frmUserInfo(QWidget* owner, OpenerRowUpdate openerRow = {});

    // The editor for gCurrentUserID, shown modally over `owner` until it closes.
    static void OpenModal(QWidget* owner, OpenerRowUpdate openerRow = {});

    void PrepareGrid();
    void LoadUserInformation(int userID);
    void LoadUserOrders(int userID);
    // Resets gCurrentUserID, stores the column widths and closes; the main list is re-read when asked or when
    // anything was written or deleted while the window was open.
    void CloseWindow(bool refreshMainList);
    void LoadPreferences();
    void SavePreferences();

    QWidget& OwnerWindow() override { return *this; }
    // PrepareGrid and LoadUserOrders for gCurrentUserID after the order editor saved, keeping the sort, the
    // scroll position and the highlighted order (gCurrentOrderID, the order just saved).
    void ListOrdersAgain() override;

public Q_SLOTS:
    void reject() override;

private:
    bool SaveUser();
    UserFields FieldsFromControls() const;
    void ShowFields(const UserFields& fields);
    void Apply();
    void Ok();
    void DeleteUser();
    void NewOrder();
    void OrderInfo();
    void DeleteOrder();
    void OpenOrderEditor();

    QLineEdit* txtName;
    QLineEdit* txtEMail;
    QLineEdit* txtAddr1;
    QLineEdit* txtAddr2;
    QLineEdit* txtCity;
    QLineEdit* txtState;
    QLineEdit* txtZip;
    QLineEdit* txtCountry;
    QLineEdit* txtPhone;
    QLineEdit* txtCellPhone;
    QLineEdit* txtBsnsPhone;
    QLineEdit* txtFax;
    QComboBox* UserStatus;
    QLineEdit* txtRegDate;
    Grid* grid;

    OpenerRowUpdate m_openerRow;
    bool m_changed = false;
    // Anything written or deleted since the window opened: the main list must then be re-read.
    bool m_wroteData = false;
    // The status the stored user has, kept when its key is not among the entries and nothing is chosen.
    int m_storedStatus = 0;
    // The stored user as it was loaded or last saved here: a save over another user's later change is refused.
    RowVersion m_version;
};
