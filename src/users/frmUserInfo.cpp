#include "users/frmUserInfo.h"

#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/MainWindowHost.h"
#include "common/Prompter.h"
#include "data/Preferences.h"
#include "orders/frmOrderInfo.h"
#include "users/UserOrders.h"
#include "users/UserRecord.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The name under which the column widths are stored; widths saved under another name would no
// longer be found.
const char* const kColumnsKey = "userInfo_gridColumns";
const QString kCannotUndo = QStringLiteral("\nYou will not be able to Un-do this operation!");

// Any answer but OK counts as a no.
bool Confirmed(const QString& question)
{
    return prompter().Message(question, Prompter::Buttons::OkCancel, Prompter::Icon::Question) == Prompter::Answer::Ok;
}

} // namespace

frmUserInfo::frmUserInfo(QWidget* owner, OpenerRowUpdate openerRow)
    : QDialog(owner, kFixedDialogFlags)
    , txtName(MakeNamed<QLineEdit>(this, "txtName"))
    , txtEMail(MakeNamed<QLineEdit>(this, "txtEMail"))
    , txtAddr1(MakeNamed<QLineEdit>(this, "txtAddr1"))
    , txtAddr2(MakeNamed<QLineEdit>(this, "txtAddr2"))
    , txtCity(MakeNamed<QLineEdit>(this, "txtCity"))
    , txtState(MakeNamed<QLineEdit>(this, "txtState"))
    , txtZip(MakeNamed<QLineEdit>(this, "txtZip"))
    , txtCountry(MakeNamed<QLineEdit>(this, "txtCountry"))
    , txtPhone(MakeNamed<QLineEdit>(this, "txtPhone"))
    , txtCellPhone(MakeNamed<QLineEdit>(this, "txtCellPhone"))
    , txtBsnsPhone(MakeNamed<QLineEdit>(this, "txtBsnsPhone"))
    , txtFax(MakeNamed<QLineEdit>(this, "txtFax"))
    , UserStatus(MakeNamed<QComboBox>(this, "UserStatus"))
    , txtRegDate(MakeNamed<QLineEdit>(this, "txtRegDate"))
    , grid(MakeNamed<Grid>(this, "grid"))
    , m_openerRow(std::move(openerRow))
{
    setObjectName(QStringLiteral("frmUserInfo"));
    setWindowTitle(QStringLiteral("User Info"));
    txtZip->setToolTip(QStringLiteral("Zip"));
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setMinimumWidth(fontMetrics().averageCharWidth() * 34);

    auto* cmdDeleteOrder = MakeButton(this, "cmdDeleteOrder", "&Delete Order");
    auto* cmdNewOrder = MakeButton(this, "cmdNewOrder", "&New Order");
    auto* orderInfo = MakeButton(this, "OrderInfo", "Order &Info");
    auto* btnDeleteUser = MakeButton(this, "btnDeleteUser", "Delete User...");
    auto* btnApply = MakeButton(this, "btnApply", "&Apply");
    auto* btnCancel = MakeButton(this, "btnCancel", "&Cancel");
    auto* btnOK = MakeButton(this, "btnOK", "&OK");
    btnOK->setDefault(true);
    connect(cmdDeleteOrder, &QPushButton::clicked, this, &frmUserInfo::DeleteOrder);
    connect(cmdNewOrder, &QPushButton::clicked, this, &frmUserInfo::NewOrder);
    connect(orderInfo, &QPushButton::clicked, this, &frmUserInfo::OrderInfo);
    connect(btnDeleteUser, &QPushButton::clicked, this, &frmUserInfo::DeleteUser);
    connect(btnApply, &QPushButton::clicked, this, &frmUserInfo::Apply);
    connect(btnCancel, &QPushButton::clicked, this, [this] { CloseWindow(false); });
    connect(btnOK, &QPushButton::clicked, this, &frmUserInfo::Ok);

    connect(grid, &Grid::Clicked, this, [this](int col, int row) { SortGridByColumn(*grid, col, row); });
    connect(grid, &Grid::DoubleClicked, this, [this](int, int row) {
        if (row <= 0)
            return;
        grid->SetRow(row);
        OrderInfo();
    });

    auto* orderButtons = ButtonRow({}, {cmdDeleteOrder, cmdNewOrder, orderInfo});
    auto* buttons = ButtonRow({btnDeleteUser}, {btnApply, btnCancel, btnOK});

    grid->setMinimumHeight(fontMetrics().height() * 10);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FormFrame("User Information",
                                {{{"Name:", txtName},
                                  {"Email:", txtEMail},
                                  {"Address1:", txtAddr1},
                                  {"Address2:", txtAddr2},
                                  {"City:", txtCity},
                                  {"State:", txtState},
                                  {"Zip:", txtZip},
                                  {"Country:", txtCountry}},
                                 {{"Phone:", txtPhone},
                                  {"Cellular Phone:", txtCellPhone},
                                  {"Business Phone:", txtBsnsPhone},
                                  {"Fax:", txtFax},
                                  {"Status:", UserStatus},
                                  {"Registration Date:", txtRegDate}}}));
    layout->addWidget(new QLabel(QStringLiteral("User Orders"), this));
    layout->addWidget(grid);
    layout->addLayout(orderButtons);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* box : findChildren<QLineEdit*>())
        connect(box, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    connect(UserStatus, &QComboBox::activated, this, [this] { m_changed = true; });

    // The window's load.
    PrepareGrid();
    LoadPreferences();
    int index = 0;
    FillUserStatusesCombo(*UserStatus, index);
    UserStatus->setCurrentIndex(-1);
    if (g().gCurrentUserID != 0) {
        LoadUserInformation(g().gCurrentUserID);
        LoadUserOrders(g().gCurrentUserID);
        grid->SetRow(1);
        grid->SetCol(1);
        grid->Activate();
    }
    // What the user types first goes into the first box, not into the grid.
    txtName->setFocus();
    m_changed = false;
}

void frmUserInfo::OpenModal(QWidget* owner, OpenerRowUpdate openerRow)
{
    frmUserInfo editor(owner, std::move(openerRow));
    editor.exec();
}

void frmUserInfo::PrepareGrid()
{
    PrepareUserOrdersGrid(*grid);
}

// Takes the version along with the fields: the next save is checked against the row as it was read
// here.
void frmUserInfo::LoadUserInformation(int userID)
{
    UserFields fields;
    LoadUserFields(userID, &fields, &m_version);
    ShowFields(fields);
}

void frmUserInfo::ShowFields(const UserFields& fields)
{
    txtName->setText(fields.Name);
    txtEMail->setText(fields.Email);
    txtAddr1->setText(fields.Address1);
    txtAddr2->setText(fields.Address2);
    txtCity->setText(fields.City);
    txtState->setText(fields.State);
    txtZip->setText(fields.ZIP);
    txtCountry->setText(fields.Country);
    txtPhone->setText(fields.Phone);
    txtCellPhone->setText(fields.CellularPhone);
    txtBsnsPhone->setText(fields.BusinessPhone);
    txtFax->setText(fields.Fax);
    txtRegDate->setText(fields.UserRegistrationDate);
    SelectComboByItemData(*UserStatus, fields.UserStatus);
    // Kept beside the combo box because the stored key may have no entry there to select.
    m_storedStatus = fields.UserStatus;
    // Long addresses show from their start.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setCursorPosition(0);
}

UserFields frmUserInfo::FieldsFromControls() const
{
    UserFields fields;
    fields.Name = txtName->text();
    fields.Email = txtEMail->text();
    fields.Address1 = txtAddr1->text();
    fields.Address2 = txtAddr2->text();
    fields.City = txtCity->text();
    fields.State = txtState->text();
    fields.ZIP = txtZip->text();
    fields.Country = txtCountry->text();
    fields.Phone = txtPhone->text();
    fields.CellularPhone = txtCellPhone->text();
    fields.BusinessPhone = txtBsnsPhone->text();
    fields.Fax = txtFax->text();
    fields.UserRegistrationDate = txtRegDate->text();
    // An existing user offers the stored status as the fallback for an empty choice; a new user
    // has none to offer, hence nullopt.
    fields.UserStatus = ChosenKey(*UserStatus, g().gCurrentUserID != 0 ? std::optional(m_storedStatus) : std::nullopt);
    return fields;
}

void frmUserInfo::LoadUserOrders(int userID)
{
    ListUserOrders(*grid, userID);
}

void frmUserInfo::ListOrdersAgain()
{
    GridPlace place = KeepGridPlace(*grid, kUserOrderIDColumn);
    // The order just saved is the one to show, a new one too.
    if (g().gCurrentOrderID != 0)
        place.key = QString::number(g().gCurrentOrderID);
    PrepareGrid();
    LoadUserOrders(g().gCurrentUserID);
    ReturnToGridPlace(*grid, place);
}

void frmUserInfo::CloseWindow(bool refreshMainList)
{
    g().gCurrentUserID = 0;
    SavePreferences();
    QDialog::reject();
    if (refreshMainList || m_wroteData)
        mainWindowHost().RefreshMainListInPlace();
}

// Escape and the title bar's close button arrive here, so they reset the key and store the widths
// just as Cancel does.
void frmUserInfo::reject()
{
    CloseWindow(false);
}

void frmUserInfo::LoadPreferences()
{
    const QString columns = GetPrefValueFromDatabase(QLatin1String(kColumnsKey), QString());
    // With nothing stored, the widths from PrepareGrid stay.
    if (!columns.isEmpty())
        RestoreGridColumns(*grid, columns);
}

void frmUserInfo::SavePreferences()
{
    SetPrefValueInDatabase(QLatin1String(kColumnsKey), GetGridColumns(*grid));
}

bool frmUserInfo::SaveUser()
{
    if (!m_changed)
        return true;
    const UserFields fields = FieldsFromControls();
    int userID = g().gCurrentUserID;
    const bool update = userID != 0;
    if (!SaveUserFields(fields, &userID, &m_version))
        return false;
    g().gCurrentUserID = userID;
    // The boxes show what was stored: a new user's status and date, a kept registration date.
    LoadUserInformation(userID);
    m_changed = false;
    m_wroteData = true;
    if (update && m_openerRow)
        m_openerRow(fields.Name, fields.Email);
    return true;
}

void frmUserInfo::Apply()
{
    SaveUser();
}

// The window stays open when the save is refused, with the typed values still in it.
void frmUserInfo::Ok()
{
    if (SaveUser())
        CloseWindow(true);
}

void frmUserInfo::DeleteUser()
{
    // A user not saved yet has no row to delete.
    if (g().gCurrentUserID == 0)
        return;
    if (!Confirmed(QStringLiteral("Are you sure you want to delete this user and his/her orders from the system?")
                   + kCannotUndo))
        return;
    if (!DeleteUserWithOrders(g().gCurrentUserID))
        return;
    m_wroteData = true;
    CloseWindow(true);
}

// An order needs the key of its user, so an unsaved user is offered for saving first.
void frmUserInfo::NewOrder()
{
    if (g().gCurrentUserID != 0) {
        // The cleared order key is what sets this apart from OrderInfo, which passes the key of
        // the current row.
        g().gCurrentOrderID = 0;
        OpenOrderEditor();
        return;
    }
    if (!Confirmed(QStringLiteral("You must create a user before creating a new order in the system. "
                                  "Would you like to save this user now?")))
        return;
    if (!SaveUser())
        return;
    // After a real save the second call takes the first branch, so the recursion goes one level
    // deep. SaveUser also returns true for an untouched new user; the key is then still 0 and the
    // message appears instead.
    if (g().gCurrentUserID != 0)
        NewOrder();
    else
        prompter().Message(
            QStringLiteral("Please create a New User first, then try and create a New Order in the system"));
}

void frmUserInfo::OrderInfo()
{
    const int orderID = UserOrderKey(*grid, grid->Row());
    // Rows that hold no order give 0, so nothing opens for them.
    if (orderID == 0)
        return;
    g().gCurrentOrderID = orderID;
    OpenOrderEditor();
}

void frmUserInfo::DeleteOrder()
{
    // The row is noted before the question and used again at the end, so the row removed is the
    // one whose key was deleted.
    const int row = grid->Row();
    const int orderID = UserOrderKey(*grid, row);
    if (orderID == 0)
        return;
    if (!Confirmed(QStringLiteral("Are you sure you want to delete this order?") + kCannotUndo))
        return;
    // The grid row goes only after the database has deleted the order; on a failure the list stays
    // as it is.
    if (!ExecuteSaving(QStringLiteral("DELETE FROM Orders WHERE OrderID=") + QString::number(orderID)))
        return;
    m_wroteData = true;
    RemoveGridRow(*grid, row);
}

void frmUserInfo::OpenOrderEditor()
{
    frmOrderInfo editor(*this);
    editor.exec();
    // Asked while the editor object still exists, after exec has returned. An order written there
    // makes the main list refresh when this window closes.
    if (editor.WroteOrder())
        m_wroteData = true;
}
