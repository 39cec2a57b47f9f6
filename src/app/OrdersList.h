#pragma once

#include "common/ListingProgress.h"

#include <QString>

class Grid;

// The orders grid of the main window: its columns, the SQL of a listing and the filling of the rows.

inline constexpr int kOrdersGridColumns = 11;
// The hidden column holding the order's key.
inline constexpr int kOrderIDColumn = 11;
// Rows an empty grid keeps.
inline constexpr int kEmptyGridRows = 50;

// Empties the data cells and sets the grid back to eleven columns and 50 rows.
void ClearOrdersGrid(Grid& grid);
// Captions, widths and the hidden key column of the header row; the grid's redraw is off meanwhile.
void PrepareOrdersGrid(Grid& grid);

// Orders of `productID` (0: every product) that have a user, under `filter` (a condition, or empty).
QString OrdersCountQuery(int productID, const QString& filter);
// The same orders joined to their user, reseller and product, with the columns the grid shows.
QString OrdersListQuery(int productID, const QString& filter);

// Counts, asks before a large selection and fills the grid. False when the user declined; the grid and the
// progress are then untouched.
bool ListOrders(Grid& grid, int productID, const QString& filter, ListingProgress& progress);
