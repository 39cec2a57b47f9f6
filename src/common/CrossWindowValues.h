#pragma once

#include <QHash>
#include <QString>

// The values that cross windows, each owned by one window and set before the window that reads it opens.
struct CrossWindowValues
{
    int gListedProductID = -1; // product the main list shows: a key, 0 for "ALL", -1 for "<none>"
    int gCurrentUserID = 0; // user the user editor shows, 0 for a new user
    int gCurrentOrderID = 0; // order the order editor shows, 0 for a new order
    int gCurrentProductID = 0; // product the product editor shows, 0 for a new product
    int gGeneralEmailList = 0; // recipients of a general e-mail: 1 the main window's grid, 2 the users list
    QHash<QString, QString> fileFolders; // the folder each kind of file was last chosen in, for this run
};

CrossWindowValues& g();
// Back to the values at start, for tests.
void ResetCrossWindowValues();
