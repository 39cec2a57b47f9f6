#pragma once

#include "data/AccessDialect.h"

#include <QString>

class QComboBox;

// Key lookups: 0 when no row matches (GetDeviceTypeIDByName: the default key); the first row when several do.
// Encoded columns are compared with the encoded text, verbatim ones with the text itself, safely quoted.
int GetUserIDByEmail(const QString& email);
int GetOrderIDByResellerOrderID(const QString& resellerOrderID, int productID);
int GetProductIDByName(const QString& productName);
int GetDeviceTypeIDByName(const QString& deviceTypeName, int defaultID);
int GetUserIDByOrderID(int orderID);

// The engine of gDatabase; SQLite before it is open.
SqlEngine ProgramEngine();

// The statements the import's per-line lookups run; each is served by an index of the schema. Texts are the
// same by SameTextSql's rule on either engine.
QString UserIDByEmailSql(const QString& email, SqlEngine engine = ProgramEngine());
QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID, SqlEngine engine = ProgramEngine());
QString ProductIDByNameSql(const QString& productName, SqlEngine engine = ProgramEngine());
QString DeviceTypeIDByNameSql(const QString& deviceTypeName, SqlEngine engine = ProgramEngine());

// Fillers: append one entry per row, set its item data to the row's key at position `index`, and advance
// `index` by the number of entries added. Rows whose name holds no value are skipped (products never are).
void FillProductsCombo(QComboBox& combo, int& index);
void FillOrderStatusesCombo(QComboBox& combo, int& index);
void FillUserStatusesCombo(QComboBox& combo, int& index);
void FillDeviceTypesCombo(QComboBox& combo, int& index);
void FillMailAccountsCombo(QComboBox& combo, int& index);
void FillResellersCombo(QComboBox& combo, int& index);
// Empties the list and fills it again with `fill`, with no entry chosen (filling chooses the first).
void RefillCombo(QComboBox& combo, void (*fill)(QComboBox&, int&));
