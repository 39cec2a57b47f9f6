#include "data/DBUtil.h"

#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

namespace {

// The first column of the first row as a key; `none` without a row or without a value.
int FirstKey(const QString& sql, int none)
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    // `none` also comes back for a key that GetFieldLong cannot read as a 32-bit number.
    const int key = rs.Eof() ? none : GetFieldLong(rs.Fields(0), none);
    rs.Close();
    return key;
}

// The key of the rows whose name column holds `stored`, the name as the column keeps it (encoded or as typed).
QString
KeyByNameSql(const char* key, const char* table, const char* nameColumn, const QString& stored, SqlEngine engine)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(QLatin1String(key), QLatin1String(table))
        + SameTextSql(QLatin1String(nameColumn), QuoteForDatabase(stored), engine);
}

} // namespace

SqlEngine ProgramEngine()
{
    return gDatabase ? gDatabase->Engine() : SqlEngine::Sqlite;
}

QString UserIDByEmailSql(const QString& email, SqlEngine engine)
{
    return KeyByNameSql("UserID", "Users", "Email", EncodeForDatabase(email), engine);
}

QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID, SqlEngine engine)
{
    return QStringLiteral("SELECT OrderID FROM Orders WHERE ProductID=%1 AND ").arg(QString::number(productID))
        + SameTextSql(QStringLiteral("ResellerOrderID"), QuoteForDatabase(resellerOrderID), engine);
}

QString ProductIDByNameSql(const QString& productName, SqlEngine engine)
{
    return KeyByNameSql("ProductID", "Products", "ProductName", EncodeForDatabase(productName), engine);
}

QString DeviceTypeIDByNameSql(const QString& deviceTypeName, SqlEngine engine)
{
    return KeyByNameSql("ID", "DeviceType", "DeviceType", deviceTypeName, engine);
}

QString ProductsByNameSql(const QString& columns, SqlEngine engine)
{
    // A product without a name comes first on either engine (PostgreSQL puts Null last on its own).
    return QStringLiteral("SELECT %1 FROM Products ORDER BY ProductName IS NOT NULL, %2")
        .arg(columns, SortedTextSql(QStringLiteral("ProductName"), engine));
}

int GetUserIDByEmail(const QString& email)
{
    return FirstKey(UserIDByEmailSql(email), 0);
}

int GetOrderIDByResellerOrderID(const QString& resellerOrderID, int productID)
{
    return FirstKey(OrderIDByResellerOrderIDSql(resellerOrderID, productID), 0);
}

int GetProductIDByName(const QString& productName)
{
    return FirstKey(ProductIDByNameSql(productName), 0);
}

int GetDeviceTypeIDByName(const QString& deviceTypeName, int defaultID)
{
    return FirstKey(DeviceTypeIDByNameSql(deviceTypeName), defaultID);
}

int GetUserIDByOrderID(int orderID)
{
    return FirstKey(QStringLiteral("SELECT UserID FROM Orders WHERE OrderID=%1").arg(QString::number(orderID)), 0);
}

int GetResellerIDByName(const QString& resellerName)
{
    return FirstKey(KeyByNameSql("resellerID", "Resellers", "name", resellerName, ProgramEngine()), 0);
}

int GetUserStatusIDByName(const QString& statusName)
{
    return FirstKey(KeyByNameSql("StatusID", "UserStatuses", "name", statusName, ProgramEngine()), 0);
}
