/*
 * Lists one user's orders in a grid and reads the order key back from a row. A single table,
 * kColumns, ties each grid column to its caption, its field in the query's result and the way the
 * value becomes text; the header and the rows are both made from it. PrepareUserOrdersGrid sets up
 * the header, ListUserOrders fills the rows below it, and UserOrderKey finds the key in the hidden
 * last column.
 */
#include "users/UserOrders.h"

#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "data/Database.h"
#include "data/FieldReaders.h"

#include <array>
#include <vector>

namespace {

// How a field becomes cell text: passed through the decoding reader, taken as it is, or shown as
// Yes or No.
enum class Reading { Decoded, AsStored, YesNo };

struct Column
{
    const char* caption;
    const char* field;
    Reading reading;
};

// Entry n describes grid column n + 1, so the order here is the order on screen. Each field name
// must be a column or alias of UserOrdersQuery, such as deviceTypeName. The orderID entry has to
// stay last, at index 16, because kUserOrderIDColumn is 17.
const std::array<Column, kUserOrdersColumns> kColumns = {{{"Date", "orderDate", Reading::AsStored},
                                                          {"Product Name", "productName", Reading::Decoded},
                                                          {"Reg Name", "deviceUniqueName", Reading::Decoded},
                                                          {"Reg Code", "regCode", Reading::AsStored},
                                                          {"Device Type", "deviceTypeName", Reading::AsStored},
                                                          {"Email Sent", "emailSent", Reading::YesNo},
                                                          {"Reseller Name", "resellerName", Reading::Decoded},
                                                          {"Order ID", "resellerOrderID", Reading::AsStored},
                                                          {"Quantity", "quantity", Reading::AsStored},
                                                          {"Price", "price", Reading::AsStored},
                                                          {"Comments", "comments", Reading::Decoded},
                                                          {"Status", "status", Reading::Decoded},
                                                          {"Field 1", "special1", Reading::Decoded},
                                                          {"Field 2", "special2", Reading::Decoded},
                                                          {"Field 3", "special3", Reading::Decoded},
                                                          {"Field 4", "special4", Reading::Decoded},
                                                          {"", "orderID", Reading::AsStored}}};

QString CellText(const Field& field, Reading reading)
{
    switch (reading) {
    case Reading::Decoded:
        return GetDecodedFieldString(field, QString());
    case Reading::YesNo:
        return GetFieldBool(field) ? QStringLiteral("Yes") : QStringLiteral("No");
    case Reading::AsStored:
        // Leaves the switch for the plain read below, which also gives the function a result on
        // every path.
        break;
    }
    return GetFieldString(field, QString());
}

} // namespace

void ClearUserOrdersGrid(Grid& grid)
{
    // Starts at row 1 and column 1, so the captions in row 0 and the leading column 0 stay.
    grid.ClearBlock(1, 1, kUserOrdersColumns, grid.MaxRows());
    grid.SetMaxCols(kUserOrdersColumns);
}

void PrepareUserOrdersGrid(Grid& grid)
{
    grid.SetRedraw(false);
    ClearUserOrdersGrid(grid);
    grid.SetColWidth(0, 5);
    for (int col = 1; col <= kUserOrdersColumns; ++col) {
        // Grid columns count from 1 and the table from 0: column 1 takes the caption "Date" from
        // entry 0.
        grid.SetCellText(col, 0, QLatin1String(kColumns[col - 1].caption));
        grid.SetColWidth(col, 10);
    }
    grid.SetColHidden(kUserOrderIDColumn, true);
    SetRowCellSetting(grid, 0, 0);
    grid.SetRedraw(true);
}

// The equalities in WHERE act as inner joins: an order is listed when its device type, product and
// reseller keys each match a row. The rows come by ascending order key.
QString UserOrdersQuery(int userID)
{
    return QStringLiteral("SELECT orders.orderID, orders.orderDate, products.productName, orders.deviceUniqueName, "
                          "orders.regCode, deviceType.deviceType AS deviceTypeName, orders.emailSent, "
                          "resellers.name AS resellerName, orders.resellerOrderID, orders.quantity, orders.price, "
                          "orders.comments, orders.status, orders.special1, orders.special2, orders.special3, "
                          "orders.special4 FROM Orders, DeviceType, Products, Resellers WHERE orders.userID = ")
        + QString::number(userID)
        + QStringLiteral(" AND orders.resellerID = resellers.resellerID AND orders.deviceType = deviceType.ID "
                         "AND orders.productID = products.productID ORDER BY orders.orderID");
}

// An empty result returns without touching the grid, so rows of a user listed earlier stay unless
// the grid is cleared first.
void ListUserOrders(Grid& grid, int userID)
{
    RecordSet rs = gDatabase->OpenRecordset(UserOrdersQuery(userID));
    std::array<int, kUserOrdersColumns> index{};
    // The positions are looked up by name once, before the loop, so the query may select its
    // columns in another order than the grid shows them.
    for (int col = 0; col < kUserOrdersColumns; ++col)
        index[col] = rs.FieldIndex(QLatin1String(kColumns[col].field));
    // The rows are read first, so that the grid's row count is set once, as the main list sets it: a user may
    // have tens of thousands of orders.
    std::vector<std::array<QString, kUserOrdersColumns>> rows;
    for (; !rs.Eof(); rs.MoveNext()) {
        std::array<QString, kUserOrdersColumns>& cells = rows.emplace_back();
        for (int col = 0; col < kUserOrdersColumns; ++col)
            cells[col] = CellText(rs.Fields(index[col]), kColumns[col].reading);
    }
    rs.Close();
    if (rows.empty())
        return;
    grid.SetRedraw(false);
    // Three orders give three data rows: rows[0] goes to grid row 1, as row 0 is the header.
    grid.SetMaxRows(int(rows.size()));
    for (size_t row = 0; row < rows.size(); ++row)
        grid.SetRowTexts(int(row) + 1, rows[row]);
    grid.SetRedraw(true);
    grid.FitColumnsToContent();
}

// The header row, a row past the end and a cell without a whole number all give 0, so callers must
// take 0 as no order.
int UserOrderKey(const Grid& grid, int row)
{
    if (row < 1 || row > grid.MaxRows())
        return 0;
    bool ok = false;
    const int key = grid.CellText(kUserOrderIDColumn, row).toInt(&ok);
    return ok ? key : 0;
}

// Changes the grid only; the order itself is not deleted here.
void RemoveGridRow(Grid& grid, int row)
{
    grid.DeleteRow(row);
}
