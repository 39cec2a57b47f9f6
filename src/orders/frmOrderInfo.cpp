/*
 * Edits the order whose key is in gCurrentOrderID, 0 standing for a new one. The constructor fills
 * the lists, shows the order and then starts counting edits in m_changed. OK and the e-mail button
 * both go through SaveOrder, which gathers the controls into OrderFields and leaves the checks and
 * the writing to SaveOrderFields. The version read with the order travels along in m_version, so a
 * row that another user changed meanwhile is refused, not overwritten. After a write the owner
 * lists its orders again.
 */
#include "orders/frmOrderInfo.h"

#include "catalogue/frmLookupEditor.h"
#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "mail/SendEmails.h"
#include "orders/OrderRecord.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const int kListChars = 20;

} // namespace

frmOrderInfo::frmOrderInfo(OrderEditorOwner& owner)
    : QDialog(&owner.OwnerWindow(), kFixedDialogFlags)
    , m_owner(owner)
    , cmbProducts(MakeList(this, "cmbProducts", kListChars))
    , cmbResellers(MakeList(this, "cmbResellers", kListChars))
    , cmbDevices(MakeList(this, "cmbDevices", kListChars))
    , txtOrderID(MakeNamed<QLineEdit>(this, "txtOrderID"))
    , txtPilotUserName(MakeNamed<QLineEdit>(this, "txtPilotUserName"))
    , txtComments(MakeNamed<QLineEdit>(this, "txtComments"))
    , txtDate(MakeNamed<QLineEdit>(this, "txtDate"))
    , txtQuantity(MakeNamed<QLineEdit>(this, "txtQuantity"))
    , txtPrice(MakeNamed<QLineEdit>(this, "txtPrice"))
    , cmbStatus(MakeTypedCombo(this, "cmbStatus"))
    , btnEditStatus(MakeButton(this, "btnEditStatus", "Edit..."))
    , txtRegCode(MakeNamed<QLineEdit>(this, "txtRegCode"))
    , cmbEmailSent(MakeList(this, "cmbEmailSent", kListChars))
    , txtField1(MakeNamed<QLineEdit>(this, "txtField1"))
    , txtField2(MakeNamed<QLineEdit>(this, "txtField2"))
    , txtField3(MakeNamed<QLineEdit>(this, "txtField3"))
    , txtField4(MakeNamed<QLineEdit>(this, "txtField4"))
    , sendMail(MakeButton(this, "sendMail", "Send Reg Email"))
{
    setObjectName(QStringLiteral("frmOrderInfo"));
    setWindowTitle(QStringLiteral("Create/Edit Order"));

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(cmbStatus, 1);
    statusRow->addWidget(btnEditStatus);
    auto* statusBox = new QWidget(this);
    statusBox->setLayout(statusRow);
    // Without this the layout's own margins would set the status list in from the fields above and
    // below it.
    statusRow->setContentsMargins(0, 0, 0, 0);

    auto* cancelButton = MakeButton(this, "CancelButton", "Cancel");
    auto* okButton = MakeButton(this, "OKButton", "OK");
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &frmOrderInfo::Ok);
    connect(sendMail, &QPushButton::clicked, this, &frmOrderInfo::SendRegEmail);
    // The status list is filled again when the statuses editor closes with OK.
    connect(btnEditStatus, &QPushButton::clicked, this, [this] {
        if (frmLookupEditor::OpenModal(LookupTable::OrderStatus, this))
            LoadOrderStatuses();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = ButtonRow({sendMail}, {cancelButton, okButton});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FormFrame("Order Information",
                                {{{"Product:", cmbProducts},
                                  {"Reseller:", cmbResellers},
                                  {"Device Type:", cmbDevices},
                                  {"Reseller's Order ID:", txtOrderID},
                                  {"Registration Name:", txtPilotUserName},
                                  {"Comments:", txtComments},
                                  {"Date:", txtDate}},
                                 {{"Quantity:", txtQuantity},
                                  {"Price:", txtPrice},
                                  {"Status:", statusBox},
                                  {"Registration Code:", txtRegCode},
                                  {"Email Sent:", cmbEmailSent}}}));
    layout->addWidget(FormFrame(
        "Reseller Defined Fields",
        {{{"Field 1:", txtField1}, {"Field 2:", txtField2}}, {{"Field 3:", txtField3}, {"Field 4:", txtField4}}}));
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetTabOrder({cmbProducts, cmbResellers, cmbDevices, txtOrderID,    txtPilotUserName, txtComments,  txtDate,
                 txtQuantity, txtPrice,     cmbStatus,  btnEditStatus, txtRegCode,       cmbEmailSent, txtField1,
                 txtField2,   txtField3,    txtField4,  sendMail,      cancelButton,     okButton});

    // The search goes through all levels of children, so it also finds the edit box inside
    // cmbStatus, and a typed status counts as a change. textChanged fires for texts set by code as
    // well, which is why loading has to reset or guard m_changed.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        connect(box, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    // activated fires only when the user picks an entry, so the selections made while loading do
    // not count as edits.
    for (QComboBox* combo : {cmbProducts, cmbResellers, cmbDevices, cmbStatus, cmbEmailSent})
        connect(combo, &QComboBox::activated, this, [this] { m_changed = true; });

    // The window's load.
    cmbEmailSent->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    // Set back to 0 before each list, so that every filler is given the same starting value.
    int index = 0;
    FillProductsCombo(*cmbProducts, index);
    index = 0;
    FillResellersCombo(*cmbResellers, index);
    index = 0;
    FillDeviceTypesCombo(*cmbDevices, index);
    // Filling a list chooses its first entry; a new order starts with none chosen.
    for (QComboBox* combo : {cmbProducts, cmbResellers, cmbDevices, cmbEmailSent})
        combo->setCurrentIndex(-1);
    LoadOrderStatuses();
    // Has to follow the filling of the lists, because the order's product, reseller and device are
    // selected by key among their entries.
    LoadOrderInformation(g().gCurrentOrderID);
    cmbProducts->setFocus();
    // Must come last: showing the order has fired textChanged and set the flag. Left set, pressing
    // OK on an untouched order would write it.
    m_changed = false;
}

void frmOrderInfo::LoadOrderStatuses()
{
    // The box keeps what it holds, so that a save after the statuses were edited keeps the order's status.
    const QString status = cmbStatus->currentText();
    // Refilling the list and putting the text back both change the edit box and so set the flag.
    // Restoring it keeps an untouched order untouched and an edited one edited.
    const bool changed = m_changed;
    RefillCombo(*cmbStatus, FillOrderStatusesCombo);
    cmbStatus->setEditText(status);
    m_changed = changed;
}

// Also takes the row's version, which the later save compares. Without a row the boxes stay empty
// and the lists unselected, as the constructor left them; of the new order's values only the
// quantity, "1", needs showing.
void frmOrderInfo::LoadOrderInformation(int orderID)
{
    OrderFields fields;
    if (LoadOrderFields(orderID, &fields, &m_version))
        ShowFields(fields);
    else
        txtQuantity->setText(fields.Quantity);
}

void frmOrderInfo::ShowFields(const OrderFields& fields)
{
    SelectComboByText(*cmbEmailSent, fields.EmailSent ? QStringLiteral("Yes") : QStringLiteral("No"));
    SelectComboByItemData(*cmbProducts, fields.ProductID);
    SelectComboByItemData(*cmbResellers, fields.ResellerID);
    SelectComboByItemData(*cmbDevices, fields.DeviceType);
    // The keys as the row holds them, kept apart from the lists, which can only select entries
    // they contain. FieldsFromControls passes them to ChosenKey.
    m_storedReseller = fields.ResellerID;
    m_storedDevice = fields.DeviceType;
    txtOrderID->setText(fields.ResellerOrderID);
    txtQuantity->setText(fields.Quantity);
    txtPrice->setText(fields.Price);
    txtRegCode->setText(fields.RegCode);
    txtDate->setText(fields.OrderDate);
    txtPilotUserName->setText(fields.DeviceUniqueName);
    txtComments->setText(fields.Comments);
    cmbStatus->setEditText(fields.Status);
    txtField1->setText(fields.Special1);
    txtField2->setText(fields.Special2);
    txtField3->setText(fields.Special3);
    txtField4->setText(fields.Special4);
}

OrderFields frmOrderInfo::FieldsFromControls() const
{
    // A new order has no stored reseller or device to fall back on, so ChosenKey is then given
    // none.
    const bool existing = g().gCurrentOrderID != 0;
    OrderFields fields;
    // With nothing selected the index is -1 and the key becomes 0, which SaveOrderFields takes as
    // no product chosen.
    fields.ProductID = cmbProducts->currentIndex() >= 0 ? GetComboItemData(*cmbProducts, -1) : 0;
    fields.ResellerID = ChosenKey(*cmbResellers, existing ? std::optional(m_storedReseller) : std::nullopt);
    fields.DeviceType = ChosenKey(*cmbDevices, existing ? std::optional(m_storedDevice) : std::nullopt);
    fields.ResellerOrderID = txtOrderID->text();
    fields.DeviceUniqueName = txtPilotUserName->text();
    fields.Comments = txtComments->text();
    fields.OrderDate = txtDate->text();
    fields.Quantity = txtQuantity->text();
    fields.Price = txtPrice->text();
    fields.Status = cmbStatus->currentText();
    fields.RegCode = txtRegCode->text();
    // The text must match the entry added in the constructor. On a new order nothing is selected,
    // the text is empty, and the order counts as not sent.
    fields.EmailSent = cmbEmailSent->currentText() == QLatin1String("Yes");
    fields.Special1 = txtField1->text();
    fields.Special2 = txtField2->text();
    fields.Special3 = txtField3->text();
    fields.Special4 = txtField4->text();
    return fields;
}

// True means that the order may be left as it is, not that something was written: without edits it
// succeeds and changes nothing. After a refusal the edits and m_changed stay, so the user can
// correct them and try again.
bool frmOrderInfo::SaveOrder()
{
    OrderFields fields = FieldsFromControls();
    // A local copy, so that a failed insert cannot disturb the current order's key.
    int orderID = g().gCurrentOrderID;
    const bool saved = SaveOrderFields(fields, m_changed, g().gCurrentUserID, &orderID, &m_version);
    // An empty quantity or price box now shows the number it stands for.
    {
        // setText would otherwise set m_changed: an empty price turning into "0" would make a save
        // without edits look like a written one in the test below.
        const QSignalBlocker quantity(txtQuantity), price(txtPrice);
        txtQuantity->setText(fields.Quantity);
        txtPrice->setText(fields.Price);
    }
    if (!saved || !m_changed)
        return saved;
    // A new order goes from 0 to its key here, so a second save updates that row and does not
    // insert another.
    g().gCurrentOrderID = orderID;
    m_wrote = true;
    // The stored keys now follow the row just written, so the next save falls back on these and
    // not on those first loaded.
    m_storedReseller = fields.ResellerID;
    m_storedDevice = fields.DeviceType;
    m_changed = false;
    m_owner.ListOrdersAgain();
    return true;
}

// A refused save leaves the window open with its texts; SaveOrderFields has already shown the
// reason.
void frmOrderInfo::Ok()
{
    if (SaveOrder())
        accept();
}

void frmOrderInfo::SendRegEmail()
{
    // The run is given the order's key, not the texts in the boxes, so edits have to be in the
    // database before it starts.
    if (!SaveOrder())
        return;
    // Reached when a new order is sent without any edit: m_changed is false, SaveOrder succeeds
    // without inserting, and the key is still 0.
    if (g().gCurrentOrderID == 0) {
        prompter().Message(QStringLiteral("The new order was not saved correctly.\nPlease click OK to save this order, "
                                          "then click Order Info and try to resend the email"));
        return;
    }
    {
        WaitCursor wait;
        SendRegistrationEmails(
            QString::number(GetComboItemData(*cmbProducts, -1)), cmbProducts->currentText(), true, g().gCurrentOrderID);
    }
    // The order's e-mail sent state may have changed: the lists that show it are re-read.
    m_wrote = true;
    m_owner.ListOrdersAgain();
    // The run may have marked the row as sent, and m_version would then be out of date; closing
    // means that no further save is tried with it.
    accept();
}
