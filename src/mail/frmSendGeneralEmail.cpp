/*
 * Lets the user send one template to everyone in a list's grid. OpenModal loads the shared window
 * with that grid and blocks until it closes. SendToList checks the input, asks, and gives
 * SendGeneralEmails two adapters, one that reads the grid and one that shows progress, so that the
 * run itself needs no widgets. What the run delivered is kept in m_stop, which lets a later send
 * of the same template and subject leave out those who already have it.
 */
#include "mail/frmSendGeneralEmail.h"

#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Preferences.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The keys under which LoadPreferences finds what SavePreferences wrote; changing one loses the
// user's stored choice. The attachment has no key, so its box keeps its text only as long as the
// window object lives.
const char* const kAccountKey = "sendGM_account";
const char* const kFileKey = "sendGM_file";
const char* const kSubjectKey = "sendGM_subject";

// The progress bar and the first panel follow the rows, repainted at most every 30 ms.
class WindowProgress : public MailRunProgress
{
public:
    WindowProgress(QProgressBar& bar, QLabel& panel)
        : m_bar(bar)
        , m_panel(panel)
    {
    }
    void Start(int count) override
    {
        // A range of 0 to 0 would turn the bar into a busy indicator, so an empty list gets a
        // range of 0 to 1.
        m_bar.setRange(0, qMax(count, 1));
        m_clock.start();
    }
    // Needs Start first, because the clock has no valid reading before it. The bar and the text
    // take every position, but the forced repaint is skipped while the last one is under 30 ms
    // old: steps 10 and 20 ms after it only set the values, one at 35 ms paints. The last position
    // is painted whatever the clock says, so the display cannot stop short of "100 of 100".
    void Step(int position, int count) override
    {
        m_bar.setValue(position);
        m_panel.setText(QStringLiteral("%1 of %2").arg(position).arg(count));
        if (m_clock.elapsed() < 30 && position < count)
            return;
        m_bar.repaint();
        m_panel.repaint();
        m_clock.restart();
    }

private:
    QProgressBar& m_bar;
    QLabel& m_panel;
    QElapsedTimer m_clock;
};

} // namespace

// Each call goes straight to the grid and nothing is copied, so the grid must outlive the adapter,
// and a change to its rows during a run is seen by the run.
int GridRecipients::RowCount() const
{
    return m_grid.MaxRows();
}

QString GridRecipients::CellText(int col, int row) const
{
    return m_grid.CellText(col, row);
}

int GridRecipients::ActiveCol() const
{
    return m_grid.Col();
}

int GridRecipients::ActiveRow() const
{
    return m_grid.Row();
}

void GridRecipients::SetActive(int col, int row)
{
    m_grid.SetCol(col);
    m_grid.SetRow(row);
}

// Made at the first call and then shared, so m_stop and the boxes' texts last from one opening to
// the next. The QPointer turns null if the window is ever deleted, and the next call makes a new
// one.
frmSendGeneralEmail& frmSendGeneralEmail::Instance()
{
    static QPointer<frmSendGeneralEmail> instance;
    if (!instance)
        instance = new frmSendGeneralEmail;
    return *instance;
}

frmSendGeneralEmail::frmSendGeneralEmail(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , cmbMailAccounts(MakeNamed<QComboBox>(this, "cmbMailAccounts"))
    , txtSubject(MakeNamed<QLineEdit>(this, "txtSubject"))
    , txtFile(MakeNamed<QLineEdit>(this, "txtFile"))
    , txtAttachment(MakeNamed<QLineEdit>(this, "txtAttachment"))
    , progressBar(MakeNamed<QProgressBar>(this, "progressBar"))
{
    setObjectName(QStringLiteral("frmSendGeneralEmail"));
    setWindowTitle(QStringLiteral("Send General Email"));
    const int chars = fontMetrics().averageCharWidth();
    txtSubject->setMinimumWidth(chars * 48);

    // A path box with its "..." chooser beside it.
    const auto pathRow = [this](QLineEdit* box, const char* buttonName, void (frmSendGeneralEmail::*choose)()) {
        auto* row = new QHBoxLayout;
        // Enter on a focused chooser chooses; it must never reach the default Send, which mails the whole list.
        auto* button = MakeButton(this, buttonName, QStringLiteral("..."));
        // Room for one dot more than the caption, plus 16 pixels.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
        connect(button, &QPushButton::clicked, this, choose);
        row->addWidget(box, 1);
        row->addWidget(button);
        return row;
    };
    auto* form = new QFormLayout;
    // The buddy gives the label's shortcut its target: Alt+M on "&Mail Account:" moves the focus
    // to the accounts list.
    const auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label("&Mail Account:", cmbMailAccounts), cmbMailAccounts);
    form->addRow(label("Email S&ubject:", txtSubject), txtSubject);
    form->addRow(label("Select &Email:", txtFile),
                 pathRow(txtFile, "btnChooseFile", &frmSendGeneralEmail::ChooseTemplate));
    form->addRow(label("Select A&ttachment:", txtAttachment),
                 pathRow(txtAttachment, "btnChooseAttachment", &frmSendGeneralEmail::ChooseAttachment));

    auto* buttons = new QDialogButtonBox(this);
    auto* okButton = MakeNamed<QPushButton>(this, "OKButton");
    okButton->setText(QStringLiteral("&Send"));
    okButton->setDefault(true);
    auto* cancelButton = MakeNamed<QPushButton>(this, "CancelButton");
    cancelButton->setText(QStringLiteral("&Close"));
    // Send has the action role and its own connection, so pressing it does not close the window;
    // the user can correct a box and send again.
    buttons->addButton(okButton, QDialogButtonBox::ActionRole);
    buttons->addButton(cancelButton, QDialogButtonBox::RejectRole);
    connect(okButton, &QPushButton::clicked, this, &frmSendGeneralEmail::SendToList);
    connect(cancelButton, &QPushButton::clicked, this, &frmSendGeneralEmail::reject);

    progressBar->setTextVisible(false);
    progressBar->setValue(0);
    progressBar->setFixedHeight(fontMetrics().height());

    auto* status = MakeNamed<QStatusBar>(this, "statusBar");
    status->setSizeGripEnabled(false);
    panels[0] = MakeNamed<QLabel>(status, "panel1");
    panels[0]->setText(QStringLiteral("Filter Status"));
    panels[0]->setMinimumWidth(chars * 16);
    panels[1] = MakeNamed<QLabel>(status, "panel2");
    panels[1]->setText(QStringLiteral("Tip: You can use $UserName in the email body or subject"));
    status->addWidget(panels[0]);
    status->addWidget(panels[1], 1);

    panels[0]->setTextFormat(Qt::PlainText);
    panels[1]->setTextFormat(Qt::PlainText);
    // Tab goes down the form, each path box before its chooser.
    QWidget* const tabOrder[] = {cmbMailAccounts,
                                 txtSubject,
                                 txtFile,
                                 findChild<QPushButton*>(QStringLiteral("btnChooseFile")),
                                 txtAttachment,
                                 findChild<QPushButton*>(QStringLiteral("btnChooseAttachment")),
                                 okButton,
                                 cancelButton};
    // Each call links one pair, so the eight widgets need seven calls, starting at index 1. The
    // two choosers are looked up by name because pathRow keeps no pointer to them; the names must
    // match those given to pathRow above.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->addWidget(progressBar);
    layout->addWidget(status);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The accounts must be in the list before LoadPreferences can select one by its text. Only a
// pointer to the grid is kept, so the grid has to exist for as long as the window may send. m_stop
// is not cleared, so the offer to send to the rest survives closing and reopening.
void frmSendGeneralEmail::Load(Grid& list)
{
    m_list = &list;
    RefillCombo(*cmbMailAccounts, FillMailAccountsCombo);
    LoadPreferences();
    // A new opening starts a new run: the last run's position is not shown again.
    progressBar->reset();
    panels[0]->setText(QStringLiteral("Filter Status"));
}

void frmSendGeneralEmail::OpenModal(QWidget* owner, Grid& list)
{
    Load(list);
    PlaceOver(*this, owner);
    exec();
}

void frmSendGeneralEmail::LoadPreferences()
{
    // The account is remembered by the text shown in the list, not by its key. With nothing
    // stored, the selection stays as the refill left it.
    const QString account = GetPrefValueFromDatabase(QLatin1String(kAccountKey), QString());
    if (!account.isEmpty())
        SelectComboByText(*cmbMailAccounts, account);
    txtFile->setText(GetPrefValueFromDatabase(QLatin1String(kFileKey), QString()));
    txtSubject->setText(GetPrefValueFromDatabase(QLatin1String(kSubjectKey), QString()));
}

void frmSendGeneralEmail::SavePreferences()
{
    SetPrefValueInDatabase(QLatin1String(kAccountKey), cmbMailAccounts->currentText());
    SetPrefValueInDatabase(QLatin1String(kFileKey), txtFile->text());
    SetPrefValueInDatabase(QLatin1String(kSubjectKey), txtSubject->text());
}

// Escape and the title bar's close button arrive here through QDialog, and the Close button
// through its connection, so one save covers all three.
void frmSendGeneralEmail::reject()
{
    SavePreferences();
    QDialog::reject();
}

void frmSendGeneralEmail::ChooseTemplate()
{
    // An empty path means that nothing was chosen; the box then keeps its earlier file.
    const QString path = ChooseOpenFile(QStringLiteral("Please choose an email template"), "template");
    if (!path.isEmpty())
        txtFile->setText(path);
}

void frmSendGeneralEmail::ChooseAttachment()
{
    const QString path = ChooseOpenFile(QStringLiteral("Please choose an attachment"), "attachment");
    if (!path.isEmpty())
        txtAttachment->setText(path);
}

void frmSendGeneralEmail::SendToList()
{
    // Read once, before any question: this text is what the run sends, even if the file changes
    // while a question is open.
    const QString body = ReadTextFile(txtFile->text());
    if (body.isEmpty()) {
        prompter().Message(QStringLiteral("Email file is empty, please select another file and try again"));
        return;
    }
    const int accountID = GetComboItemData(*cmbMailAccounts, -1);
    if (txtSubject->text().isEmpty() || txtFile->text().isEmpty() || accountID == 0) {
        prompter().Message(QStringLiteral("Information is missing, please update the information and try again"));
        return;
    }
    if (!m_list)
        return;
    const QString question = QStringLiteral("This will send the selected Email to the users in the current list (using "
                                            "the current filter). Do you wish to continue?");
    // What identifies this run to a later one is the template's path and the subject. The account
    // and the attachment are not compared, so either can be changed before sending to the rest.
    // Its list of delivered addresses starts empty.
    Stop here{false, txtFile->text(), txtSubject->text(), {}};
    if (m_stop.stopped && m_stop.file == here.file && m_stop.subject == here.subject) {
        // Enter takes neither: the rest of which list, and whether everyone again, is the user's to say.
        const QString rest = QStringLiteral("Send to the Rest");
        const QString everyone = QStringLiteral("Send to Everyone");
        const QString answer = prompter().AskWithoutDefault(
            question
                + QStringLiteral("\r\rThe last run with this email stopped at a failure after %1 addresses had got it. "
                                 "\"%2\" leaves them out, whatever rows changed since; \"%3\" sends to the whole list "
                                 "again.")
                      .arg(QString::number(m_stop.run.delivered.size()), rest, everyone),
            {rest, QStringLiteral("Cancel"), everyone},
            windowTitle());
        // Starting with the earlier run's addresses is what leaves them out; "Send to Everyone"
        // keeps the list empty. Any other answer ends here with m_stop untouched, so the same
        // choice is offered next time.
        if (answer == rest)
            here.run.delivered = m_stop.run.delivered;
        else if (answer != everyone)
            return;
    } else if (prompter().Message(question, Prompter::Buttons::OkCancel, Prompter::Icon::Question)
               != Prompter::Answer::Ok) {
        return;
    }
    qint32 result = 0;
    {
        // The inner block ends the wait cursor before the closing message appears.
        const WaitCursor wait;
        WindowProgress progress(*progressBar, *panels[0]);
        GridRecipients recipients(*m_list);
        // 1 and 2 are the grid's name and address columns. here.run goes in with the addresses to
        // leave out and comes back with those delivered.
        result = SendGeneralEmails(
            accountID, here.subject, body, txtAttachment->text(), progress, recipients, 1, 2, &here.run);
    }
    // A rest exists only if someone was reached. A failure after 12 deliveries makes the next send
    // offer the choice; a failure at the first address leaves nothing to skip, so the next send
    // asks the plain question. A run that succeeds clears the earlier stop.
    here.stopped = result != 0 && !here.run.delivered.isEmpty();
    m_stop = here;
    if (result == 0)
        prompter().Message(QStringLiteral("Sending Emails was successfully completed"));
}
