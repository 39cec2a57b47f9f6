#pragma once

#include "data/RowVersion.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
struct OrderFields;

// The window an order editor opens over (the user editor), which lists the user's orders again once the editor
// wrote one.
class OrderEditorOwner
{
public:
    virtual ~OrderEditorOwner() = default;
    virtual QWidget& OwnerWindow() = 0;
    virtual void ListOrdersAgain() = 0;
};

// The order editor ("Create/Edit Order"), modal over the user editor, for gCurrentOrderID (0 for a new order
// of gCurrentUserID). Constructing it runs the window's load.
class frmOrderInfo : public QDialog
{
    Q_OBJECT
public:
    explicit frmOrderInfo(OrderEditorOwner& owner);

    // Refills the status list from the order statuses; the text the box holds stays.
    void LoadOrderStatuses();
    void LoadOrderInformation(int orderID);

    // Whether this window wrote an order while it was open.
    bool WroteOrder() const { return m_wrote; }

private:
    bool SaveOrder();
    OrderFields FieldsFromControls() const;
    void ShowFields(const OrderFields& fields);
    void Ok();
    void SendRegEmail();

    OrderEditorOwner& m_owner;
    QComboBox* cmbProducts;
    QComboBox* cmbResellers;
    QComboBox* cmbDevices;
    QLineEdit* txtOrderID;
    QLineEdit* txtPilotUserName;
    QLineEdit* txtComments;
    QLineEdit* txtDate;
    QLineEdit* txtQuantity;
    QLineEdit* txtPrice;
    QComboBox* cmbStatus;
    QPushButton* btnEditStatus;
    QLineEdit* txtRegCode;
    QComboBox* cmbEmailSent;
    QLineEdit* txtField1;
    QLineEdit* txtField2;
    QLineEdit* txtField3;
    QLineEdit* txtField4;
    QPushButton* sendMail;

    bool m_changed = false;
    bool m_wrote = false;
    // The keys the stored order holds, kept when they are not among the entries and nothing is chosen.
    int m_storedReseller = 0;
    int m_storedDevice = 0;
    // The stored order as it was loaded or last saved here: a save over another user's later change is refused.
    RowVersion m_version;
};
