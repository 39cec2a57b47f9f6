#pragma once

#include <QString>

// Key lookups: 0 when no row matches (GetDeviceTypeIDByName: the default key); the first row when several do.
// Encoded columns are compared with the encoded text, verbatim ones with the text itself, safely quoted.
int GetUserIDByEmail(const QString& email);
int GetOrderIDByResellerOrderID(const QString& resellerOrderID, int productID);
int GetProductIDByName(const QString& productName);
int GetDeviceTypeIDByName(const QString& deviceTypeName, int defaultID);
int GetUserIDByOrderID(int orderID);

// The statements the import's per-line lookups run; each is served by an index of the schema.
QString UserIDByEmailSql(const QString& email);
QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID);
QString ProductIDByNameSql(const QString& productName);
QString DeviceTypeIDByNameSql(const QString& deviceTypeName);
