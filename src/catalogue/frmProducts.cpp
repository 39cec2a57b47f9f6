#include "catalogue/frmProducts.h"

#include "catalogue/ProductStore.h"
#include "catalogue/frmProductInfo.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/MainWindowHost.h"
#include "common/Prompter.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/Preferences.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <array>

namespace {

const char* const kColumnsKey = "products_gridColumns";
constexpr int kKeyColumn = 1;

// One grid column's heading and default width.
struct Column
{
    const char* header;
    double width; // characters; 0 for a hidden column
};

// The order is that of the cells in LoadProducts. The two hidden columns hold the product's key
// and its mail account's key; CurrentProductID relies on the first.
const Column kColumns[] = {{"", 0},
                           {"Product Name", 10},
                           {"Registration Email", 20},
                           {"Email Attachment", 20},
                           {"Email Subject", 21},
                           {"", 0},
                           {"Price", 5}};
// Taken from the table, here 7. The cell array in LoadProducts has this size, so a column added
// here needs its value there too.
constexpr int kColumnCount = int(std::size(kColumns));

} // namespace

// As a child of its last owner the list can be destroyed with it; the QPointer then makes this
// create a new one.
frmProducts& frmProducts::Instance()
{
    static QPointer<frmProducts> instance;
    if (!instance)
        instance = new frmProducts;
    return *instance;
}

void frmProducts::OpenModal(QWidget* owner)
{
    frmProducts& list = Instance();
    list.Load();
    PlaceOver(list, owner);
    list.exec();
}

frmProducts::frmProducts(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , grid(MakeNamed<Grid>(this, "grid"))
    , btnDelete(MakeButton(this, "btnDelete", QStringLiteral("&Delete")))
    , btnNew(MakeButton(this, "btnNew", QStringLiteral("&New...")))
    , btnInfo(MakeButton(this, "btnInfo", QStringLiteral("&Info...")))
    , OKButton(MakeButton(this, "OKButton", QStringLiteral("&Close")))
{
    setObjectName(QStringLiteral("frmProducts"));
    setWindowTitle(QStringLiteral("Edit Products"));
    OKButton->setDefault(true);
    grid->setMinimumSize(640, 300);
    grid->SetMaxCols(kColumnCount);

    auto* buttons = ButtonRow({btnDelete, btnNew, btnInfo}, {OKButton});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(buttons);

    connect(grid, &Grid::DoubleClicked, this, &frmProducts::GridDoubleClicked);
    connect(btnNew, &QPushButton::clicked, this, [this] {
        g().gCurrentProductID = 0;
        frmProductInfo::OpenModal(this);
    });
    connect(btnInfo, &QPushButton::clicked, this, &frmProducts::Info);
    connect(btnDelete, &QPushButton::clicked, this, &frmProducts::Delete);
    connect(OKButton, &QPushButton::clicked, this, &frmProducts::CloseList);
}

void frmProducts::Load()
{
    grid->SetMaxRows(0);
    LoadProducts();
    PrepareGrid();
    grid->FitColumnsToContent();
    grid->SetRow(1);
    grid->SetCol(2);
    grid->Activate();
    LoadPreferences();
}

void frmProducts::LoadProducts()
{
    // In the order of the products box.
    RecordSet rs = gDatabase->OpenRecordset(ProductsByNameSql(QStringLiteral("*")));
    int row = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        ++row;
        grid->SetMaxRows(row);
        const std::array<QString, kColumnCount> cells = {
            GetFieldString(rs.Fields(QStringLiteral("ProductID")), QString()),
            GetDecodedFieldString(rs.Fields(QStringLiteral("ProductName")), QString()),
            GetDecodedFieldString(rs.Fields(QStringLiteral("EmailFileName")), QString()),
            GetDecodedFieldString(rs.Fields(QStringLiteral("AttachFileName")), QString()),
            GetDecodedFieldString(rs.Fields(QStringLiteral("Subject")), QString()),
            GetFieldString(rs.Fields(QStringLiteral("EmailAccount")), QString()),
            ProductPriceText(rs.Fields(QStringLiteral("Price"))),
        };
        for (int col = 1; col <= kColumnCount; ++col)
            grid->SetCellText(col, row, cells[col - 1]);
    }
    rs.Close();
}

// Sets headings, hidden columns and default widths from kColumns, with drawing off so that the
// steps do not show.
void frmProducts::PrepareGrid()
{
    grid->SetRedraw(false);
    grid->SetMaxCols(kColumnCount);
    grid->SetColWidth(0, 3);
    for (int col = 1; col <= kColumnCount; ++col) {
        const Column& column = kColumns[col - 1];
        grid->SetCellText(col, 0, QLatin1String(column.header));
        // A width of 0 hides the column, but its text stays readable through CellText.
        grid->SetColHidden(col, column.width == 0);
        if (column.width > 0)
            grid->SetColWidth(col, column.width);
    }
    SetRowCellSetting(*grid, 0, 0);
    grid->SetRedraw(true);
}

// One order that names the product is enough to refuse the deletion.
bool frmProducts::AllowDeletion(int inID)
{
    RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT OrderID FROM Orders WHERE ProductID=%1").arg(inID));
    const bool unused = rs.Eof();
    rs.Close();
    return unused;
}

// With nothing stored, the widths from PrepareGrid stay.
void frmProducts::LoadPreferences()
{
    const QString widths = GetPrefValueFromDatabase(QLatin1String(kColumnsKey), QString());
    if (!widths.isEmpty())
        RestoreGridColumns(*grid, widths);
}

void frmProducts::SavePreferences()
{
    SetPrefValueInDatabase(QLatin1String(kColumnsKey), GetGridColumns(*grid));
}

// Gives the key of the current row, or 0 when there is none, as in an empty list; Info and Delete
// then do nothing.
int frmProducts::CurrentProductID() const
{
    // The key is read as a whole number: a cell that holds anything else names no product.
    bool ok = false;
    const int key = grid->CellText(kKeyColumn, grid->Row()).toInt(&ok);
    return ok && key > 0 ? key : 0;
}

// Row 0 is the heading and opens nothing. The row is made current first, because Info takes the
// product from the current row and not from the click.
void frmProducts::GridDoubleClicked(int col, int row)
{
    Q_UNUSED(col);
    if (row <= 0)
        return;
    grid->SetRow(row);
    Info();
}

void frmProducts::Info()
{
    const int key = CurrentProductID();
    if (key == 0)
        return;
    g().gCurrentProductID = key;
    frmProductInfo::OpenModal(this);
}

// Orders are checked before the question, so the user is not asked to confirm a deletion that
// would be refused.
void frmProducts::Delete()
{
    const int key = CurrentProductID();
    if (key == 0)
        return;
    if (!AllowDeletion(key)) {
        prompter().Message(
            QStringLiteral("This product is connected to existing orders in the system, you can not delete it"));
        return;
    }
    const QString question = QStringLiteral("Are you sure you want to delete this product?\n"
                                            "You will not be able to Un-do this operation!");
    if (prompter().Message(question, Prompter::Buttons::OkCancel, Prompter::Icon::Question) != Prompter::Answer::Ok)
        return;
    gDatabase->Execute(QStringLiteral("DELETE FROM Products WHERE ProductID=%1").arg(key));
    // Takes the row out of the grid without reading the products again; the cursor then goes to
    // the first row.
    grid->DeleteRow(grid->Row());
    grid->SetRow(1);
    grid->Activate();
}

// Reloads the main window's products, which may have changed through deletions here, and then
// closes.
void frmProducts::CloseList()
{
    RefreshMainProducts();
    accept();
}

void frmProducts::keyPressEvent(QKeyEvent* event)
{
    // "&Close" is the cancel button as well: Esc closes the list as it does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog would answer Esc with reject, which skips CloseList; the click goes through it.
        OKButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Each way of closing the dialog ends here, so the column widths are stored whichever was used.
void frmProducts::done(int result)
{
    SavePreferences();
    QDialog::done(result);
}

void RefreshMainProducts()
{
    mainWindowHost().ReloadProductsKeepingSelection();
}
