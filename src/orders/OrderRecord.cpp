/*
 * Moves one order between the Orders table and an OrderFields value. Loading reads the row and its
 * version together; saving checks the texts, converts the numbers, and then updates or inserts
 * depending on whether the caller's key is 0. Both statements draw on one shared list of columns,
 * so a field added there reaches the update and the insert alike, while loading has to be extended
 * separately. The version handed out by loading must come back with the next save, because an
 * update is checked against it.
 */
#include "orders/OrderRecord.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <QLocale>
#include <QStringList>
#include <utility>

namespace {

using Text = QString OrderFields::*;

// Loading and writing both loop over these pairs, so a further column of this kind needs only an
// entry here and its member in OrderFields.
const std::pair<const char*, Text> kSpecials[] = {{"Special1", &OrderFields::Special1},
                                                  {"Special2", &OrderFields::Special2},
                                                  {"Special3", &OrderFields::Special3},
                                                  {"Special4", &OrderFields::Special4}};

// Columns written through this are read back with GetDecodedFieldString in LoadOrderFields; the
// two must change together, or the editor would show the stored form.
QString Encoded(const QString& text)
{
    return QLatin1Char('\'') + EncodeForDatabase(text) + QLatin1Char('\'');
}

// The columns after UserID with their values, in the order both statements write them.
QList<std::pair<QString, QString>> Assignments(const OrderFields& fields, const OrderNumbers& numbers)
{
    // The numbers go through QString::number, which ignores the user's locale: a price of 12.5 is
    // written with a point and cannot be split by the comma between the values. The shortest form
    // keeps just the digits needed to read the same double back.
    QList<std::pair<QString, QString>> values
        = {{QStringLiteral("ResellerID"), QString::number(fields.ResellerID)},
           {QStringLiteral("ResellerOrderID"), QuoteForDatabase(fields.ResellerOrderID)},
           {QStringLiteral("DeviceUniqueName"), Encoded(fields.DeviceUniqueName)},
           {QStringLiteral("DeviceType"), QString::number(fields.DeviceType)},
           {QStringLiteral("OrderDate"), QLatin1Char('#') + FormatDateForDatabase(fields.OrderDate) + QLatin1Char('#')},
           {QStringLiteral("Quantity"), QString::number(numbers.quantity)},
           {QStringLiteral("Price"), QString::number(numbers.price, 'g', QLocale::FloatingPointShortest)},
           {QStringLiteral("ProductID"), QString::number(fields.ProductID)},
           {QStringLiteral("Comments"), Encoded(fields.Comments)},
           {QStringLiteral("RegCode"), QuoteForDatabase(fields.RegCode)},
           {QStringLiteral("EmailSent"), fields.EmailSent ? QStringLiteral("Yes") : QStringLiteral("No")},
           {QStringLiteral("Status"), Encoded(fields.Status)}};
    for (const auto& [column, text] : kSpecials)
        values.append({QLatin1String(column), Encoded(fields.*text)});
    return values;
}

void Tell(const QString& message)
{
    prompter().Message(message);
}

// Steps of the number boxes: an empty box takes its default; the text must convert to a 16-bit whole number.
bool ReadNumberBox(QString& text, const char* emptyValue, const char* what, qint16* whole)
{
    // The default goes into the caller's own text, so it is converted like typed input and stays
    // there for the boxes to show.
    if (text.isEmpty())
        text = QLatin1String(emptyValue);
    int errorNumber = 0;
    if (ConvertToInteger16(text, whole, &errorNumber))
        return true;
    Tell(QStringLiteral("Wrong %1 (error %2)").arg(QLatin1String(what)).arg(errorNumber));
    return false;
}

} // namespace

bool LoadOrderFields(int orderID, OrderFields* fields, RowVersion* version)
{
    *fields = OrderFields();
    *version = {};
    // Fields and version come from the same record, so the version describes exactly the values
    // handed to the editor.
    RecordSet rs = gDatabase->OpenRecordset(VersionedRowSql(*gDatabase, {"Orders", "OrderID", orderID}));
    if (rs.Eof())
        return false;
    *version = ReadRowVersion(rs);
    const auto field = [&rs](const char* name) { return rs.Fields(QLatin1String(name)); };
    const QString none;
    fields->ProductID = GetFieldLong(field("ProductID"), 0);
    fields->ResellerID = GetFieldLong(field("ResellerID"), 0);
    fields->DeviceType = GetFieldLong(field("DeviceType"), 0);
    fields->EmailSent = GetFieldBool(field("EmailSent"));
    fields->ResellerOrderID = GetFieldString(field("ResellerOrderID"), none);
    fields->Quantity = GetFieldString(field("Quantity"), none);
    fields->Price = GetFieldString(field("Price"), none);
    fields->RegCode = GetFieldString(field("RegCode"), none);
    fields->OrderDate = GetFieldString(field("OrderDate"), none);
    fields->DeviceUniqueName = GetDecodedFieldString(field("DeviceUniqueName"), none);
    fields->Comments = GetDecodedFieldString(field("Comments"), none);
    fields->Status = GetDecodedFieldString(field("Status"), none);
    for (const auto& [column, text] : kSpecials)
        fields->*text = GetDecodedFieldString(field(column), none);
    return true;
}

// With order 7 and reseller 3 the text starts "UPDATE Orders set ResellerID=3," and ends " WHERE
// OrderID=7". UserID is not among the assignments, so an update leaves the order with its user.
QString UpdateOrderSql(const OrderFields& fields, const OrderNumbers& numbers, int orderID)
{
    QStringList assignments;
    for (const auto& [column, value] : Assignments(fields, numbers))
        assignments << column + QLatin1Char('=') + value;
    return QStringLiteral("UPDATE Orders set ") + assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE OrderID=")
        + QString::number(orderID);
}

// Names and values are appended in step, which keeps each value at the position of its column;
// UserID leads both lists.
QString InsertOrderSql(const OrderFields& fields, const OrderNumbers& numbers, int userID)
{
    QStringList columns{QStringLiteral("UserID")}, values{QString::number(userID)};
    for (const auto& [column, value] : Assignments(fields, numbers)) {
        columns << column;
        values << value;
    }
    return QStringLiteral(" INSERT INTO Orders (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool SaveOrderFields(OrderFields& fields, bool changed, int userID, int* orderID, RowVersion* version)
{
    // The product and date checks come before the test of `changed`, so an untouched order without
    // a product is refused too.
    if (fields.ProductID == 0) {
        Tell(QStringLiteral("You must select a product"));
        return false;
    }
    if (!IsValidDate(fields.OrderDate)) {
        Tell(QStringLiteral("Wrong date format"));
        return false;
    }
    // Success here means only that nothing had to be written: an untouched new order keeps the key
    // 0, and the empty boxes keep their empty texts.
    if (!changed)
        return true;
    OrderNumbers numbers;
    // Only the range test uses this value. A price of 12.5 passes and is stored as 12.5, while
    // 40000 is refused because it exceeds 32767.
    qint16 roundedPrice = 0;
    // The quantity is read first and a refusal skips the price, so one message appears at a time.
    // A quantity default stays in `fields` even when the price is then refused.
    if (!ReadNumberBox(fields.Quantity, "1", "quantity", &numbers.quantity)
        || !ReadNumberBox(fields.Price, "0", "price", &roundedPrice))
        return false;
    // The price keeps its fraction; the whole-number test above only bounds it.
    ReadNumberText(fields.Price, &numbers.price);
    DbError error;
    if (*orderID != 0) {
        // The key goes in twice, in the statement's WHERE and as the row to compare with *version;
        // both must name the same order.
        const RowWrite written = UpdateUnchangedRow(
            *gDatabase, UpdateOrderSql(fields, numbers, *orderID), {"Orders", "OrderID", *orderID}, version, &error);
        return ReportRowWrite(written, error, QStringLiteral("order"));
    }
    qint64 key = 0;
    // *orderID is set only after the insert succeeded, so after a failure it is still 0 and
    // another try inserts again.
    if (!InsertVersionedRow(*gDatabase, InsertOrderSql(fields, numbers, userID), "OrderID", &key, version, &error)) {
        ReportDatabaseError(error);
        return false;
    }
    *orderID = static_cast<int>(key);
    return true;
}
