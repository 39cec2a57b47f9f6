#include "users/frmUsers.h"

#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/CsvExport.h"
#include "common/FilterValues.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/MainWindowHost.h"
#include "common/Prompter.h"
#include "common/StatusProgress.h"
#include "common/WaitCursor.h"
#include "data/Preferences.h"
#include "mail/frmSendGeneralEmail.h"
#include "users/frmUserInfo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The stored name of this grid's column widths, separate from the one the user editor uses for its
// orders.
const char* const kColumnsKey = "users_gridColumns";

} // namespace

frmUsers& frmUsers::Instance()
{
    // Owned by the main window when there is one, so that it stays in front of it while open.
    static QPointer<frmUsers> instance;
    if (!instance)
        instance = new frmUsers(mainWindowHost().ParentWindow());
    return *instance;
}

// Only builds and connects the controls. The statuses, the stored filter and the grid's layout
// come with Open, since the same window is opened many times.
frmUsers::frmUsers(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags | Qt::WindowMinimizeButtonHint)
    , txtName(MakeNamed<QLineEdit>(this, "txtName"))
    , txtEMail(MakeNamed<QLineEdit>(this, "txtEMail"))
    , txtCountry(MakeNamed<QLineEdit>(this, "txtCountry"))
    , UserStatus(MakeTypedCombo(this, "UserStatus"))
    , txtFromDate(MakeNamed<QLineEdit>(this, "txtFromDate"))
    , txtToDate(MakeNamed<QLineEdit>(this, "txtToDate"))
    , txtToFind(MakeNamed<QLineEdit>(this, "txtToFind"))
    , btnSendGeneralEmail(MakeButton(this, "btnSendGeneralEmail", "Se&nd General Email..."))
    , btnExportList(MakeButton(this, "btnExportList", "&Export List..."))
    , grid(MakeNamed<Grid>(this, "grid"))
    , progressBar(MakeNamed<QProgressBar>(this, "progressBar"))
    , statusBar(MakeNamed<QStatusBar>(this, "statusBar"))
{
    setObjectName(QStringLiteral("frmUsers"));
    setWindowTitle(QStringLiteral("Users"));
    // The key is tracked apart from the text of the combo box, whose text can be set on its own.
    // The member's address is handed over, so it must not move while the combo box lives.
    TrackPickedKey(UserStatus, &m_pickedUserStatusID);

    auto* btnSearch = MakeButton(this, "btnSearch", "&Search");
    auto* FindBtn = MakeButton(this, "FindBtn", "&Find");
    auto* btnCancel = MakeButton(this, "btnCancel", "Cancel");
    // Enter in one of the text boxes therefore finds in the table and does not start a new search.
    FindBtn->setDefault(true);
    connect(btnSearch, &QPushButton::clicked, this, &frmUsers::Search);
    connect(btnSendGeneralEmail, &QPushButton::clicked, this, &frmUsers::SendGeneralEmail);
    connect(FindBtn, &QPushButton::clicked, this, [this] { FindInGrid(*grid, txtToFind->text()); });
    connect(btnCancel, &QPushButton::clicked, this, &frmUsers::reject);
    // panels[0] has no label yet at this point; the lambda reads it at the click, when the loop
    // further down has filled it. The export shows its progress in the same bar and panel as the
    // listing.
    connect(btnExportList, &QPushButton::clicked, this, [this] {
        StatusProgress progress(*progressBar, *panels[0], *statusBar, QStringLiteral(" Users exported"));
        ExportGridToChosenFile(*grid, progress);
    });
    connect(grid, &Grid::Clicked, this, [this](int col, int row) { SortGridByColumn(*grid, col, row); });
    connect(grid, &Grid::DoubleClicked, this, [this](int, int row) { GridDoubleClicked(row); });
    OpenRowsWithEnter(*grid);

    QGroupBox* filter = FormFrame(
        "Filter",
        {{{"Name:", txtName}, {"Email:", txtEMail}, {"Country:", txtCountry}},
         {{"User Status:", UserStatus}, {"From Date:", txtFromDate}, {"To Date:", txtToDate}, {"", btnSearch}}});

    auto* find = new QGroupBox(QStringLiteral("Find in Table"), this);
    auto* findLayout = new QVBoxLayout(find);
    findLayout->addWidget(txtToFind);
    findLayout->addWidget(FindBtn, 0, Qt::AlignRight);
    findLayout->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(filter, 1);
    top->addWidget(find);

    auto* sendRow = ButtonRow({btnExportList}, {btnSendGeneralEmail});
    auto* cancelRow = ButtonRow({}, {btnCancel});

    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(fontMetrics().height());
    statusBar->setSizeGripEnabled(false);
    const QString texts[3] = {QString(),
                              QStringLiteral("Tip: Use * to preform a wildcard search"),
                              QStringLiteral("Tip: DoubleClick on a row in the grid in order to get more information")};
    // The first panel starts empty and is written to by the progress display; the last one takes
    // the remaining width. The object names count from 1, so panels[0] is "panel1".
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(texts[i], statusBar);
        panels[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        statusBar->addWidget(panels[i], i == 2 ? 1 : 0);
    }
    // Keeps room for the progress text while the panel is empty.
    panels[0]->setMinimumWidth(fontMetrics().averageCharWidth() * 18);

    // Room for the five visible columns at their widths.
    grid->setMinimumSize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 90, fontMetrics().height() * 18);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(sendRow);
    layout->addWidget(grid, 1);
    layout->addLayout(cancelRow);
    layout->addWidget(progressBar);
    layout->addWidget(statusBar);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetTabOrder({txtName,
                 txtEMail,
                 txtCountry,
                 UserStatus,
                 txtFromDate,
                 txtToDate,
                 btnSearch,
                 txtToFind,
                 FindBtn,
                 btnExportList,
                 btnSendGeneralEmail,
                 grid->View(),
                 btnCancel});
}

void frmUsers::OpenModeless()
{
    const bool opening = !isVisible();
    if (opening) {
        PrepareUsersGrid(*grid);
        UserStatus->clear();
        int index = 0;
        FillUserStatusesCombo(*UserStatus, index);
        LoadPreferences();
        panels[0]->clear();
        adjustSize();
    }
    show();
    // Beside the main window, as the guide shows it, not over it; once shown, the window has its real size.
    if (opening)
        PlaceBeside(*this, mainWindowHost().ParentWindow());
    raise();
    activateWindow();
}

// Cancel and Escape both come through here. The dialog is hidden and not destroyed, so Instance
// returns the same window afterwards.
void frmUsers::reject()
{
    SavePreferences();
    QDialog::reject();
}

void frmUsers::ClearGrid()
{
    ClearUsersGrid(*grid);
}

// Lists by m_filter and not by the boxes, so SaveFilterToGlobals has to run first for new values
// to count. When the user declines a large selection, the grid stays as the caller left it.
void frmUsers::ShowUsersList()
{
    WaitCursor wait;
    StatusProgress progress(*progressBar, *panels[0], *statusBar, QStringLiteral(" Users"));
    ListUsers(*grid, GetUserFilterQuery(m_filter), progress);
}

void frmUsers::RestoreFilterFromGlobals()
{
    txtEMail->setText(m_filter.gEmail);
    txtName->setText(m_filter.gUserName);
    txtCountry->setText(m_filter.gCountry);
    UserStatus->setEditText(m_filter.gUserStatus);
    // Assigned after the text, so that the filter's key is the one that stands, whatever the
    // change of text did to the tracked key.
    m_pickedUserStatusID = m_filter.gUserStatusID;
    txtFromDate->setText(DateBoxText(m_filter.gFromDate));
    txtToDate->setText(DateBoxText(m_filter.gToDate));
}

// Collects the values in a candidate and replaces m_filter in one step. A wrong date returns
// before that, and the last committed filter stays in force.
bool frmUsers::SaveFilterToGlobals()
{
    UsersFilter candidate;
    if (!ReadUsersFilterDates(candidate, txtFromDate->text(), txtToDate->text()))
        return false;
    candidate.gEmail = txtEMail->text();
    candidate.gUserName = txtName->text();
    candidate.gCountry = txtCountry->text();
    candidate.gUserStatus = UserStatus->currentText();
    // The key goes along even when the status text is empty; GetUserFilterQuery then leaves it
    // out.
    candidate.gUserStatusID = m_pickedUserStatusID;
    m_filter = candidate;
    return true;
}

// Texts and status come from the committed filter, the dates from the boxes as they stand now.
void frmUsers::SaveFilterToDatabase()
{
    SaveUsersFilterToDatabase(m_filter, txtFromDate->text(), txtToDate->text());
}

// The loaded filter is committed and shown at once, but no list is fetched; that waits for Search.
void frmUsers::RestoreFilterFromDatabase()
{
    m_filter = RestoreUsersFilterFromDatabase();
    RestoreFilterFromGlobals();
}

void frmUsers::LoadPreferences()
{
    RestoreFilterFromDatabase();
    const QString columns = GetPrefValueFromDatabase(QLatin1String(kColumnsKey), QString());
    // An empty preference means no widths were stored, and those set by PrepareUsersGrid remain.
    if (!columns.isEmpty())
        RestoreGridColumns(*grid, columns);
}

void frmUsers::SavePreferences()
{
    SaveFilterToDatabase();
    SetPrefValueInDatabase(QLatin1String(kColumnsKey), GetGridColumns(*grid));
}

void frmUsers::Search()
{
    // A refused date stops here, before the grid is cleared, so the previous list remains visible.
    if (!SaveFilterToGlobals())
        return;
    // Clearing first removes the old rows even when the new filter matches nothing, a case in
    // which ListUsers does not touch the grid.
    ClearGrid();
    ShowUsersList();
}

void frmUsers::SendGeneralEmail()
{
    // The email window works from this grid, so it is not opened without rows.
    if (IsGridEmpty(*grid)) {
        prompter().Message(QStringLiteral("The current list is Empty. Please make a selection and try again"));
        return;
    }
    g().gGeneralEmailList = 2;
    frmSendGeneralEmail::Instance().OpenModal(this, *grid);
}

void frmUsers::GridDoubleClicked(int row)
{
    if (row <= 0)
        return;
    grid->SetRow(row);
    bool ok = false;
    const int userID = grid->CellText(kUserIDColumn, row).toInt(&ok);
    if (!ok || userID == 0)
        return;
    g().gCurrentUserID = userID;
    frmUserInfo::OpenModal(this);
}
