#include "data/DBUtil.h"

#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <QComboBox>

namespace {

// The first column of the first row as a key; `none` without a row or without a value.
int FirstKey(const QString& sql, int none)
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    const int key = rs.Eof() ? none : GetFieldLong(rs.Fields(0), none);
    rs.Close();
    return key;
}

enum class Entries { AllDecoded, NamedVerbatim };

// `sql` selects the key first and the entry text second.
void FillCombo(QComboBox& combo, int& index, const QString& sql, Entries entries)
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    for (; !rs.Eof(); rs.MoveNext()) {
        const Field name = rs.Fields(1);
        if (entries == Entries::NamedVerbatim && name.IsNull())
            continue;
        combo.addItem(entries == Entries::AllDecoded ? GetDecodedFieldString(name, QString())
                                                     : GetFieldString(name, QString()));
        combo.setItemData(index, GetFieldLong(rs.Fields(0), 0));
        ++index;
    }
    rs.Close();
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

void FillProductsCombo(QComboBox& combo, int& index)
{
    // A product without a name comes first on either engine (PostgreSQL puts Null last on its own).
    FillCombo(
        combo,
        index,
        QStringLiteral("SELECT ProductID, ProductName FROM Products ORDER BY ProductName IS NOT NULL, ProductName"),
        Entries::AllDecoded);
}

void FillOrderStatusesCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT StatusID, name FROM OrderStatuses ORDER BY StatusID"),
              Entries::NamedVerbatim);
}

void FillUserStatusesCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT StatusID, name FROM UserStatuses ORDER BY StatusID"),
              Entries::NamedVerbatim);
}

void FillDeviceTypesCombo(QComboBox& combo, int& index)
{
    FillCombo(
        combo, index, QStringLiteral("SELECT ID, DeviceType FROM DeviceType ORDER BY ID"), Entries::NamedVerbatim);
}

void FillMailAccountsCombo(QComboBox& combo, int& index)
{
    FillCombo(combo, index, QStringLiteral("SELECT ID, name FROM MailAccounts ORDER BY ID"), Entries::NamedVerbatim);
}

void FillResellersCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT resellerID, name FROM Resellers ORDER BY resellerID"),
              Entries::NamedVerbatim);
}

void RefillCombo(QComboBox& combo, void (*fill)(QComboBox&, int&))
{
    combo.clear();
    int index = 0;
    fill(combo, index);
    combo.setCurrentIndex(-1);
}
