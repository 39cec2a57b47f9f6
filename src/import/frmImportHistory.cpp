/*
 * Lists the recorded import runs in a grid and undoes the one on the current row. The constructor
 * only builds the controls, so the grid stays empty until Load is called. Load keeps the runs in
 * m_runs and lists them in the same order, so a grid row leads back to its run by position alone.
 * UndoChosenRun relies on that match and calls Load again after an undo, which keeps list and grid
 * in step.
 */
#include "import/frmImportHistory.h"

#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/Prompter.h"
#include "data/Database.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace {

// The order must match that of the texts ImportRunTexts gives for a run, since a row carries no
// column names.
constexpr std::array<GridColumn, 13> kColumns = {{{"Run", 5},
                                                  {"Started", 17},
                                                  {"Ended", 17},
                                                  {"Reseller", 14},
                                                  {"File", 24},
                                                  {"Size", 9},
                                                  {"Lines", 6},
                                                  {"New Users", 9},
                                                  {"Updated Users", 9},
                                                  {"New Orders", 9},
                                                  {"Updated Orders", 9},
                                                  {"Skipped", 8},
                                                  {"Outcome", 30}}};

} // namespace

frmImportHistory::frmImportHistory(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , grid(new Grid(this))
    , cmdUndo(new QPushButton(QStringLiteral("&Undo Import"), this))
{
    setObjectName(QStringLiteral("frmImportHistory"));
    setWindowTitle(QStringLiteral("Import History"));
    grid->setObjectName(QStringLiteral("grid"));
    cmdUndo->setObjectName(QStringLiteral("cmdUndo"));
    connect(cmdUndo, &QPushButton::clicked, this, &frmImportHistory::UndoChosenRun);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("CloseBtn"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdUndo);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    resize(fontMetrics().averageCharWidth() * 170, fontMetrics().height() * 25);
}

void frmImportHistory::Load()
{
    m_runs = ListImportRuns(*gDatabase);
    QList<QStringList> rows;
    for (const ImportRunRecord& run : m_runs)
        rows << ImportRunTexts(run);
    ListRowsInGrid(*grid, kColumns, rows);
    cmdUndo->setEnabled(!m_runs.isEmpty());
}

void frmImportHistory::UndoChosenRun()
{
    const int row = grid->Row();
    // Rows count from 1, so row 3 is m_runs[2]; the check also covers an empty list.
    if (row < 1 || row > m_runs.size()) {
        prompter().Message(QStringLiteral("Please choose the import to undo"));
        return;
    }
    // Any other outcome leaves the list and m_undidAny as they were.
    if (UndoImport(*gDatabase, m_runs[row - 1].runID) != UndoOutcome::Undone)
        return;
    // Never cleared here, so one undo is enough for UndidAny, whatever follows.
    m_undidAny = true;
    Load();
}
