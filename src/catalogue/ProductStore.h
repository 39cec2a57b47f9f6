#pragma once

#include "data/Database.h"

#include <QString>
#include <optional>

// A product's row as the editor shows it: texts decoded, the price as its stored text.
struct Product
{
    QString name;
    QString emailFileName;
    QString attachFileName;
    QString subject;
    int emailAccount = 0;
    QString price;
};

// The product of that key; none for a key without a row (0, a new product).
std::optional<Product> ReadProduct(int productID);
// Updates the product of `productID`, or inserts a new one for 0, with the texts encoded; `product.price` is
// not used, `price` is written. The product's key, or 0 with *error set when the database refused.
int WriteProduct(int productID, const Product& product, qint16 price, DbError* error);
