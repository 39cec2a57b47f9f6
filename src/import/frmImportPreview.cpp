/*
 * Shows the findings of a preview run, which arrive complete in an ImportResult; no import is
 * started from here. OpenModal builds a window, has Fill spread the result over the counts label
 * and the three grids, and waits until it is closed. MakeGrid sets the columns and captions once,
 * while FillGrid replaces only the rows, so Fill can be called again on the same window.
 */
#include "import/frmImportPreview.h"

#include "common/Controls.h"
#include "common/Grid.h"
#include "import/ImportRun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Captions go into row 0 and columns count from 1, so captions[0] lands in column 1. A column
// without an entry in `widths` gets 12: with {28, 16} column 2 gets 16, and with an empty list
// every caption's column gets 12.
Grid* MakeGrid(QWidget* parent, const char* name, const QStringList& captions, const QList<double>& widths)
{
    auto* grid = MakeNamed<Grid>(parent, name);
    grid->SetMaxCols(int(captions.size()));
    grid->SetMaxRows(0);
    for (int col = 1; col <= captions.size(); ++col) {
        grid->SetCellText(col, 0, captions[col - 1]);
        grid->SetColWidth(col, widths.value(col - 1, 12));
    }
    grid->SetColWidth(0, 4);
    grid->SetUserResize(true);
    return grid;
}

// Rows of texts into a grid, replacing what it held.
void FillGrid(Grid& grid, const QList<QStringList>& rows)
{
    // Redrawing is held off while the rows change and must be switched on again at the end, or the
    // new rows would not be painted.
    grid.SetRedraw(false);
    // The row count comes first: it makes room for the rows set below and drops those left over
    // from a longer list.
    grid.SetMaxRows(int(rows.size()));
    for (int row = 1; row <= rows.size(); ++row)
        grid.SetRowTexts(row, rows[row - 1]);
    grid.SetRedraw(true);
}

} // namespace

QString PreviewCountsText(const ImportCounts& c)
{
    // Each arg call fills the lowest marker still left, so the calls must keep the order of %1 to
    // %9: records first, askedOrders last.
    return QStringLiteral("Records: %1\nUsers: %2 new, %3 skipped, %4 updated, %5 would ask\n"
                          "Orders: %6 new, %7 skipped, %8 updated, %9 would ask")
        .arg(c.records)
        .arg(c.newUsers)
        .arg(c.skippedUsers)
        .arg(c.updatedUsers)
        .arg(c.askedUsers)
        .arg(c.newOrders)
        .arg(c.skippedOrders)
        .arg(c.updatedOrders)
        .arg(c.askedOrders);
}

frmImportPreview::frmImportPreview(QWidget* owner)
    : QDialog(owner)
    , lblCounts(PlainLabel(QString()))
{
    setObjectName(QStringLiteral("frmImportPreview"));
    setWindowTitle(QStringLiteral("Import Preview"));
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    gridProducts = MakeGrid(this, "gridProducts", {"Product", "In the database"}, {28, 16});
    gridProblems = MakeGrid(this, "gridProblems", {"Line", "Field", "What would happen"}, {7, 18, 60});
    // One column for each mapping label, so the texts of a row in firstLines must come in the
    // order of kMappingLabels.
    QStringList labels;
    for (const char* label : kMappingLabels)
        labels << QString::fromLatin1(label);
    gridLines = MakeGrid(this, "gridLines", labels, {});

    auto* top = new QHBoxLayout;
    top->addWidget(lblCounts, 0, Qt::AlignTop);
    top->addSpacing(16);
    top->addWidget(gridProducts, 1);
    // The fixed height leaves extra room in the window to the two lower grids, which share it
    // equally.
    gridProducts->setFixedHeight(fontMetrics().height() * 8);

    QPushButton* close = MakeButton(this, "btnClose", QStringLiteral("&Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = ButtonRow({}, {close});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PlainLabel(QStringLiteral("Lines that would fail or show a message:")));
    layout->addWidget(gridProblems, 1);
    layout->addWidget(PlainLabel(QStringLiteral("The first lines as the reseller's file format cuts them:")));
    layout->addWidget(gridLines, 1);
    layout->addLayout(buttons);
    // Wide enough for a whole problem line; it may be made larger.
    setMinimumSize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 112, fontMetrics().height() * 36);
}

void frmImportPreview::Fill(const ImportResult& result)
{
    lblCounts->setText(PreviewCountsText(result.counts));
    QList<QStringList> products;
    for (const PreviewProduct& product : result.preview.products)
        products << QStringList{product.name, product.exists ? QStringLiteral("Yes") : QStringLiteral("No: not found")};
    FillGrid(*gridProducts, products);
    // A problem whose line number is 0 or less gets an empty first cell instead of a number.
    QList<QStringList> problems;
    for (const ImportProblem& problem : result.preview.problems)
        problems << QStringList{
            problem.line > 0 ? QString::number(problem.line) : QString(), problem.field, problem.reason};
    FillGrid(*gridProblems, problems);
    FillGrid(*gridLines, result.preview.firstLines);
}

void frmImportPreview::OpenModal(QWidget* owner, const ImportResult& result)
{
    // The window lives on the stack, so each preview starts afresh; its destructor also takes it
    // off the owner's children before the owner could delete it.
    frmImportPreview window(owner);
    window.Fill(result);
    PlaceOver(window, owner);
    window.exec();
}
