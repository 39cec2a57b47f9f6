#pragma once

#include "data/AccessDialect.h"

#include <QString>

// Key lookups: 0 when no row matches (GetDeviceTypeIDByName: the default key); the first row when several do.
// Encoded columns are compared with the encoded text, verbatim ones with the text itself, safely quoted.
int GetUserIDByEmail(const QString& email);
int GetOrderIDByResellerOrderID(const QString& resellerOrderID, int productID);
int GetProductIDByName(const QString& productName);
int GetDeviceTypeIDByName(const QString& deviceTypeName, int defaultID);
int GetUserIDByOrderID(int orderID);
int GetResellerIDByName(const QString& resellerName);
int GetUserStatusIDByName(const QString& statusName);

// The engine of gDatabase; SQLite before it is open.
SqlEngine ProgramEngine();

// The statements the import's per-line lookups run; each is served by an index of the schema. Texts are the
// same by SameTextSql's rule on either engine.
QString UserIDByEmailSql(const QString& email, SqlEngine engine = ProgramEngine());
QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID, SqlEngine engine = ProgramEngine());
QString ProductIDByNameSql(const QString& productName, SqlEngine engine = ProgramEngine());
QString DeviceTypeIDByNameSql(const QString& deviceTypeName, SqlEngine engine = ProgramEngine());

// The products' `columns` in the order of their names under the one text rule, one without a name first: the
// order of the products box and of every list of products.
QString ProductsByNameSql(const QString& columns, SqlEngine engine = ProgramEngine());
