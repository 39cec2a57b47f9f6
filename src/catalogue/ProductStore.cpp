#include "catalogue/ProductStore.h"

#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <sqlite3.h>

namespace {

QString Encoded(const QString& text)
{
    return QLatin1Char('\'') + EncodeForDatabase(text) + QLatin1Char('\'');
}

} // namespace

std::optional<Product> ReadProduct(int productID)
{
    RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Products WHERE ProductID=%1").arg(productID));
    if (rs.Eof())
        return std::nullopt;
    Product product;
    product.name = GetDecodedFieldString(rs.Fields(QStringLiteral("ProductName")), QString());
    product.emailFileName = GetDecodedFieldString(rs.Fields(QStringLiteral("EmailFileName")), QString());
    product.attachFileName = GetDecodedFieldString(rs.Fields(QStringLiteral("AttachFileName")), QString());
    product.subject = GetDecodedFieldString(rs.Fields(QStringLiteral("Subject")), QString());
    product.emailAccount = GetFieldLong(rs.Fields(QStringLiteral("EmailAccount")), 0);
    product.price = GetDecodedFieldString(rs.Fields(QStringLiteral("Price")), QString());
    rs.Close();
    return product;
}

int WriteProduct(int productID, const Product& product, qint16 price, DbError* error)
{
    const QString sql = productID != 0
        ? QStringLiteral("UPDATE Products SET ProductName=%1, EmailFileName=%2, AttachFileName=%3, Subject=%4, "
                         "EmailAccount=%5, Price=%6 WHERE ProductID=%7")
              .arg(Encoded(product.name),
                   Encoded(product.emailFileName),
                   Encoded(product.attachFileName),
                   Encoded(product.subject),
                   QString::number(product.emailAccount),
                   QString::number(price),
                   QString::number(productID))
        : QStringLiteral("INSERT INTO Products (ProductName, EmailFileName, AttachFileName, Subject, EmailAccount, "
                         "Price) VALUES (%1, %2, %3, %4, %5, %6)")
              .arg(Encoded(product.name),
                   Encoded(product.emailFileName),
                   Encoded(product.attachFileName),
                   Encoded(product.subject),
                   QString::number(product.emailAccount),
                   QString::number(price));
    if (!gDatabase->TryExecute(sql, error))
        return 0;
    return productID != 0 ? productID : int(sqlite3_last_insert_rowid(gDatabase->Handle()));
}
