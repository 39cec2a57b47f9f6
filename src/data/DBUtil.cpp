#include "data/DBUtil.h"

#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

namespace {

// The first column of the first row as a key; `none` without a row or without a value.
int FirstKey(const QString& sql, int none)
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    const int key = rs.Eof() ? none : GetFieldLong(rs.Fields(0), none);
    rs.Close();
    return key;
}

} // namespace

SqlEngine ProgramEngine()
{
    return gDatabase ? gDatabase->Engine() : SqlEngine::Sqlite;
}

QString UserIDByEmailSql(const QString& email, SqlEngine engine)
{
    return QStringLiteral("SELECT UserID FROM Users WHERE ")
        + SameTextSql(QStringLiteral("Email"), QuoteForDatabase(EncodeForDatabase(email)), engine);
}

QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID, SqlEngine engine)
{
    return QStringLiteral("SELECT OrderID FROM Orders WHERE ProductID=%1 AND ").arg(QString::number(productID))
        + SameTextSql(QStringLiteral("ResellerOrderID"), QuoteForDatabase(resellerOrderID), engine);
}

QString ProductIDByNameSql(const QString& productName, SqlEngine engine)
{
    return QStringLiteral("SELECT ProductID FROM Products WHERE ")
        + SameTextSql(QStringLiteral("ProductName"), QuoteForDatabase(EncodeForDatabase(productName)), engine);
}

QString DeviceTypeIDByNameSql(const QString& deviceTypeName, SqlEngine engine)
{
    return QStringLiteral("SELECT ID FROM DeviceType WHERE ")
        + SameTextSql(QStringLiteral("DeviceType"), QuoteForDatabase(deviceTypeName), engine);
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
