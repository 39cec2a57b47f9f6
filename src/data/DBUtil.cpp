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

QString UserIDByEmailSql(const QString& email)
{
    return QStringLiteral("SELECT UserID FROM Users WHERE Email='%1'").arg(EncodeForDatabase(email));
}

QString OrderIDByResellerOrderIDSql(const QString& resellerOrderID, int productID)
{
    return QStringLiteral("SELECT OrderID FROM Orders WHERE ProductID=%1 AND ResellerOrderID=%2")
        .arg(QString::number(productID), QuoteForDatabase(resellerOrderID));
}

QString ProductIDByNameSql(const QString& productName)
{
    return QStringLiteral("SELECT ProductID FROM Products WHERE ProductName='%1'").arg(EncodeForDatabase(productName));
}

QString DeviceTypeIDByNameSql(const QString& deviceTypeName)
{
    return QStringLiteral("SELECT ID FROM DeviceType WHERE DeviceType=%1").arg(QuoteForDatabase(deviceTypeName));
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
