/*
 * Lets the user edit the system settings in a fixed modal dialog with two tabs. The controls are a
 * working copy: OpenModal fills them from the in-memory settings each time, and nothing goes back
 * until OK or Apply runs Apply, which first checks and takes over the fields and then has the
 * settings object save them. Cancel and Escape just close, and the next opening overwrites what
 * was typed. init loads the settings and so belongs before the first opening. Tab numbers count
 * from 1 in the settings and in ShowTab, but from 0 in the Qt widgets.
 */
#include "app/frmPref.h"

#include "common/Controls.h"
#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/Preferences.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

QLabel* Label(const char* text)
{
    return new QLabel(QLatin1String(text));
}

// Reads a number box as a whole number from -32768 to 32767; otherwise says which box is wrong.
bool ReadNumberBox(const QLineEdit& box, const char* what, int* value)
{
    // The conversion fills a 16-bit number, which is where the range in the message comes from.
    // *value is written only on success.
    qint16 number = 0;
    int errorNumber = 0;
    if (!ConvertToInteger16(box.text(), &number, &errorNumber)) {
        prompter().Message(QStringLiteral("Please enter a whole number from -32768 to 32767 for %1 (error %2)")
                               .arg(QLatin1String(what))
                               .arg(errorNumber),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
        return false;
    }
    *value = number;
    return true;
}

// Ctrl+Tab with Ctrl alone moves to the next tab; every other key, Ctrl+Shift+Tab included, is the controls'.
bool IsNextTabKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is masked out first, so it does not keep the combination from being
    // recognised.
    return key == Qt::Key_Tab && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

frmPref& frmPref::Instance()
{
    // QPointer turns null when the window is destroyed, for instance together with the owner that
    // OpenModal made its parent, so the next call builds a new window instead of using a dead
    // pointer.
    static QPointer<frmPref> instance;
    if (!instance)
        instance = new frmPref;
    return *instance;
}

void frmPref::init()
{
    gSystemSettings().init();
}

frmPref::frmPref(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , tbsOptions(new QTabBar(this))
    , frames(new QStackedWidget(this))
    , txtNumOfRecordsToWarnAbout(MakeNamed<QLineEdit>(this, "txtNumOfRecordsToWarnAbout"))
    , txtNumOfEmailsInBulk(MakeNamed<QLineEdit>(this, "txtNumOfEmailsInBulk"))
    , dbg(new QCheckBox(QStringLiteral("Debug mode"), this))
    , txtDefaultEmail(MakeNamed<QLineEdit>(this, "txtDefaultEmail"))
{
    setWindowTitle(QStringLiteral("Velmora Preferences"));
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    frames->setObjectName(QStringLiteral("frames"));
    frames->setFrameShape(QFrame::StyledPanel);
    dbg->setObjectName(QStringLiteral("dbg"));

    tbsOptions->addTab(QStringLiteral("General"));
    tbsOptions->setTabToolTip(0, QStringLiteral("Set general preferences"));
    tbsOptions->addTab(QStringLiteral("Send Emails"));
    tbsOptions->setTabToolTip(1, QStringLiteral("Set sending emails preferences"));
    // The tab bar and the stacked pages are separate widgets. This connection and the same order
    // of adding tabs and pages are what keep them together.
    connect(tbsOptions, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index + 1); });

    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* warnRow = new QHBoxLayout;
    warnRow->addWidget(Label("Warn when reading more than"));
    warnRow->addWidget(txtNumOfRecordsToWarnAbout);
    warnRow->addWidget(Label("records."));
    generalLayout->addLayout(warnRow);
    generalLayout->addStretch();

    auto* sending = new QWidget;
    auto* sendingLayout = new QVBoxLayout(sending);
    sendingLayout->addWidget(Label("When sending General Email with out using the $UserName Token:"));
    auto* bulkRow = new QHBoxLayout;
    bulkRow->addWidget(Label("Put number of user together in BCC:"));
    bulkRow->addWidget(txtNumOfEmailsInBulk);
    sendingLayout->addLayout(bulkRow);
    sendingLayout->addWidget(dbg);
    auto* defaultRow = new QHBoxLayout;
    defaultRow->addWidget(Label("Always send emails to:"));
    defaultRow->addWidget(txtDefaultEmail);
    sendingLayout->addLayout(defaultRow);
    sendingLayout->addStretch();

    general->setObjectName(QStringLiteral("frames(0)"));
    sending->setObjectName(QStringLiteral("frames(1)"));
    frames->addWidget(general);
    frames->addWidget(sending);
    connect(dbg, &QCheckBox::toggled, this, &frmPref::ApplyDebugRule);

    auto* cmdOK = MakeButton(this, "cmdOK", QStringLiteral("&OK"));
    auto* cmdCancel = MakeButton(this, "cmdCancel", QStringLiteral("&Cancel"));
    auto* cmdApply = MakeButton(this, "cmdApply", QStringLiteral("&Apply"));
    cmdOK->setDefault(true);
    // OK closes the window only when Apply succeeded; after a refused number it stays open with
    // what was typed.
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (Apply())
            accept();
    });
    // Escape rejects a dialog, which makes Cancel the cancel button.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdApply, &QPushButton::clicked, this, &frmPref::Apply);
    auto* buttons = ButtonRow({}, {cmdOK, cmdCancel, cmdApply});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbsOptions);
    layout->addWidget(frames);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmPref::OpenModal(QWidget* owner)
{
    // The flags are passed on because setParent without them would clear the window flags and
    // embed the dialog in its owner as a plain child.
    setParent(owner, windowFlags());
    LoadPreferencesToFields();
    // The size is settled before centring, which depends on it.
    adjustSize();
    CentreOnScreen(*this);
    exec();
}

void frmPref::LoadPreferencesToFields()
{
    const SystemSettings& settings = gSystemSettings();
    // A stored tab number that names no tab opens the first one.
    const int tab = settings.gLastSelectedTab >= 1 && settings.gLastSelectedTab <= tbsOptions->count()
        ? settings.gLastSelectedTab
        : 1;
    tbsOptions->setCurrentIndex(tab - 1);
    // setCurrentIndex sends no currentChanged when that tab is already current, so the page is
    // also chosen here.
    ShowTab(tab);
    txtNumOfRecordsToWarnAbout->setText(QString::number(settings.gNumOfRecordsToWarnAbout));
    txtNumOfEmailsInBulk->setText(QString::number(settings.gNumOfEmailsInBulk));
    // Only 1 counts as on. Another stored number shows an unchecked box, and the next Apply then
    // writes 0.
    dbg->setChecked(settings.gDebugMode == 1);
    txtDefaultEmail->setText(settings.gDefaultEmailAddress);
    // toggled is not sent when setChecked changes nothing, so the rule is applied here as well.
    ApplyDebugRule();
}

bool frmPref::SavePreferencesFromFields()
{
    int records = 0;
    int bulk = 0;
    // Both boxes are read into locals before a setting changes, so a bad second number does not
    // leave the first one taken over. The first refusal ends the check, so only one message
    // appears.
    if (!ReadNumberBox(*txtNumOfRecordsToWarnAbout, "the number of records", &records)
        || !ReadNumberBox(*txtNumOfEmailsInBulk, "the number of addresses per BCC batch", &bulk))
        return false;
    // A general e-mail in batches of none would never move on.
    if (bulk < 1) {
        prompter().Message(QStringLiteral("The number of addresses per BCC batch must be at least 1"),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
        return false;
    }
    SystemSettings& settings = gSystemSettings();
    settings.gLastSelectedTab = tbsOptions->currentIndex() + 1;
    settings.gNumOfRecordsToWarnAbout = records;
    settings.gNumOfEmailsInBulk = bulk;
    settings.gDebugMode = dbg->isChecked() ? 1 : 0;
    // The address is taken over even while debug mode is off and its box disabled, so it is still
    // there when the mode is switched on again.
    settings.gDefaultEmailAddress = txtDefaultEmail->text();
    return true;
}

void frmPref::ShowTab(int inTabIndex)
{
    frames->setCurrentIndex(inTabIndex - 1);
}

void frmPref::ApplyDebugRule()
{
    txtDefaultEmail->setEnabled(dbg->isChecked());
}

bool frmPref::Apply()
{
    // The fields reach memory before anything is stored; a refusal stops here and leaves both
    // memory and the stored settings as they were.
    if (!SavePreferencesFromFields())
        return false;
    gSystemSettings().SavePreferences();
    return true;
}

void frmPref::keyPressEvent(QKeyEvent* event)
{
    if (IsNextTabKey(event->key(), event->modifiers())) {
        // The remainder wraps round: from the last of two tabs, (1 + 1) % 2 gives index 0. The
        // change of index sends currentChanged, which brings up the matching page.
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % tbsOptions->count());
        event->accept();
        return;
    }
    // Other keys need the base class, which among other things lets Escape reject the dialog and
    // Enter press the default button.
    QDialog::keyPressEvent(event);
}
