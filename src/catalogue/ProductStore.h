#pragma once

#include "data/Database.h"

#include <QString>
#include <optional>

// A product's row: texts decoded, the price as stored (none for a Null).
struct Product
{
    QString name;
    QString emailFileName;
    QString attachFileName;
    QString subject;
    int emailAccount = 0;
    std::optional<double> price;
};

// The product of that key; none for a key without a row (0, a new product).
std::optional<Product> ReadProduct(int productID);
// Updates the product of `productID`, or inserts a new one for 0, with the texts encoded. Without a price an
// update leaves the stored one as it is. The product's key, or 0 with *error set when the database refused.
int WriteProduct(int productID, const Product& product, DbError* error);
// The price column's number; none for a Null or a text that is no number.
std::optional<double> StoredPrice(const Field& price);
// The price column as the products list and the editor show it: two decimals, "" for none.
QString ProductPriceText(const Field& price);
