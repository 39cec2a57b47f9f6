/*
 * Edits the criteria that restrict the orders list and puts them in force. The dialog holds only a
 * working copy: opening it fills the boxes from the committed filter, and Apply or OK collects
 * them into a candidate that CommitFilter checks, commits and stores. Only after a successful
 * commit is the main list refreshed. The SQL condition is built from the committed filter, so text
 * typed but not applied has no effect on a listing.
 */
#include "app/frmFilter.h"

#include "app/OrdersFilter.h"
#include "app/frmMain.h"
#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/FilterValues.h"
#include "common/Globals.h"
#include "data/DateText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

// Keeps one dialog for the program. The QPointer turns null when the main window deletes its
// child, so the next call creates a new dialog instead of using a dangling one.
frmFilter& frmFilter::Instance()
{
    // Owned by the main window, so that it stays in front of it while it is open, modeless beside it.
    static QPointer<frmFilter> instance;
    // A dialog created under another parent, or under none, is moved to the present main window.
    // The window flags are passed along because setParent() without them would make it an embedded
    // child widget.
    frmMain* main = frmMain::Instance();
    if (!instance)
        instance = new frmFilter(main);
    else if (main && instance->parentWidget() != main)
        instance->setParent(main, instance->windowFlags());
    return *instance;
}

// Replaces the committed filter with the stored one. The boxes are not touched; they take the
// values over when the dialog is next opened.
void frmFilter::init()
{
    gCommittedFilter() = RestoreFilterFromDatabase();
}

QString frmFilter::GetFilterQuery()
{
    // Without a main window the filter counts as off, which gives an empty condition.
    return BuildFilterQuery(gCommittedFilter(), frmMain::Instance() && frmMain::Instance()->IsFilterActive());
}

frmFilter::frmFilter(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , txtEMail(MakeNamed<QLineEdit>(this, "txtEMail"))
    , txtName(MakeNamed<QLineEdit>(this, "txtName"))
    , txtCountry(MakeNamed<QLineEdit>(this, "txtCountry"))
    , cmbUserStatus(MakeTypedCombo(this, "cmbUserStatus"))
    , txtField1(MakeNamed<QLineEdit>(this, "txtField1"))
    , txtField2(MakeNamed<QLineEdit>(this, "txtField2"))
    , txtField3(MakeNamed<QLineEdit>(this, "txtField3"))
    , txtField4(MakeNamed<QLineEdit>(this, "txtField4"))
    , cmbResellers(MakeTypedCombo(this, "cmbResellers"))
    , txtOrderID(MakeNamed<QLineEdit>(this, "txtOrderID"))
    , txtPilotUserName(MakeNamed<QLineEdit>(this, "txtPilotUserName"))
    , Comments(MakeNamed<QLineEdit>(this, "Comments"))
    , emailSent(MakeTypedCombo(this, "emailSent"))
    , txtFromDate(MakeNamed<QLineEdit>(this, "txtFromDate"))
    , txtToDate(MakeNamed<QLineEdit>(this, "txtToDate"))
    , cmbOrderStatus(MakeTypedCombo(this, "cmbOrderStatus"))
{
    setWindowTitle(QStringLiteral("Filter"));
    // The two combo boxes stand for records with a key, so the picked key is kept in a member
    // beside the visible text. The members are handed over by address and must live as long as the
    // boxes.
    TrackPickedKey(cmbResellers, &m_pickedResellerID);
    TrackPickedKey(cmbUserStatus, &m_pickedUserStatusID);

    auto* left = new QVBoxLayout;
    left->addWidget(FormFrame(
        "User Information",
        {{{"Email:", txtEMail}, {"Name:", txtName}, {"Country:", txtCountry}, {"User Status:", cmbUserStatus}}}));
    left->addWidget(FormFrame(
        "User Defined Fields",
        {{{"Field 1:", txtField1}, {"Field 2:", txtField2}, {"Field 3:", txtField3}, {"Field 4:", txtField4}}}));
    left->addStretch();

    auto* btnApply = MakeNamed<QPushButton>(this, "btnApply");
    auto* btnCancel = MakeNamed<QPushButton>(this, "btnCancel");
    auto* btnOK = MakeNamed<QPushButton>(this, "btnOK");
    btnApply->setText(QStringLiteral("&Apply"));
    btnCancel->setText(QStringLiteral("&Cancel"));
    btnOK->setText(QStringLiteral("&OK"));
    btnOK->setDefault(true);
    connect(btnApply, &QPushButton::clicked, this, &frmFilter::Apply);
    connect(btnOK, &QPushButton::clicked, this, &frmFilter::Ok);
    // Escape rejects a dialog, which makes Cancel the cancel button.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = ButtonRow({btnApply}, {btnCancel, btnOK});

    auto* right = new QVBoxLayout;
    right->addWidget(FormFrame("Order Information",
                               {{{"Reseller:", cmbResellers},
                                 {"Order ID:", txtOrderID},
                                 {"Registration Name:", txtPilotUserName},
                                 {"Comments:", Comments},
                                 {"Email Sent:", emailSent},
                                 {"From Date:", txtFromDate},
                                 {"To Date:", txtToDate},
                                 {"Status:", cmbOrderStatus}}}));
    right->addLayout(buttons);
    right->addStretch();

    auto* frames = new QHBoxLayout;
    frames->addLayout(left);
    frames->addLayout(right);

    auto* StatusBar1 = MakeNamed<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->addWidget(new QLabel(QStringLiteral("Tip: Use * to preform a wildcard search")));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addWidget(StatusBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Loads the boxes only when the dialog is hidden. Calling it on an open dialog just brings it to
// the front, so criteria typed but not yet applied are kept.
void frmFilter::OpenModeless()
{
    if (!isVisible()) {
        // The lists are filled first and the committed texts set afterwards, since filling can
        // change what stands in a box.
        FillCombos();
        RestoreFilterFromGlobals();
        adjustSize();
        CentreOnScreen(*this);
    }
    show();
    raise();
    activateWindow();
    txtEMail->setFocus();
}

void frmFilter::FillCombos()
{
    // The committed texts and keys decide what stands in the boxes.
    RefillCombo(*cmbResellers, FillResellersCombo);
    RefillCombo(*cmbUserStatus, FillUserStatusesCombo);
    RefillCombo(*cmbOrderStatus, FillOrderStatusesCombo);
    // Cleared first, or each opening would add another "Yes" and "No".
    emailSent->clear();
    emailSent->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    // Adding items to an empty combo box selects the first one; without this reset "Yes" would
    // stand as a criterion nobody chose.
    emailSent->setCurrentIndex(-1);
}

// Copies the committed filter into the boxes, the counterpart of SaveFilterToGlobals. A new
// criterion has to be added to both, or it is lost on the way in or out.
void frmFilter::RestoreFilterFromGlobals()
{
    const CommittedFilter& filter = gCommittedFilter();
    cmbResellers->setEditText(filter.gResellerName);
    // The key is set after the text, so whatever the text change does to the tracked key, the
    // committed one stands: with a gResellerID of 7 the member ends at 7. The user status at the
    // end follows the same order.
    m_pickedResellerID = filter.gResellerID;
    txtOrderID->setText(filter.gResellerOrderID);
    txtPilotUserName->setText(filter.gRegistrationName);
    Comments->setText(filter.gComments);
    emailSent->setEditText(filter.gEmailSent);
    txtFromDate->setText(DateBoxText(filter.gFromDate));
    txtToDate->setText(DateBoxText(filter.gToDate));
    cmbOrderStatus->setEditText(filter.gStatus);
    txtField1->setText(filter.gField1);
    txtField2->setText(filter.gField2);
    txtField3->setText(filter.gField3);
    txtField4->setText(filter.gField4);
    txtEMail->setText(filter.gEmail);
    txtName->setText(filter.gUserName);
    txtCountry->setText(filter.gCountry);
    cmbUserStatus->setEditText(filter.gUserStatus);
    m_pickedUserStatusID = filter.gUserStatusID;
}

// Gathers the boxes into a separate candidate, so that a refused date leaves the committed filter
// as it was. False means that nothing was committed.
bool frmFilter::SaveFilterToGlobals()
{
    CommittedFilter candidate;
    candidate.gResellerName = cmbResellers->currentText();
    candidate.gResellerID = m_pickedResellerID;
    candidate.gResellerOrderID = txtOrderID->text();
    candidate.gRegistrationName = txtPilotUserName->text();
    candidate.gComments = Comments->text();
    candidate.gEmailSent = emailSent->currentText();
    candidate.gStatus = cmbOrderStatus->currentText();
    candidate.gField1 = txtField1->text();
    candidate.gField2 = txtField2->text();
    candidate.gField3 = txtField3->text();
    candidate.gField4 = txtField4->text();
    candidate.gEmail = txtEMail->text();
    candidate.gUserName = txtName->text();
    candidate.gCountry = txtCountry->text();
    candidate.gUserStatus = cmbUserStatus->currentText();
    candidate.gUserStatusID = m_pickedUserStatusID;
    // The candidate's own dates are still null here; the two texts go along unparsed, and
    // CommitFilter reads and checks them.
    return CommitFilter(candidate, txtFromDate->text(), txtToDate->text());
}

void frmFilter::RefreshMainList()
{
    frmMain* main = frmMain::Instance();
    // There is nothing to refresh without a main window, while the filter is off, or when the
    // listed product is -1. A listed product of 0 does pass this test. The criteria are already
    // committed and apply to the next filtered listing.
    if (!main || !main->IsFilterActive() || g().gListedProductID == -1)
        return;
    // Listing holds the thread, so the busy pointer is set before the call and removed once it
    // returns.
    setCursor(Qt::WaitCursor);
    main->RefreshMainList();
    unsetCursor();
}

// Commits and refreshes but leaves the dialog open for further changes. A later Cancel does not
// take back what was applied here; it only closes the dialog.
void frmFilter::Apply()
{
    if (SaveFilterToGlobals())
        RefreshMainList();
}

void frmFilter::Ok()
{
    // After a refused date the dialog stays open with the typed values, so the user can correct
    // them.
    if (!SaveFilterToGlobals())
        return;
    RefreshMainList();
    accept();
}
