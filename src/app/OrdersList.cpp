/*
 * Builds the SQL of an orders listing and writes its rows into the grid. The counting query and
 * the listing query take their WHERE clause from the same helper, so both apply the same product
 * and filter. A listing starts its query, counts, lets the user decline, and only then sizes the
 * grid and copies record after record. Field positions, formatted dates and cell texts are kept
 * for the length of one listing, so the loop over the rows repeats little work.
 */
#include "app/OrdersList.h"

#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "data/Database.h"
#include "data/FieldReaders.h"

#include <QHash>
#include <array>

namespace {

// One header cell: the text for row 0 and the width given to its column.
struct OrdersColumn
{
    const char* caption;
    double width;
};

// Columns 1 to 10; column 11, the order key, is hidden and has no caption.
constexpr std::array<OrdersColumn, 10> kCaptions = {{{"Name", 10},
                                                     {"Email", 15},
                                                     {"Reg Name", 10},
                                                     {"Date", 10},
                                                     {"Reg Code", 10},
                                                     {"Email Sent", 10},
                                                     {"Reseller Name", 10},
                                                     {"Order ID", 10},
                                                     {"Product Name", 10},
                                                     {"Status", 10}}};

// Builds the WHERE clause with its leading space, so it can be appended straight to a FROM clause.
// Product 3 with the filter "a OR b" gives " WHERE orders.ProductID = 3 AND (a OR b)"; product 0
// with an empty filter gives an empty string, which leaves the query unrestricted.
QString Restrictions(int productID, const QString& filter)
{
    QStringList conditions;
    if (productID != 0)
        conditions << QStringLiteral("orders.ProductID = ") + QString::number(productID);
    // Bracketed so that an OR inside the filter cannot widen the product restriction.
    if (!filter.isEmpty())
        conditions << QLatin1Char('(') + filter + QLatin1Char(')');
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// The fields of one row in grid column order, resolved once before the rows are read.
struct OrderFields
{
    explicit OrderFields(const RecordSet& records)
    {
        // The order here must match kCaptions and the column numbers in WriteOrderRow: grid column
        // n is entry n - 1, so "OrderDate" at entry 3 fills column 4. The names are the column
        // names and aliases that OrdersListQuery selects.
        static const char* const names[kOrdersGridColumns] = {"user",
                                                              "email",
                                                              "DeviceUniqueName",
                                                              "OrderDate",
                                                              "RegCode",
                                                              "EmailSent",
                                                              "reseller",
                                                              "ResellerOrderID",
                                                              "productName",
                                                              "Status",
                                                              "OrderID"};
        for (int i = 0; i < kOrdersGridColumns; ++i)
            index[i] = records.FieldIndex(QLatin1String(names[i]));
    }
    std::array<int, kOrdersGridColumns> index{};
};

// Orders share few dates; formatting each distinct date once keeps the date column from dominating a listing.
class DateTexts
{
public:
    QString Text(const Field& field)
    {
        // A value that is not held as a date has no day to serve as key, so it is formatted
        // directly and not remembered.
        if (field.value.typeId() != QMetaType::QDate)
            return GetFieldString(field, QString());
        // The day number is a plain integer, one per calendar day, which makes a cheap key: a
        // thousand orders of one day are formatted once.
        const qint64 day = field.value.toDate().toJulianDay();
        auto known = m_texts.constFind(day);
        if (known == m_texts.constEnd())
            known = m_texts.insert(day, GetFieldString(field, QString()));
        return *known;
    }

private:
    QHash<qint64, QString> m_texts;
};

// One row's texts, kept from row to row so that their room is reused.
using OrderCells = std::array<QString, kOrdersGridColumns>;

// Fills all eleven cells before handing them to the grid, so no text of the previous row can
// remain in the reused array. Column numbers count from 1 as in the grid, and the two lambdas
// subtract 1 to reach the arrays.
void WriteOrderRow(
    Grid& grid, int row, const RecordSet& records, const OrderFields& fields, DateTexts& dates, OrderCells& cells)
{
    const auto index = [&](int col) { return fields.index[col - 1]; };
    const auto text = [&](int col, bool decoded) { ReadFieldString(records, index(col), decoded, cells[col - 1]); };
    text(1, true);
    text(2, true);
    text(3, true);
    // Column 4 goes through the date cache, and column 6 below is turned into a word; the other
    // columns are read as text into their own cell.
    cells[3] = dates.Text(records.Fields(index(4)));
    text(5, false);
    cells[5] = GetFieldBool(records.Fields(index(6))) ? QStringLiteral("Yes") : QStringLiteral("No");
    text(7, true);
    text(8, false);
    text(9, true);
    text(10, true);
    text(11, false);
    grid.SetRowTexts(row, cells);
}

} // namespace

void ClearOrdersGrid(Grid& grid)
{
    // The cells are cleared while the old row count still holds, so after a listing of 1000 rows
    // all 1000 are cleared before the grid is cut to 50.
    grid.ClearBlock(1, 1, kOrdersGridColumns, grid.MaxRows());
    grid.SetMaxCols(kOrdersGridColumns);
    grid.SetMaxRows(kEmptyGridRows);
}

void PrepareOrdersGrid(Grid& grid)
{
    grid.SetRedraw(false);
    ClearOrdersGrid(grid);
    // Room for seven-digit row numbers: a list of all orders may hold a million.
    grid.SetColWidth(0, 8);
    // Row 0 is the header and column 0 holds the row numbers, so caption i belongs to column i +
    // 1. The loop ends at column 10; the key column gets no caption and is hidden below.
    for (int col = 1; col <= static_cast<int>(kCaptions.size()); ++col) {
        grid.SetCellText(col, 0, QLatin1String(kCaptions[col - 1].caption));
        grid.SetColWidth(col, kCaptions[col - 1].width);
    }
    grid.SetColHidden(kOrderIDColumn, true);
    SetRowCellSetting(grid, 0, 0);
    grid.SetRedraw(true);
}

// Users is joined because the filter may name users.* columns; the inner join also leaves out
// orders without a user.
QString OrdersCountQuery(int productID, const QString& filter)
{
    return QStringLiteral("SELECT COUNT(*) AS OrdersCount FROM Orders INNER JOIN Users ON Orders.UserID = Users.UserID")
        + Restrictions(productID, filter);
}

// The aliases "user" and "reseller" keep the two name columns apart, and OrderFields looks them up
// under these names. Sorting by OrderID gives the rows a fixed order from one listing to the next.
QString OrdersListQuery(int productID, const QString& filter)
{
    return QStringLiteral("SELECT orders.OrderID, orders.ResellerOrderID, orders.RegCode, orders.DeviceUniqueName, "
                          "orders.OrderDate, orders.EmailSent, orders.Status, users.name AS user, users.email, "
                          "products.productName, resellers.name AS reseller "
                          "FROM ((Orders INNER JOIN Users ON Orders.UserID = Users.UserID) "
                          "INNER JOIN Resellers ON Orders.ResellerID = Resellers.ResellerID) "
                          "INNER JOIN Products ON Orders.ProductID = Products.ProductID")
        + Restrictions(productID, filter) + QStringLiteral(" ORDER BY orders.OrderID");
}

bool ListOrders(Grid& grid, int productID, const QString& filter, ListingProgress& progress)
{
    // The list is started before it is counted: where the engine can, the server sorts it meanwhile.
    PendingRecordset listed = gDatabase->StartRecordset(OrdersListQuery(productID, filter));
    const int count = GetFieldLong(gDatabase->OpenRecordset(OrdersCountQuery(productID, filter)).Fields(0), 0);
    // Declining leaves before the grid or the progress is touched, and the started list is never
    // opened.
    if (ConfirmLargeSelection(count))
        return false;
    // With a count of 0 no row is written or cleared here; the progress is still finished and the
    // result is true.
    if (count > 0) {
        RecordSet records = listed.Open();
        const OrderFields fields(records);
        DateTexts dates;
        OrderCells cells;
        progress.Start(count);
        grid.SetRedraw(false);
        grid.SetMaxRows(count);
        // Both limits are needed: the grid has room for exactly `count` rows, and the records may
        // end earlier, since the list query joins two more tables than the count.
        for (int row = 1; row <= count && !records.Eof(); ++row) {
            WriteOrderRow(grid, row, records, fields, dates, cells);
            progress.Step(row, count);
            records.MoveNext();
        }
        grid.SetRedraw(true);
        records.Close();
    }
    progress.Finish(count);
    ShowFirstRow(grid);
    return true;
}
