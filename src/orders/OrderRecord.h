#pragma once

#include "data/RowVersion.h"

#include <QString>

// One order as the order editor holds it: the keys of the chosen entries (0 for none) and the boxes' texts.
struct OrderFields
{
    int ProductID = 0;
    int ResellerID = 0;
    int DeviceType = 0;
    QString ResellerOrderID;
    QString DeviceUniqueName;
    QString Comments;
    QString OrderDate;
    QString Quantity = QStringLiteral("1");
    QString Price;
    QString Status;
    QString RegCode;
    bool EmailSent = false;
    QString Special1;
    QString Special2;
    QString Special3;
    QString Special4;

    bool operator==(const OrderFields&) const = default;
};

// The order's row as the editor shows it, and its version; false (and the fields of a new order) when no row has
// the key.
bool LoadOrderFields(int orderID, OrderFields* fields, RowVersion* version);

// Quantity and price as the statements write them: the numbers the conversion read, in the statements' own
// form, whatever the user's locale.
struct OrderNumbers
{
    qint16 quantity = 1;
    double price = 0;
};

QString UpdateOrderSql(const OrderFields& fields, const OrderNumbers& numbers, int orderID);
QString InsertOrderSql(const OrderFields& fields, const OrderNumbers& numbers, int userID);

// Checks and writes the order: a product must be chosen and the date be empty or a date; nothing is written
// when `changed` is false. An empty quantity becomes "1" and an empty price "0" (in `fields`, for the boxes);
// each must be a whole number from -32768 to 32767 after rounding. A new order (*orderID 0) is inserted for
// `userID` and *orderID becomes its key; *version stays the row as it was written. Every refusal and failure shows
// its message and gives false: a failed check, a row that no longer exists or that another user changed since
// *version (the e-mail run marking it sent), a failing statement.
bool SaveOrderFields(OrderFields& fields, bool changed, int userID, int* orderID, RowVersion* version);
