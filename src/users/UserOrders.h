#pragma once

#include <QString>

class Grid;

// The user editor's grid of the user's orders: 17 columns, the last one hidden with the order's key.
inline constexpr int kUserOrdersColumns = 17;
inline constexpr int kUserOrderIDColumn = 17;

// Empties every cell and sets the column count to 17; the row count stays.
void ClearUserOrdersGrid(Grid& grid);
// Captions and widths of the header row, the key column hidden; the grid's redraw is off meanwhile.
void PrepareUserOrdersGrid(Grid& grid);
// The user's orders joined to their device type, product and reseller (an order whose device type is gone is
// not among them), in the database's order.
QString UserOrdersQuery(int userID);
// Fills the grid with the user's orders, one row per order.
void ListUserOrders(Grid& grid, int userID);
// The order key in a row's hidden column; 0 when it holds none.
int UserOrderKey(const Grid& grid, int row);
// Removes one data row; the rows below it move up and the row count drops by one.
void RemoveGridRow(Grid& grid, int row);
