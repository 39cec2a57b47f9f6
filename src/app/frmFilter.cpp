#include "app/frmFilter.h"

#include "app/OrdersFilter.h"
#include "app/frmMain.h"
#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "data/DBUtil.h"
#include "data/DateText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

template <typename Control>
Control* Make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

QComboBox* MakeCombo(QWidget* parent, const char* name)
{
    auto* combo = Make<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Patterns are typed freely; completing them to an entry would change what the user wrote.
    combo->setCompleter(nullptr);
    return combo;
}

// Choosing an entry picks its key; emptying the text drops it; typing anything else leaves it.
void TrackPickedKey(QComboBox* combo, int* key)
{
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key] { *key = GetComboItemData(*combo, -1); });
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [key](const QString& text) {
        if (text.isEmpty())
            *key = 0;
    });
}

QGroupBox* Frame(const char* title, std::initializer_list<std::pair<const char*, QWidget*>> rows)
{
    auto* frame = new QGroupBox(QLatin1String(title));
    auto* form = new QFormLayout(frame);
    for (const auto& [label, control] : rows)
        form->addRow(QLatin1String(label), control);
    return frame;
}

QString DateBoxText(const QDate& date)
{
    return date.isNull() ? QString() : FormatShortDate(date);
}

} // namespace

frmFilter& frmFilter::Instance()
{
    // Parentless, so that it stays open beside the main window; reachable until the program ends.
    static QPointer<frmFilter> instance;
    if (!instance)
        instance = new frmFilter;
    return *instance;
}

void frmFilter::init()
{
    gCommittedFilter() = RestoreFilterFromDatabase();
}

QString frmFilter::GetFilterQuery()
{
    return BuildFilterQuery(gCommittedFilter(), frmMain::Instance() && frmMain::Instance()->IsFilterActive());
}

frmFilter::frmFilter(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , txtEMail(Make<QLineEdit>(this, "txtEMail"))
    , txtName(Make<QLineEdit>(this, "txtName"))
    , txtCountry(Make<QLineEdit>(this, "txtCountry"))
    , cmbUserStatus(MakeCombo(this, "cmbUserStatus"))
    , txtField1(Make<QLineEdit>(this, "txtField1"))
    , txtField2(Make<QLineEdit>(this, "txtField2"))
    , txtField3(Make<QLineEdit>(this, "txtField3"))
    , txtField4(Make<QLineEdit>(this, "txtField4"))
    , cmbResellers(MakeCombo(this, "cmbResellers"))
    , txtOrderID(Make<QLineEdit>(this, "txtOrderID"))
    , txtPilotUserName(Make<QLineEdit>(this, "txtPilotUserName"))
    , Comments(Make<QLineEdit>(this, "Comments"))
    , emailSent(MakeCombo(this, "emailSent"))
    , txtFromDate(Make<QLineEdit>(this, "txtFromDate"))
    , txtToDate(Make<QLineEdit>(this, "txtToDate"))
    , cmbOrderStatus(MakeCombo(this, "cmbOrderStatus"))
{
    setWindowTitle(QStringLiteral("Filter"));
    TrackPickedKey(cmbResellers, &m_pickedResellerID);
    TrackPickedKey(cmbUserStatus, &m_pickedUserStatusID);

    auto* left = new QVBoxLayout;
    left->addWidget(
        Frame("User Information",
              {{"Email:", txtEMail}, {"Name:", txtName}, {"Country:", txtCountry}, {"User Status:", cmbUserStatus}}));
    left->addWidget(
        Frame("User Defined Fields",
              {{"Field 1:", txtField1}, {"Field 2:", txtField2}, {"Field 3:", txtField3}, {"Field 4:", txtField4}}));
    left->addStretch();

    auto* btnApply = Make<QPushButton>(this, "btnApply");
    auto* btnCancel = Make<QPushButton>(this, "btnCancel");
    auto* btnOK = Make<QPushButton>(this, "btnOK");
    btnApply->setText(QStringLiteral("&Apply"));
    btnCancel->setText(QStringLiteral("&Cancel"));
    btnOK->setText(QStringLiteral("&OK"));
    btnOK->setDefault(true);
    connect(btnApply, &QPushButton::clicked, this, &frmFilter::Apply);
    connect(btnOK, &QPushButton::clicked, this, &frmFilter::Accept);
    // Escape rejects a dialog, which makes Cancel the cancel button.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnApply);
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);

    auto* right = new QVBoxLayout;
    right->addWidget(Frame("Order Information",
                           {{"Reseller:", cmbResellers},
                            {"Order ID:", txtOrderID},
                            {"Registration Name:", txtPilotUserName},
                            {"Comments:", Comments},
                            {"Email Sent:", emailSent},
                            {"From Date:", txtFromDate},
                            {"To Date:", txtToDate},
                            {"Status:", cmbOrderStatus}}));
    right->addLayout(buttons);
    right->addStretch();

    auto* frames = new QHBoxLayout;
    frames->addLayout(left);
    frames->addLayout(right);

    auto* StatusBar1 = Make<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->addWidget(new QLabel(QStringLiteral("Tip: Use * to preform a wildcard search")));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addWidget(StatusBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmFilter::Open()
{
    if (!isVisible()) {
        FillCombos();
        RestoreFilterFromGlobals();
        adjustSize();
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void frmFilter::FillCombos()
{
    for (QComboBox* combo : {cmbResellers, cmbUserStatus, cmbOrderStatus, emailSent})
        combo->clear();
    int index = 0;
    FillResellersCombo(*cmbResellers, index);
    index = 0;
    FillUserStatusesCombo(*cmbUserStatus, index);
    index = 0;
    FillOrderStatusesCombo(*cmbOrderStatus, index);
    emailSent->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    // Filling chooses the first entry; the committed texts and keys decide what stands in the boxes.
    for (QComboBox* combo : {cmbResellers, cmbUserStatus, cmbOrderStatus, emailSent})
        combo->setCurrentIndex(-1);
}

void frmFilter::RestoreFilterFromGlobals()
{
    const CommittedFilter& filter = gCommittedFilter();
    cmbResellers->setEditText(filter.gResellerName);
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
    return CommitFilter(candidate, txtFromDate->text(), txtToDate->text());
}

void frmFilter::RefreshMainList()
{
    frmMain* main = frmMain::Instance();
    if (!main || !main->IsFilterActive() || g().gListedProductID == -1)
        return;
    setCursor(Qt::WaitCursor);
    main->RefreshMainList();
    unsetCursor();
}

void frmFilter::Apply()
{
    if (SaveFilterToGlobals())
        RefreshMainList();
}

void frmFilter::Accept()
{
    if (!SaveFilterToGlobals())
        return;
    RefreshMainList();
    accept();
}
