/*
 * Runs the modal grid editors for the small lookup tables, all through one window class that
 * kEditors configures per table. OpenModal loads the table into a BoundTable and the grid, then
 * waits for the dialog to end. A typed cell goes through CellEdited into the BoundTable, and the
 * grid shows what that returns; OK saves everything and stays open on failure, while Delete acts
 * at once. done drops the BoundTable, so each opening has to pass through Load before a button or
 * cell is used. Grid rows match table rows one to one, with an empty row added at the end.
 */
#include "catalogue/frmLookupEditor.h"

#include "catalogue/BoundTable.h"
#include "common/Controls.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Preferences.h"
#include "data/Schema.h"
#include "data/StoredPassword.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

// Describes one editor window; the constructor builds the buttons and lines from it, and loading,
// deleting and closing consult it later.
struct LookupEditorDefinition
{
    // The window's object name, not its title.
    const char* window;
    const char* caption;
    const char* table;
    // The query, followed by the key, that finds what still refers to a row; null when a row can always go
    // (order statuses, which orders keep by name): then a row not saved yet is not deleted either.
    const char* guardQuery;
    // Shown when guardQuery finds a row, so it is needed wherever that is set and may be null
    // where it is not.
    const char* refusedMessage;
    // The wide layout stores its column widths under this key; null for the fixed narrow layout.
    const char* widthsKey;
    const char* navigationCaption; // null: no navigation bar
    bool tip;
    // Adds the "Edit File Format..." button and also moves the navigation bar in front of Delete.
    bool editFileFormat;
    const char* passwordColumn; // null: none
    bool testMessage; // "Send &Test Message" through the current row's account
    const char* note; // a line under the grid saying what the program does with the rows; null for none
    // Headings of the grid's columns from column 1 on; a column past these is headed by its name.
    std::array<const char*, 9> headings;
    // The wide layout's widths in characters from column 2 on until the user sets their own.
    std::array<double, 8> widths;
    // A whole-number column whose numbers are limited, and its limits; null for none.
    struct
    {
        const char* column;
        int least;
        int most;
    } limited;
};

namespace {

// Instance uses the number of the LookupTable value as the index here, so the order of these
// entries must agree with that enumeration. The entries are filled by position: a new field in the
// struct needs its value at the same place in every entry, or the values after it shift.
const LookupEditorDefinition kEditors[] = {
    {"frmResellers",
     "Resellers",
     "Resellers",
     "SELECT OrderID FROM Orders WHERE ResellerID=",
     "This reseller is connected to existing orders in the system, you can not delete it",
     "resellers_gridColumns",
     "resellers",
     true,
     true,
     nullptr,
     false,
     nullptr,
     {"ID", "Name"},
     {30},
     {}},
    {"frmUserStatus",
     "Edit User Status",
     "UserStatuses",
     "SELECT UserID FROM Users WHERE UserStatus=",
     "This status is related to existing users in the system, you can not delete it",
     nullptr,
     nullptr,
     true,
     false,
     nullptr,
     false,
     nullptr,
     {"ID", "User Status"},
     {},
     {}},
    {"frmOrderStatus",
     "Edit Order Statuses",
     "OrderStatuses",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     false,
     false,
     nullptr,
     false,
     nullptr,
     {"ID", "Order Status"},
     {},
     {}},
    {"frmDevices",
     "Edit Devices",
     "DeviceType",
     "SELECT OrderID FROM Orders WHERE DeviceType=",
     "The selected device type is connected to existing orders in the system, you can not delete it",
     nullptr,
     nullptr,
     true,
     false,
     nullptr,
     false,
     nullptr,
     {"ID", "Device Type"},
     {},
     {}},
    {"frmMailAccounts",
     "Mail Accounts",
     "MailAccounts",
     "SELECT ProductID FROM Products WHERE EmailAccount=",
     "The selected email account is used by products in the system, you can not delete it",
     "mailAccounts_gridColumns",
     "mail accounts",
     false,
     false,
     "userPassword",
     true,
     "Send Test Message tries the current row as it stands, saved or not, and the Mail Log keeps the attempt. A "
     "login goes only over an encrypted connection, except to this computer (localhost, or 127.x.x.x or ::1 written "
     "as such); server certificates are checked against the system's certificates, and against the CA File's "
     "certificates where a row names one. Each address is one plain address, name@example.com. Parallel "
     "Connections (1 to 16, 4 when empty) is how many messages a run of order e-mails hands to the server at once; "
     "1 for a server that limits connections.",
     {"ID",
      "Name",
      "Sender Address",
      "SMTP Server",
      "Authentication",
      "User Name",
      "Password",
      "CA File",
      "Parallel Connections"},
     {12, 20, 20, 13, 12, 10, 20, 10},
     {"ParallelConnections", kLeastParallelConnections, kMostParallelConnections}},
};

constexpr int kKeyColumn = 1;

// The cells' editor: only what the user typed is a change, and a repaint of the grid while it is open does not
// put back what it started from. A password cell's editor hides what is typed and starts from the mask.
class CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(bool password, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_password(password)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The base class chooses the editor; only a line edit can hide its text, so another kind
        // of editor is left as it came.
        if (auto* box = qobject_cast<QLineEdit*>(editor); box && m_password)
            box->setEchoMode(QLineEdit::Password);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = qobject_cast<QLineEdit*>(editor);
        // The view may refresh an open editor when the cell's data changes; once the user has
        // typed, that would overwrite the typing.
        if (box && box->isModified())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
        if (box)
            box->setModified(false);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* box = qobject_cast<QLineEdit*>(editor);
        // An untouched box writes nothing back. Otherwise, merely opening and leaving a password
        // cell would hand the mask to the table as a newly typed password.
        if (!box || box->isModified())
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    bool m_password;
};

// The data binding's navigation bar: first, previous, the caption, next, last.
QWidget* NavigationBar(const char* caption, Grid* grid, QWidget* parent)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("dbCtl"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    // Makes one button. `target` gets the current row and the last row and returns the wanted row,
    // which may lie outside the grid.
    const auto button = [bar, grid](QStyle::StandardPixmap icon, const char* name, auto target) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setIcon(bar->style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QToolButton::clicked, grid, [grid, target] {
            // The wanted row is brought back into the grid: with 4 rows, "next" on row 4 asks for
            // 5 and stays on 4, and "previous" on row 1 asks for 0 and stays on 1. The inner max
            // keeps the upper bound at 1 for an empty grid, since std::clamp needs bounds in
            // order. The last row is the empty one for a new entry.
            grid->SetRow(std::clamp(target(grid->Row(), grid->MaxRows()), 1, std::max(grid->MaxRows(), 1)));
            grid->SetCol(2);
            grid->Activate();
        });
        return b;
    };
    layout->addWidget(button(QStyle::SP_MediaSkipBackward, "firstRecord", [](int, int) { return 1; }));
    layout->addWidget(button(QStyle::SP_MediaSeekBackward, "previousRecord", [](int row, int) { return row - 1; }));
    QLabel* label = PlainLabel(QLatin1String(caption), bar);
    label->setAlignment(Qt::AlignCenter);
    // The caption's own width plus 24 pixels keeps the text from being squeezed by the buttons
    // beside it.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 24);
    layout->addWidget(label, 1);
    layout->addWidget(button(QStyle::SP_MediaSeekForward, "nextRecord", [](int row, int) { return row + 1; }));
    layout->addWidget(button(QStyle::SP_MediaSkipForward, "lastRecord", [](int, int last) { return last; }));
    return bar;
}

QWidget* TipLine(QWidget* parent)
{
    auto* tip = new QWidget(parent);
    auto* layout = new QVBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(tip);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* row = new QHBoxLayout;
    QLabel* title = PlainLabel(QStringLiteral("Tip:"), tip);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    row->addWidget(PlainLabel(QStringLiteral("Edit the information on the grid itself"), tip), 1);
    layout->addLayout(row);
    return tip;
}

LookupRowActions& RowActions()
{
    // One set of actions serves all the editors. Each action is tested before it is called, so a
    // button whose action was never set does nothing at that point.
    static LookupRowActions actions;
    return actions;
}

} // namespace

frmLookupEditor& frmLookupEditor::Instance(LookupTable which)
{
    // There is one window per table, made on first use. QPointer notices when a window is
    // destroyed along with its owner, and the next call then makes another.
    static std::array<QPointer<frmLookupEditor>, std::size(kEditors)> instances;
    QPointer<frmLookupEditor>& instance = instances[size_t(which)];
    if (!instance)
        instance = new frmLookupEditor(kEditors[size_t(which)]);
    return *instance;
}

frmLookupEditor::~frmLookupEditor() = default;

void frmLookupEditor::SetRowActions(LookupRowActions actions)
{
    RowActions() = std::move(actions);
}

bool frmLookupEditor::OpenModal(LookupTable which, QWidget* owner)
{
    frmLookupEditor& editor = Instance(which);
    // The grid is filled before the window is placed, because loading can change the window's
    // width and with it the centre.
    editor.Load();
    PlaceOver(editor, owner);
    return editor.exec() == QDialog::Accepted;
}

frmLookupEditor::frmLookupEditor(const LookupEditorDefinition& definition, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , m_definition(definition)
    , grid(MakeNamed<Grid>(this, "grid"))
{
    setObjectName(QLatin1String(definition.window));
    setWindowTitle(QLatin1String(definition.caption));
    grid->setMinimumSize(300, 260);

    QPushButton* deleteButton = MakeButton(this, "DeleteButton", QStringLiteral("Delete"));
    QPushButton* cancel = MakeButton(this, "CancelButton", QStringLiteral("Cancel"));
    QPushButton* ok = MakeButton(this, "OKButton", QStringLiteral("OK"));
    ok->setDefault(true);

    auto* buttons = new QHBoxLayout;
    if (definition.editFileFormat) {
        QPushButton* edit = MakeButton(this, "editFileFormat", QStringLiteral("Edit File Format..."));
        buttons->addWidget(edit);
        connect(edit, &QPushButton::clicked, this, &frmLookupEditor::EditFileFormat);
    }
    if (definition.testMessage) {
        QPushButton* test = MakeButton(this, "btnTestMessage", QStringLiteral("Send &Test Message"));
        buttons->addWidget(test);
        connect(test, &QPushButton::clicked, this, &frmLookupEditor::SendTestMessageOfRow);
    }
    QWidget* navigation
        = definition.navigationCaption ? NavigationBar(definition.navigationCaption, grid, this) : nullptr;
    // The order of the buttons depends on the definition: with a file format button the bar stands
    // between it and Delete, otherwise it follows Delete. Without a bar, a stretch pushes Cancel
    // and OK to the right.
    if (navigation && definition.editFileFormat)
        buttons->addWidget(navigation, 1);
    buttons->addWidget(deleteButton);
    if (navigation && !definition.editFileFormat)
        buttons->addWidget(navigation, 1);
    if (!navigation)
        buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    if (definition.tip)
        layout->addWidget(TipLine(this));
    if (definition.note) {
        QLabel* note = PlainLabel(QLatin1String(definition.note), this);
        note->setObjectName(QStringLiteral("note"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    // The window cannot be resized by hand; it follows its content, so the grid's minimum width
    // set in Load also sets the window's width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(grid, &Grid::CellEdited, this, &frmLookupEditor::CellEdited);
    connect(deleteButton, &QPushButton::clicked, this, &frmLookupEditor::Delete);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &frmLookupEditor::Ok);
}

void frmLookupEditor::Load()
{
    // The table is read afresh on each opening, so edits dropped by Cancel do not come back and
    // changes made elsewhere are seen.
    m_table = BoundTable::Open(QLatin1String(m_definition.table),
                               m_definition.passwordColumn ? QLatin1String(m_definition.passwordColumn) : QString());
    if (const auto& limited = m_definition.limited; limited.column)
        m_table->LimitWhole(QLatin1String(limited.column), limited.least, limited.most);
    grid->SetRedraw(false);
    // Rows left from the previous opening are removed before the columns are set up again.
    grid->SetMaxRows(0);
    grid->SetMaxCols(m_table->ColumnCount());
    for (int col = 1; col <= m_table->ColumnCount(); ++col) {
        // Headings not given in the definition are null, and those columns, like the ones past the
        // array, show the name from the table.
        const char* heading = col <= int(m_definition.headings.size()) ? m_definition.headings[col - 1] : nullptr;
        grid->SetCellText(col, 0, heading ? QLatin1String(heading) : m_table->ColumnAt(col).name);
        grid->SetColEditable(col, col != kKeyColumn);
        // The view does not own its delegates. Without deleting the old one, each opening of this
        // lasting window would leave another set behind. The view counts columns from 0, the grid
        // from 1.
        QAbstractItemDelegate* old = grid->View()->itemDelegateForColumn(col - 1);
        grid->View()->setItemDelegateForColumn(
            col - 1, new CellDelegate(m_table->ColumnAt(col).kind == BoundTable::Kind::Password, grid));
        delete old;
    }
    FillGrid();
    grid->SetRedraw(true);
    PrepareGrid();
    if (m_definition.widthsKey) {
        // This follows PrepareGrid because that sets the default widths, which the user's stored
        // ones must replace. The width needed is measured only after both.
        LoadPreferences();
        // A wide window shows every column, as far as a common screen allows.
        const QTableView* view = grid->View();
        const int needed = view->horizontalHeader()->length() + view->verticalHeader()->sizeHint().width()
            + view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth();
        // The limits hold the width to a usable range: a need of 480 gives 620, and a need of 1300
        // gives 1000, with the rest reached by scrolling.
        grid->setMinimumWidth(std::clamp(needed, 620, 1000));
    }
}

// The table's rows as the engine shows them, and one empty row below them for a new one.
void frmLookupEditor::FillGrid()
{
    grid->SetMaxRows(m_table->RowCount() + 1);
    for (int row = 1; row <= m_table->RowCount(); ++row)
        for (int col = 1; col <= m_table->ColumnCount(); ++col)
            grid->SetCellText(col, row, m_table->Text(col, row));
    // The empty row is cleared explicitly, since the loop above fills only the table's rows and
    // the grid may still hold text there.
    grid->ClearBlock(1, m_table->RowCount() + 1, m_table->ColumnCount(), m_table->RowCount() + 1);
}

void frmLookupEditor::PrepareGrid()
{
    // Delete acts on the current row: it is the first one, and shown so, whatever row it was last time.
    grid->SetRow(1);
    grid->SetCol(2);
    grid->Activate();
    if (m_definition.widthsKey) {
        grid->SetUserResize(true);
        grid->SetCol(kKeyColumn);
        grid->SetColHidden(kKeyColumn, true);
        // widths[0] belongs to column 2. Entries not given are 0 and leave a column as it is: for
        // the resellers only column 2 is set, to 30.
        for (int col = 2; col <= grid->MaxCols() && col - 2 < int(m_definition.widths.size()); ++col)
            if (m_definition.widths[col - 2] > 0)
                grid->SetColWidth(col, m_definition.widths[col - 2]);
        if (IsGridEmpty(*grid))
            SetAllColumnWidths(*grid, 10);
        return;
    }
    // The narrow layout shows just one useful column: the key is there with width 0, and column 2
    // gets a fixed 27.
    grid->SetUserResize(false);
    grid->SetColWidth(kKeyColumn, 0);
    grid->SetColWidth(2, 27);
}

bool frmLookupEditor::AllowDeletion(qint64 key) const
{
    if (!m_definition.guardQuery)
        return true;
    // The guard query ends in "=", so the key completes it, for example to "SELECT UserID FROM
    // Users WHERE UserStatus=5". One row found is enough to refuse. The query runs on the
    // program's main connection, not on the editor's own.
    RecordSet rs = gDatabase->OpenRecordset(QLatin1String(m_definition.guardQuery) + QString::number(key));
    const bool unused = rs.Eof();
    rs.Close();
    return unused;
}

void frmLookupEditor::LoadPreferences()
{
    // Like SavePreferences, this needs a definition with a widthsKey, which the callers check.
    // Without stored widths the defaults from PrepareGrid stay.
    const QString widths = GetPrefValueFromDatabase(QLatin1String(m_definition.widthsKey), QString());
    if (!widths.isEmpty())
        RestoreGridColumns(*grid, widths);
}

void frmLookupEditor::SavePreferences()
{
    SetPrefValueInDatabase(QLatin1String(m_definition.widthsKey), GetGridColumns(*grid));
}

void frmLookupEditor::CellEdited(int col, int row)
{
    // Remembered to see whether the edit started a new row: with 3 rows, typing in row 4 makes the
    // table 4 rows long, and the grid then grows to 5 to offer an empty one again.
    const int rows = m_table->RowCount();
    m_table->Edit(col, row, grid->CellText(col, row));
    // The cell shows what the engine shows: a typed password becomes the mask at once.
    grid->SetCellText(col, row, row <= m_table->RowCount() ? m_table->Text(col, row) : QString());
    if (m_table->RowCount() > rows)
        grid->SetMaxRows(m_table->RowCount() + 1);
}

void frmLookupEditor::Delete()
{
    const int row = grid->Row();
    // The empty row below the table's rows holds nothing to delete.
    if (row < 1 || row > m_table->RowCount())
        return;
    const qint64 key = m_table->Key(row);
    if (key == 0 && !m_definition.guardQuery)
        return;
    // A key of 0 has never been stored, so nothing can refer to it and the query is skipped.
    if (key != 0 && !AllowDeletion(key)) {
        prompter().Message(QLatin1String(m_definition.refusedMessage));
        return;
    }
    DbError error;
    if (!m_table->DeleteRow(row, &error)) {
        ReportDatabaseError(error);
        return;
    }
    // The grid's row goes only after the table's row is gone; removed earlier, a refused deletion
    // would leave the two numbered differently.
    grid->DeleteRow(row);
}

void frmLookupEditor::EditFileFormat()
{
    const int row = grid->Row();
    // Both the empty last row and a typed but unsaved row give 0 here; the message below tells
    // them apart.
    const qint64 key = row >= 1 && row <= m_table->RowCount() ? m_table->Key(row) : 0;
    if (key == 0) {
        // A row chosen but not yet saved has no key a file format could belong to.
        const bool unsaved = row >= 1 && row <= m_table->RowCount();
        prompter().Message(
            QStringLiteral("Please select a reseller first")
            + (unsaved ? QStringLiteral("\nThis reseller is not saved yet: save it first.") : QString()));
        return;
    }
    if (RowActions().editFileFormat)
        RowActions().editFileFormat(int(key), this);
}

void frmLookupEditor::SendTestMessageOfRow()
{
    // What the row holds now, typed but not saved too: the settings being tried.
    const int row = grid->Row();
    if (row < 1 || row > m_table->RowCount()) {
        prompter().Message(QStringLiteral("Please select a mail account first"));
        return;
    }
    QHash<QString, QString> cells;
    std::optional<QString> typedPassword;
    // Column names are put in lower case so that the receiver can look them up whatever case the
    // engine reports. The password travels separately: Text would give only the mask, while
    // TypedPassword tells "nothing typed" (nullopt) from "cleared" (an empty string).
    for (int col = 1; col <= m_table->ColumnCount(); ++col) {
        if (m_table->ColumnAt(col).kind == BoundTable::Kind::Password)
            typedPassword = m_table->TypedPassword(col, row);
        else
            cells.insert(m_table->ColumnAt(col).name.toLower(), m_table->Text(col, row));
    }
    // Set only after the message above, so the wait cursor covers just the sending; it lasts until
    // the function returns.
    const WaitCursor wait;
    if (RowActions().sendTestMessage)
        RowActions().sendTestMessage(qint32(m_table->Key(row)), cells, typedPassword);
}

namespace {

// A typed password cannot be sealed while the key file is damaged: the user may replace the key.
bool OfferToReplaceDamagedKey()
{
    // An intact key ends this without a question. The result is true only when the key was
    // damaged, the user agreed and the replacement worked, which is when another Save is worth
    // trying.
    if (!PasswordKeyIsDamaged()
        || prompter().Message(QStringLiteral("The key file %1 that protects the mail account passwords is damaged. "
                                             "Replace it with a new key? The passwords stored under the old key "
                                             "must then be typed again.")
                                  .arg(QDir::toNativeSeparators(PasswordKeyFilePath())),
                              Prompter::Buttons::YesNo,
                              Prompter::Icon::Question)
            != Prompter::Answer::Yes)
        return false;
    QString error;
    if (ReplaceDamagedPasswordKey(&error))
        return true;
    prompter().Message(error, Prompter::Buttons::Ok, Prompter::Icon::Warning);
    return false;
}

} // namespace

void frmLookupEditor::Ok()
{
    BoundTable::Failure failure;
    // Saving is tried a second time only when a value was refused (col is above 0) and the damaged
    // key has been replaced. A refusal by the database has col 0, and a new key would not change
    // it. Repeating is possible because a failed Save keeps every edit, and the second try
    // overwrites `failure`, so the message describes the latest result.
    if (!m_table->Save(&failure) && !(failure.col > 0 && OfferToReplaceDamagedKey() && m_table->Save(&failure))) {
        if (!failure.text.isEmpty())
            prompter().Message(failure.text, Prompter::Buttons::Ok, Prompter::Icon::Warning);
        else
            ReportDatabaseError(failure.database);
        // The grid is filled again from the table's state and the cursor goes to the failing cell.
        // Without a column it goes to column 2, as column 1 is the key, which the user does not
        // see.
        FillGrid();
        grid->SetRow(failure.row);
        grid->SetCol(failure.col > 0 ? failure.col : 2);
        grid->Activate();
        return;
    }
    accept();
}

void frmLookupEditor::done(int result)
{
    // OK, Cancel, Escape and the close button all end here, so the column widths are kept even
    // when the edits are not.
    if (m_definition.widthsKey)
        SavePreferences();
    // Ends the editing session: edits not saved are dropped, and the editor's own connection, if
    // it had one, goes with the table.
    m_table.reset();
    QDialog::done(result);
}
