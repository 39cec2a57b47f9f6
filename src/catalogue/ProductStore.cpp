/*
 * Reads and writes single rows of the Products table on the program's main connection. ReadProduct
 * decodes the texts and WriteProduct encodes them again, so callers handle plain text only. Both
 * sides treat the price separately, because the column may hold a number, a text or nothing:
 * StoredPrice settles which, and ProductPriceText builds the displayed form on it.
 */
#include "catalogue/ProductStore.h"

#include "common/Globals.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <QLocale>
#include <QStringList>
#include <sqlite3.h>
#include <vector>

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
    product.price = StoredPrice(rs.Fields(QStringLiteral("Price")));
    rs.Close();
    return product;
}

int WriteProduct(int productID, const Product& product, DbError* error)
{
    std::vector<std::pair<QLatin1String, QString>> columns = {
        {QLatin1String("ProductName"), Encoded(product.name)},
        {QLatin1String("EmailFileName"), Encoded(product.emailFileName)},
        {QLatin1String("AttachFileName"), Encoded(product.attachFileName)},
        {QLatin1String("Subject"), Encoded(product.subject)},
        {QLatin1String("EmailAccount"), QString::number(product.emailAccount)},
    };
    // Without a price the column is left out altogether, so an update does not touch it.
    // FloatingPointShortest writes the fewest digits that still read back as the same double, so
    // 19.9 stays 19.9.
    if (product.price)
        columns.emplace_back(QLatin1String("Price"),
                             QString::number(*product.price, 'g', QLocale::FloatingPointShortest));
    // Both statement forms are fed from the same column list: names and values for an insert,
    // name=value pairs for an update.
    QStringList names, values, settings;
    for (const auto& [name, value] : columns) {
        names << name;
        values << value;
        settings << name + QLatin1Char('=') + value;
    }
    const QString sql = productID != 0 ? QStringLiteral("UPDATE Products SET %1 WHERE ProductID=%2")
                                             .arg(settings.join(QStringLiteral(", ")), QString::number(productID))
                                       : QStringLiteral("INSERT INTO Products (%1) VALUES (%2)")
                                             .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    if (!gDatabase->TryExecute(sql, error))
        return 0;
    // An update returns the key it was given, an insert the one the database assigned; 0 is
    // therefore free to mean failure.
    return productID != 0 ? productID : int(gDatabase->LastInsertRowId());
}

std::optional<double> StoredPrice(const Field& price)
{
    const int type = price.value.typeId();
    // A number from the database is used directly. Everything else goes through its decoded text,
    // so a price stored as the text "12.5" counts as well.
    if (type == QMetaType::Double || type == QMetaType::LongLong)
        return price.value.toDouble();
    double number = 0;
    if (ReadNumberText(GetDecodedFieldString(price, QString()), &number))
        return number;
    return std::nullopt;
}

QString ProductPriceText(const Field& price)
{
    const std::optional<double> number = StoredPrice(price);
    // A text that is no number is shown as it stands instead of being hidden.
    return number ? FormatPrice(*number) : GetDecodedFieldString(price, QString());
}
