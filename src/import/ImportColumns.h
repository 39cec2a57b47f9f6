#pragma once

// The values of an order file's line and the columns the import writes them to. Free of Qt, so that the import's
// bare-SQL yardstick (bench/bare) builds the same statements from the same tables.

// The 26 values of a line, in the order of the mapping's columns (and of the window's boxes).
enum ImportValue {
    kResellerOrderID,
    kDeviceUniqueName,
    kDeviceType,
    kOrderDate,
    kQuantity,
    kProductName,
    kComments,
    kRegCode,
    kStatus,
    kPrice,
    kSpecial1,
    kSpecial2,
    kSpecial3,
    kSpecial4,
    kUserName,
    kEmail,
    kAddress1,
    kAddress2,
    kCity,
    kState,
    kCountry,
    kZip,
    kPhone,
    kCellPhone,
    kBsnsPhone,
    kFax,
    kImportValueCount
};

// The mapping's column of each value (table FileFormatMapping).
inline constexpr const char* kMappingColumns[kImportValueCount] = {
    "resellerOrderID",
    "deviceUniqueName",
    "deviceType",
    "orderDate",
    "quantity",
    "productName",
    "Comments",
    "regCode",
    "status",
    "price",
    "special1",
    "special2",
    "special3",
    "special4",
    "userName",
    "email",
    "address1",
    "address2",
    "city",
    "state",
    "country",
    "zip",
    "phone",
    "cellPhone",
    "bsnsPhone",
    "fax",
};

// Where a column's value comes from.
enum class ImportSource { File, UserKey, ProductKey, DeviceKey, Reseller, UserStatus, NotSent };

struct ImportColumn
{
    const char* name;
    ImportSource source;
    ImportValue value; // for File, ProductKey and DeviceKey: the value that must be in the file for an update
    bool updated; // set by the update statement (when its value is in the file)
};

// The user's insert (all columns) and update (the updated ones).
inline constexpr ImportColumn kUserColumns[] = {
    {"Address1", ImportSource::File, kAddress1, true},
    {"Address2", ImportSource::File, kAddress2, true},
    {"City", ImportSource::File, kCity, true},
    {"Country", ImportSource::File, kCountry, true},
    {"Email", ImportSource::File, kEmail, false},
    {"Name", ImportSource::File, kUserName, true},
    {"Phone", ImportSource::File, kPhone, true},
    {"CellularPhone", ImportSource::File, kCellPhone, true},
    {"BusinessPhone", ImportSource::File, kBsnsPhone, true},
    {"Fax", ImportSource::File, kFax, true},
    {"UserRegistrationDate", ImportSource::File, kOrderDate, false},
    {"UserStatus", ImportSource::UserStatus, kImportValueCount, true},
    {"State", ImportSource::File, kState, true},
    {"ZIP", ImportSource::File, kZip, true},
};

// The order's insert (all columns) and update (the updated ones).
inline constexpr ImportColumn kOrderColumns[] = {
    {"UserID", ImportSource::UserKey, kImportValueCount, false},
    {"ResellerID", ImportSource::Reseller, kImportValueCount, true},
    {"ResellerOrderID", ImportSource::File, kResellerOrderID, true},
    {"DeviceUniqueName", ImportSource::File, kDeviceUniqueName, true},
    {"DeviceType", ImportSource::DeviceKey, kDeviceType, true},
    {"OrderDate", ImportSource::File, kOrderDate, true},
    {"Quantity", ImportSource::File, kQuantity, true},
    {"Price", ImportSource::File, kPrice, true},
    {"ProductID", ImportSource::ProductKey, kProductName, true},
    {"Comments", ImportSource::File, kComments, true},
    {"RegCode", ImportSource::File, kRegCode, true},
    {"EmailSent", ImportSource::NotSent, kImportValueCount, true},
    {"Status", ImportSource::File, kStatus, true},
    {"Special1", ImportSource::File, kSpecial1, true},
    {"Special2", ImportSource::File, kSpecial2, true},
    {"Special3", ImportSource::File, kSpecial3, true},
    {"Special4", ImportSource::File, kSpecial4, true},
};
