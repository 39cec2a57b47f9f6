/*
 * Shows the modal dialog in which a user picks a reseller, a default user status and device, and
 * what happens to users and orders that already exist, then starts an import or a preview of one.
 * One window is reused: OpenModal resets it through Load, which sets defaults first and lays the
 * stored preferences over them, and done writes the choices back at closing. Import and Preview
 * both collect their inputs through ReadChoices and hand the dialog itself to ImportResellerFile,
 * so that progress can appear in its three status panels.
 */
#include "import/frmImport.h"

#include "catalogue/frmLookupEditor.h"
#include "catalogue/frmProductInfo.h"
#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/Globals.h"
#include "common/MainWindowHost.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Preferences.h"
#include "import/frmImportPreview.h"
#include "import/frmMapResellerFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const int kListChars = 24;

// A frame of three option buttons, Skip, Update and Ask, numbered by their action.
QGroupBox* MakeActionFrame(QWidget* parent, const char* caption, const char* name, QButtonGroup* group)
{
    auto* frame = new QGroupBox(QLatin1String(caption), parent);
    auto* layout = new QVBoxLayout(frame);
    // The position of a caption is its button's id, which ChosenAction turns into an action and
    // the preferences store as a digit: 0 is Skip, 1 is Update, 2 is Ask. Reordering the captions
    // would change the meaning of stored choices.
    const char* const captions[] = {"Skip", "Update", "Ask"};
    for (int action = 0; action < 3; ++action) {
        auto* option = new QRadioButton(QLatin1String(captions[action]), frame);
        option->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(action));
        // The group, not the frame, is what the rest of the dialog asks for the checked option; it
        // also keeps the three exclusive.
        group->addButton(option, action);
        layout->addWidget(option);
    }
    return frame;
}

// The key of the chosen entry, 0 when none is chosen.
int ChosenKey(const QComboBox& combo)
{
    return combo.currentIndex() < 0 ? 0 : combo.currentData().toInt();
}

// Finds the entry by its text, since the text is what SavePreferences stores. With nothing stored
// the list stays as it was filled; a stored text that is no longer in the list gives index -1,
// which clears the choice, and ChosenKey then returns 0.
void SelectStoredEntry(QComboBox& combo, const char* key)
{
    const QString stored = GetPrefValueFromDatabase(QLatin1String(key), QString());
    if (!stored.isEmpty())
        combo.setCurrentIndex(combo.findText(stored));
}

void SelectStoredAction(QButtonGroup& group, const char* key)
{
    const QString stored = GetPrefValueFromDatabase(QLatin1String(key), QString());
    // A stored "2" checks Ask. An empty or longer value, or a digit without a button such as "7",
    // gives null, and the default that Load checked stays.
    if (QAbstractButton* option = stored.size() == 1 ? group.button(stored.toInt()) : nullptr)
        option->setChecked(true);
}

ExistingAction ChosenAction(const QButtonGroup& group)
{
    switch (group.checkedId()) {
    case 0:
        return ExistingAction::Skip;
    case 1:
        return ExistingAction::Update;
    // Takes in id 2 and also -1, which the group returns when no option is checked: in doubt the
    // user is asked.
    default:
        return ExistingAction::Ask;
    }
}

} // namespace

frmImport& frmImport::Instance()
{
    // The pointer turns null when the dialog is destroyed, for instance together with the owner
    // that OpenModal made its parent; the next call then builds a new one.
    static QPointer<frmImport> instance;
    if (!instance)
        instance = new frmImport;
    return *instance;
}

frmImport::frmImport(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , cmbResellers(MakeList(this, "cmbResellers", kListChars))
    , cmbUserStatus(MakeList(this, "cmbUserStatus", kListChars))
    , cmbDevices(MakeList(this, "cmbDevices", kListChars))
    , btnUsers(new QButtonGroup(this))
    , btnOrders(new QButtonGroup(this))
    , txtLogFile(new QLineEdit(this))
    , statusBar(new QStatusBar(this))
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QStringLiteral("Import Reseller's Orders File"));
    txtLogFile->setObjectName(QStringLiteral("txtLogFile"));

    auto* lists = new QGridLayout;
    // The outer lambda may capture by reference because it runs only inside the constructor. The
    // click handler inside it runs later, so it takes the table by value.
    const auto addList = [&](int row, const char* label, QComboBox* combo, const char* button, LookupTable table) {
        auto* caption = new QLabel(QLatin1String(label), this);
        caption->setBuddy(combo);
        auto* edit = MakeButton(this, button, "Edit...");
        // The lists keep what they showed at opening: an edit shows in them when the window opens again.
        connect(edit, &QPushButton::clicked, this, [this, table] { frmLookupEditor::OpenModal(table, this); });
        lists->addWidget(caption, row, 0);
        lists->addWidget(combo, row, 1);
        lists->addWidget(edit, row, 2);
    };
    addList(0, "Reseller:", cmbResellers, "btnResellerStatus", LookupTable::Resellers);
    addList(1, "Default User Status:", cmbUserStatus, "btnUserStatus", LookupTable::UserStatus);
    addList(2, "Default Device:", cmbDevices, "btnDeviceStatus", LookupTable::Devices);
    lists->setColumnStretch(1, 1);

    auto* frames = new QHBoxLayout;
    frames->addWidget(MakeActionFrame(this, "Existing Users", "btnUsers", btnUsers));
    frames->addWidget(MakeActionFrame(this, "Existing Orders", "btnOrders", btnOrders));

    auto* logRow = new QHBoxLayout;
    auto* logLabel = new QLabel(QStringLiteral("Log file:"), this);
    logLabel->setBuddy(txtLogFile);
    auto* btnChooseFile = MakeButton(this, "btnChooseFile", "...");
    btnChooseFile->setToolTip(QStringLiteral("Choose the log file"));
    btnChooseFile->setFixedWidth(btnChooseFile->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    connect(btnChooseFile, &QPushButton::clicked, this, &frmImport::ChooseLogFile);
    logRow->addWidget(logLabel);
    logRow->addWidget(txtLogFile, 1);
    logRow->addWidget(btnChooseFile);

    auto* editFileFormat = MakeButton(this, "editFileFormat", "&Edit File Format...");
    auto* CancelButton = MakeButton(this, "CancelButton", "&Close");
    auto* btnPreview = MakeButton(this, "btnPreview", "&Preview...");
    btnPreview->setToolTip(QStringLiteral("Show what an import of a file would do, without writing anything"));
    auto* btmImport = MakeButton(this, "btmImport", "&Import...");
    btmImport->setDefault(true);
    connect(editFileFormat, &QPushButton::clicked, this, &frmImport::EditFileFormat);
    // Closing through reject still ends in done, so the choices are saved this way too.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPreview, &QPushButton::clicked, this, &frmImport::Preview);
    connect(btmImport, &QPushButton::clicked, this, &frmImport::Import);
    auto* buttons = ButtonRow({editFileFormat}, {CancelButton, btnPreview, btmImport});

    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setSizeGripEnabled(false);
    statusBar->setMinimumHeight(statusBar->fontMetrics().height() + 12);
    for (int panel = 0; panel < 3; ++panel) {
        panels[panel] = new QLabel(statusBar);
        panels[panel]->setFrameShape(QFrame::StyledPanel);
        panels[panel]->setFrameShadow(QFrame::Sunken);
        panels[panel]->setObjectName(QStringLiteral("panel%1").arg(panel));
        // Room for a seven-digit count from the start: the window's size follows its layout, so a
        // panel that outgrew its width could resize the window during a run.
        panels[panel]->setMinimumWidth(
            panels[panel]->fontMetrics().horizontalAdvance(QStringLiteral("Processing Record:0000000")) + 8);
        statusBar->addWidget(panels[panel], 1);
    }

    auto* content = new QVBoxLayout;
    content->addLayout(lists);
    content->addLayout(frames);
    content->addLayout(logRow);
    content->addSpacing(6);
    content->addLayout(buttons);
    // The outer layout has no margins, so that the status bar reaches the window's edges; the
    // inner widget gives the controls their usual margins.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* margins = new QWidget(this);
    margins->setLayout(content);
    layout->addWidget(margins);
    layout->addWidget(statusBar);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmImport::OpenModal(QWidget* owner)
{
    // The flags are passed again because setParent without them would turn the dialog into a plain
    // child widget inside its owner.
    setParent(owner, windowFlags());
    Load();
    // Sized after Load, when the lists have their entries, and before centring, which needs the
    // final size.
    adjustSize();
    CentreOnScreen(*this);
    exec();
}

void frmImport::Load()
{
    // Every opening starts as a new window would.
    const char* const firstTexts[] = {"Processing Records", "New Users", "New Orders"};
    for (int panel = 0; panel < 3; ++panel)
        panels[panel]->setText(QLatin1String(firstTexts[panel]));
    // Defaults for when no preference is stored: existing users are updated, existing orders
    // skipped. They must be set before LoadPreferences, which replaces only what it finds a usable
    // value for.
    btnUsers->button(int(ExistingAction::Update))->setChecked(true);
    btnOrders->button(int(ExistingAction::Skip))->setChecked(true);
    RefillCombo(*cmbResellers, FillResellersCombo);
    RefillCombo(*cmbUserStatus, FillUserStatusesCombo);
    RefillCombo(*cmbDevices, FillDeviceTypesCombo);
    // Comes after the lists are filled, since stored entries are searched for among their items.
    LoadPreferences();
}

void frmImport::LoadPreferences()
{
    SelectStoredEntry(*cmbResellers, "import_reseller");
    SelectStoredEntry(*cmbUserStatus, "import_status");
    SelectStoredEntry(*cmbDevices, "import_device");
    // Unlike the other choices, an absent preference empties this field, so no earlier text
    // survives in the reused window.
    txtLogFile->setText(GetPrefValueFromDatabase(QStringLiteral("import_logFile"), QString()));
    SelectStoredAction(*btnUsers, "import_userAction");
    SelectStoredAction(*btnOrders, "import_orderAction");
}

void frmImport::SavePreferences()
{
    SetPrefValueInDatabase(QStringLiteral("import_reseller"), cmbResellers->currentText());
    SetPrefValueInDatabase(QStringLiteral("import_status"), cmbUserStatus->currentText());
    SetPrefValueInDatabase(QStringLiteral("import_device"), cmbDevices->currentText());
    SetPrefValueInDatabase(QStringLiteral("import_logFile"), txtLogFile->text());
    // Written as a single digit, the only length SelectStoredAction accepts.
    SetPrefValueInDatabase(QStringLiteral("import_userAction"), QString::number(int(ChosenAction(*btnUsers))));
    SetPrefValueInDatabase(QStringLiteral("import_orderAction"), QString::number(int(ChosenAction(*btnOrders))));
}

// Accepting, rejecting, Esc and the title bar's close button all come through here, so one
// override saves the choices however the dialog ends.
void frmImport::done(int result)
{
    SavePreferences();
    QDialog::done(result);
}

// Returns false after telling the user, with only the three keys filled in; the caller must then
// drop the inputs.
bool frmImport::ReadChoices(ImportInputs* inputs)
{
    inputs->resellerID = ChosenKey(*cmbResellers);
    inputs->defaultUserStatus = ChosenKey(*cmbUserStatus);
    inputs->defaultDevice = ChosenKey(*cmbDevices);
    // An "Edit..." editor may have deleted a chosen entry since the lists were filled.
    if (!ImportChoicesExist(inputs->resellerID, inputs->defaultUserStatus, inputs->defaultDevice)) {
        prompter().Message(QStringLiteral(
            "You must select a Reseller, Default User Status and Device before beginning the import process"));
        return false;
    }
    inputs->userAction = ChosenAction(*btnUsers);
    inputs->orderAction = ChosenAction(*btnOrders);
    inputs->logFile = txtLogFile->text();
    return true;
}

void frmImport::Import()
{
    ImportInputs inputs;
    if (!ReadChoices(&inputs))
        return;
    const WaitCursor wait;
    // The timer has to run before the import starts, because ShowStatus reads its elapsed time.
    m_lastPaint.start();
    ImportResellerFile(inputs, *this);
}

void frmImport::Preview()
{
    ImportInputs inputs;
    if (!ReadChoices(&inputs))
        return;
    // With this set, a line whose action is Ask is counted as a question instead of opening one.
    inputs.preview = true;
    ImportResult result;
    {
        // The block ends the wait cursor before the result window opens, while the result outlives
        // it.
        const WaitCursor wait;
        m_lastPaint.start();
        result = ImportResellerFile(inputs, *this);
    }
    // Without a file there is nothing to show, so no result window opens.
    if (result.outcome != ImportOutcome::NoFile)
        frmImportPreview::OpenModal(this, result);
}

void frmImport::ChooseLogFile()
{
    // The import adds to an existing log: choosing one is no question of replacing it.
    const QString name = ChooseAppendFile(QStringLiteral("Please type a name for the log file"), "log");
    // An empty name means none was chosen, and the field keeps its text.
    if (!name.isEmpty())
        txtLogFile->setText(name);
}

void frmImport::EditFileFormat()
{
    const int resellerID = ChosenKey(*cmbResellers);
    // The file format belongs to one reseller, so key 0, no selection, cannot be edited.
    if (resellerID == 0)
        prompter().Message(QStringLiteral("Please select a reseller first"));
    else
        frmMapResellerFile::OpenModal(resellerID, this);
}

// The text is set on every call but painted at most about every 30 ms. With calls at 10, 20 and 35
// ms after the last paint, only the third repaints, and it shows the latest text of all three
// panels. The panel must be 0 to 2.
void frmImport::ShowStatus(int panel, const QString& text)
{
    panels[panel]->setText(text);
    // Nothing paints while the run holds the thread; a repaint every 30 ms keeps the count moving cheaply.
    if (m_lastPaint.elapsed() >= 30) {
        // Paints at once; update() would only queue the painting until the event loop runs again.
        statusBar->repaint();
        m_lastPaint.restart();
    }
}

void frmImport::CreateProduct(const QString& productName)
{
    frmProductInfo::OpenForNewProduct(this, productName);
}

void frmImport::SelectListedProduct(const QString& productName)
{
    mainWindowHost().SelectListedProduct(productName);
}
