/*
 * Builds the mail log window and fills its grid. The constructor lays out the controls and
 * connections but reads nothing, so Load has to run before there is anything to see; it can run
 * again, since it empties the grid first. One table of columns drives both the headings and the
 * fields read from each record. Grid rows and columns count from 1, with row 0 for the headings,
 * while the lists in memory count from 0.
 */
#include "mail/frmMailLog.h"

#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "mail/MailLog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace {

struct LogColumn
{
    const char* field;
    const char* caption;
    double width;
};

// The order here is the order on screen. The count must follow the entries: removing one without
// lowering it would leave an empty column with null texts at the end.
constexpr std::array<LogColumn, 7> kColumns = {{{"SentAt", "Time", 17},
                                                {"RunKind", "Run", 7},
                                                {"RunKey", "Order / Row", 10},
                                                {"Recipients", "Recipients", 24},
                                                {"Subject", "Subject", 20},
                                                {"Result", "Result", 7},
                                                {"ServerText", "Server Reply", 14}}};

} // namespace

frmMailLog::frmMailLog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , grid(new Grid(this))
    , txtToFind(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmMailLog"));
    setWindowTitle(QStringLiteral("Mail Log"));
    grid->setObjectName(QStringLiteral("grid"));
    txtToFind->setObjectName(QStringLiteral("txtToFind"));
    connect(grid, &Grid::Clicked, this, [this](int col, int row) { SortGridByColumn(*grid, col, row); });

    auto* findButton = new QPushButton(QStringLiteral("&Find"), this);
    findButton->setObjectName(QStringLiteral("FindBtn"));
    // Enter in the search box presses this button.
    findButton->setDefault(true);
    connect(findButton, &QPushButton::clicked, this, [this] { FindInGrid(*grid, txtToFind->text()); });
    auto* findLabel = new QLabel(QStringLiteral("Find in &Log:"), this);
    findLabel->setBuddy(txtToFind);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("CloseBtn"));
    // A push button in a dialog takes over Enter when it gets the focus; with that off, Enter
    // stays with Find.
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findLabel);
    findRow->addWidget(txtToFind, 1);
    findRow->addWidget(findButton);
    findRow->addStretch(1);
    findRow->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(findRow);
    resize(fontMetrics().averageCharWidth() * 140, fontMetrics().height() * 30);
}

void frmMailLog::Load()
{
    EnsureMailLog();
    // Needs the matching SetRedraw(true) at the end; a return added in between would leave the
    // grid's drawing off.
    grid->SetRedraw(false);
    grid->SetMaxCols(int(kColumns.size()));
    grid->SetMaxRows(0);
    for (int col = 1; col <= int(kColumns.size()); ++col) {
        grid->SetCellText(col, 0, QLatin1String(kColumns[col - 1].caption));
        grid->SetColWidth(col, kColumns[col - 1].width);
    }
    RecordSet records = gDatabase->OpenRecordset(MailLogQuery());
    // The records are gathered first because their number is known only at the end; the grid is
    // then sized once. The record at rows[0] goes to grid row 1.
    QList<QStringList> rows;
    for (; !records.Eof(); records.MoveNext()) {
        QStringList row;
        for (const LogColumn& column : kColumns)
            row << GetFieldString(records.Fields(QLatin1String(column.field)), QString());
        rows << row;
    }
    records.Close();
    grid->SetMaxRows(int(rows.size()));
    for (int row = 1; row <= int(rows.size()); ++row)
        grid->SetRowTexts(row, rows[row - 1]);
    grid->SetRedraw(true);
}
