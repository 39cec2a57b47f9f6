// What becomes of each line's user and order: insert, update or skip, following the run's actions.
#include "import/ImportRun.h"

#include "data/StoredText.h"
#include "import/ImportHistory.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

// An update writes only what the reseller's file holds: a value without a field number keeps what is stored.
bool Updates(const ImportRun& run, const ImportColumn& column)
{
    if (!column.updated)
        return false;
    return column.value == kImportValueCount || run.fieldNumbers[column.value] >= 1;
}

template <size_t N>
QString InsertSql(const char* table, const ImportColumn (&columns)[N])
{
    QStringList names, parameters;
    for (const ImportColumn& column : columns) {
        names << QLatin1String(column.name);
        parameters << QStringLiteral("?%1").arg(parameters.size() + 1);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(QLatin1String(table), names.join(QLatin1String(", ")), parameters.join(QLatin1String(", ")));
}

// The key is the last parameter.
template <size_t N>
QString UpdateSql(const ImportRun& run, const char* table, const ImportColumn (&columns)[N], const char* key)
{
    QStringList sets;
    for (const ImportColumn& column : columns)
        if (Updates(run, column))
            sets << QStringLiteral("%1=?%2").arg(QLatin1String(column.name)).arg(sets.size() + 1);
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3=?%4")
        .arg(QLatin1String(table), sets.join(QLatin1String(", ")), QLatin1String(key))
        .arg(sets.size() + 1);
}

// Calls `take(column, value)` for the columns in order (all of them, or the updated ones), with each value as
// the statements take it: a whole number, a real or UTF-8 text.
template <size_t N, typename Take>
void ForEachValue(const ImportRun& run,
                  const ImportColumn (&columns)[N],
                  bool update,
                  const ImportRecord& record,
                  const LineKeys& keys,
                  Take&& take)
{
    for (const ImportColumn& column : columns) {
        if (update && !Updates(run, column))
            continue;
        switch (column.source) {
        case ImportSource::File:
            if (column.value == kQuantity)
                take(column, qint64(record.quantity));
            else if (column.value == kPrice)
                take(column, record.price);
            else
                take(column, record.Bound(column.value));
            break;
        case ImportSource::UserKey:
            take(column, qint64(keys.userID));
            break;
        case ImportSource::ProductKey:
            take(column, qint64(keys.productID));
            break;
        case ImportSource::DeviceKey:
            take(column, qint64(keys.deviceType));
            break;
        case ImportSource::Reseller:
            take(column, qint64(run.inputs.resellerID));
            break;
        case ImportSource::UserStatus:
            take(column, qint64(run.inputs.defaultUserStatus));
            break;
        case ImportSource::NotSent:
            take(column, qint64(0));
            break;
        }
    }
}

void BindValue(ImportStatement& statement, int parameter, qint64 value)
{
    statement.BindInteger(parameter, value);
}

void BindValue(ImportStatement& statement, int parameter, double value)
{
    statement.BindReal(parameter, value);
}

// Binds the columns in order (all of them, or the updated ones), then the key when one is given.
template <size_t N>
void Bind(const ImportRun& run,
          ImportStatement& statement,
          const ImportColumn (&columns)[N],
          bool update,
          const ImportRecord& record,
          const LineKeys& keys,
          int key)
{
    int parameter = 0;
    ForEachValue(run, columns, update, record, keys, [&](const ImportColumn&, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QByteArrayView>)
            statement.BindBytesOf(++parameter, record.bound, value);
        else
            BindValue(statement, ++parameter, value);
    });
    if (update)
        statement.BindInteger(parameter + 1, key);
}

// The insert or the update of a decision, bound; null for a skip.
template <size_t N>
ImportStatement* BoundWrite(ImportRun& run,
                            Decision decision,
                            ImportStatement& insert,
                            ImportStatement& update,
                            const ImportColumn (&columns)[N],
                            const ImportRecord& record,
                            const LineKeys& keys,
                            int key)
{
    if (decision == Decision::Insert) {
        Bind(run, insert, columns, false, record, keys, 0);
        return &insert;
    }
    if (decision == Decision::Update) {
        Bind(run, update, columns, true, record, keys, key);
        return &update;
    }
    return nullptr;
}

// The elements of a PostgreSQL array's text, which the server reads into the array's type.
void AppendElement(QByteArray& array, qint64 value)
{
    AppendArrayInteger(array, value);
}

void AppendElement(QByteArray& array, double value)
{
    if (!array.isEmpty())
        array += ',';
    if (std::isnan(value) || std::isinf(value)) {
        array += std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    array.append(text, end - text);
}

void AppendElement(QByteArray& array, QByteArrayView text)
{
    AppendArrayText(array, text);
}

// The server's type of a column, for its array.
const char* ColumnType(const ImportColumn& column)
{
    switch (column.source) {
    case ImportSource::File:
        return column.value == kOrderDate ? "date"
            : column.value == kQuantity   ? "integer"
            : column.value == kPrice      ? "double precision"
                                          : "text";
    case ImportSource::NotSent:
        return "boolean";
    default:
        return "integer";
    }
}

// The group's four writes, in the order of their arrays among the statement's parameters.
enum GroupWrite { kNewUsers, kUpdatedUsers, kNewOrders, kUpdatedOrders };

// A write's arrays as unnest's arguments, from parameter `parameter` on, and the names of their columns (for an
// update, the updated ones and the key).
struct Unnest
{
    QString arguments;
    QString names;
};

template <size_t N>
Unnest UnnestOf(const ImportRun& run, const ImportColumn (&columns)[N], bool update, const char* key, int& parameter)
{
    QStringList arguments, names;
    for (const ImportColumn& column : columns) {
        if (update && !Updates(run, column))
            continue;
        arguments << QStringLiteral("CAST(?%1 AS %2 ARRAY)").arg(++parameter).arg(QLatin1String(ColumnType(column)));
        names << QLatin1String(column.name);
    }
    if (update) {
        arguments << QStringLiteral("CAST(?%1 AS integer ARRAY)").arg(++parameter);
        names << QLatin1String(key);
    }
    return {arguments.join(QLatin1String(", ")), names.join(QLatin1String(", "))};
}

// A line's row of an insert (all columns) or an update (the updated ones and `key`), a value to each array from
// `arrays` on.
template <size_t N>
void AddRow(const ImportRun& run,
            const ImportColumn (&columns)[N],
            bool update,
            const ImportRecord& record,
            const LineKeys& keys,
            int key,
            QByteArray* arrays)
{
    ForEachValue(run, columns, update, record, keys, [&](const ImportColumn&, const auto& value) {
        AppendElement(*arrays++, value);
    });
    if (update)
        AppendElement(*arrays, qint64(key));
}

// The columns as the rows j give them, the user's key as `userKey`.
template <size_t N>
QString SelectList(const ImportColumn (&columns)[N], const QString& userKey)
{
    QStringList list;
    for (const ImportColumn& column : columns)
        list << (column.source == ImportSource::UserKey ? userKey : QStringLiteral("j.") + QLatin1String(column.name));
    return list.join(QLatin1String(", "));
}

// Name = j.Name for each updated column.
template <size_t N>
QString SetList(const ImportRun& run, const ImportColumn (&columns)[N])
{
    QStringList list;
    for (const ImportColumn& column : columns)
        if (Updates(run, column))
            list << QStringLiteral("%1 = j.%1").arg(QLatin1String(column.name));
    return list.join(QLatin1String(", "));
}

// With Ask, the question; "Skip all" and "Update all" change the action for the rest of the run. A preview
// asks nothing: it counts the question. The question is only written when it is asked.
template <typename Question>
Decision DecideToUpdate(ImportRun& run, ExistingAction& action, const Question& question)
{
    if (action == ExistingAction::Skip)
        return Decision::Skip;
    if (action == ExistingAction::Update)
        return Decision::Update;
    if (run.inputs.preview)
        return Decision::Asked;
    const QString answer = AskWithButtons(run, question());
    if (answer == QLatin1String("No"))
        return Decision::Skip;
    if (answer == QLatin1String("Skip all")) {
        action = ExistingAction::Skip;
        return Decision::Skip;
    }
    if (answer == QLatin1String("Update all"))
        action = ExistingAction::Update;
    return Decision::Update;
}

Decision DecideUser(ImportRun& run, const ImportRecord& record, const LineKeys& keys)
{
    if (keys.userID == 0)
        return Decision::Insert;
    return DecideToUpdate(run, run.userAction, [&] {
        return QStringLiteral("Would you like to update user details with the following:\r%1,%2,%3 ?")
            .arg(record.orderDate, record.text[kUserName], record.text[kEmail]);
    });
}

Decision DecideOrder(ImportRun& run, const ImportRecord& record, const LineKeys& keys)
{
    if (keys.orderID == 0)
        return Decision::Insert;
    return DecideToUpdate(run, run.orderAction, [&] {
        return QStringLiteral("Would you like to update order details with the following:\r%1,%2,%3 ?")
            .arg(record.orderDate, record.text[kUserName], record.text[kProductName]);
    });
}

// The line's user and order looked up again: true when the key found is not the one the decision took.
bool UserChanged(ImportRun& run, const ImportRecord& record, LineKeys& keys)
{
    const int before = keys.userID;
    LookUpUser(run, record, keys);
    return keys.userID != before;
}

bool OrderChanged(ImportRun& run, const ImportRecord& record, LineKeys& keys)
{
    ImportStatement& lookup = run.statements.orderByResellerOrderID;
    lookup.BindInteger(1, keys.productID);
    lookup.BindBytesOf(2, record.bound, record.Bound(kResellerOrderID));
    const int before = keys.orderID;
    keys.orderID = KeyOfBuilt(run, lookup);
    return keys.orderID != before;
}

void RunBuilt(ImportRun& run, ImportStatement& statement)
{
    run.lastStatement = &statement;
    statement.Run();
}

// A user's or an order's insert or update, with its history: the row before an update, and as the write left it.
int WriteRecorded(
    ImportRun& run, ImportStatement& statement, bool insert, int key, void (*record)(ImportRun&, RowImage, int))
{
    if (insert) {
        key = KeyOfBuilt(run, statement);
        record(run, RowImage::Inserted, key);
        return key;
    }
    record(run, RowImage::Earlier, key);
    RunBuilt(run, statement);
    record(run, RowImage::Updated, key);
    return key;
}

// The statements of a line; the keys of a new user and a new order come back in `keys`.
void WriteLine(ImportRun& run, const ImportRecord& record, const WrittenLine& line, LineKeys& keys)
{
    // The key the insert made: a lookup by e-mail could find another user with the same address.
    if (ImportStatement* statement = BoundUserWrite(run, line.user, record, keys))
        keys.userID = WriteRecorded(run, *statement, line.user == Decision::Insert, keys.userID, RecordUser);
    if (ImportStatement* statement = BoundOrderWrite(run, line.order, record, keys))
        keys.orderID = WriteRecorded(run, *statement, line.order == Decision::Insert, keys.orderID, RecordOrder);
}

void CountUser(ImportRun& run, Decision decision)
{
    switch (decision) {
    case Decision::Insert:
        ++run.counts.newUsers;
        break;
    case Decision::Update:
        ++run.counts.updatedUsers;
        break;
    case Decision::Skip:
        ++run.counts.skippedUsers;
        break;
    case Decision::Asked:
        ++run.counts.askedUsers;
        break;
    }
}

void CountOrder(ImportRun& run, Decision decision)
{
    switch (decision) {
    case Decision::Insert:
        ++run.counts.newOrders;
        break;
    case Decision::Update:
        ++run.counts.updatedOrders;
        break;
    case Decision::Skip:
        ++run.counts.skippedOrders;
        break;
    case Decision::Asked:
        ++run.counts.askedOrders;
        break;
    }
}

QString UpdateRecord(const char* what, const QString& line)
{
    return QStringLiteral("\r\n%1\r\n%2\r\n").arg(QLatin1String(what), line);
}

} // namespace

QByteArray BoundText(const ImportRecord& record, ImportValue value)
{
    switch (value) {
    case kOrderDate:
        return record.storedDate.toUtf8();
    case kQuantity:
    case kPrice:
        return QByteArray();
    case kResellerOrderID:
    case kRegCode:
        // Stored as typed.
        return record.text[value].toUtf8();
    default:
        return EncodeForDatabase(record.text[value]).toUtf8();
    }
}

void PrepareReconciliation(ImportRun& run)
{
    ImportStatements& s = run.statements;
    Database& db = *run.db;
    // Each insert gives back the key it made.
    s.insertUser.PrepareInsert(db, InsertSql("Users", kUserColumns), QStringLiteral("UserID"));
    s.updateUser.Prepare(db, UpdateSql(run, "Users", kUserColumns, "UserID"));
    s.insertOrder.PrepareInsert(db, InsertSql("Orders", kOrderColumns), QStringLiteral("OrderID"));
    s.updateOrder.Prepare(db, UpdateSql(run, "Orders", kOrderColumns, "OrderID"));
}

void LookUpUser(ImportRun& run, const ImportRecord& record, LineKeys& keys)
{
    // A line without an address is a user of its own: an empty address would gather every such line's orders.
    if (record.text[kEmail].isEmpty())
        return;
    ImportStatement& lookup = run.statements.userByEmail;
    lookup.BindBytesOf(1, record.bound, record.Bound(kEmail));
    keys.userID = KeyOfBuilt(run, lookup);
}

void ReconcileLine(ImportRun& run, const FileLine& fileLine, LineKeys& keys)
{
    const ImportRecord& record = fileLine.record;
    // Both questions come before the line writes anything, so that a line is committed whole or not at all. A
    // question commits the group and lets its lock go: another user may add the line's user or order meanwhile.
    // Both are then looked up again under the next group's lock and decided again if what exists changed, until
    // the lookups hold for the writes.
    Decision user = DecideUser(run, record, keys);
    Decision order = Decision::Insert;
    bool orderDecided = false;
    for (;;) {
        // Outside a transaction: a question has committed the group since the lookups.
        const bool lookAgain = !run.group.IsOpen();
        StartGroup(run);
        if (lookAgain && UserChanged(run, record, keys))
            user = DecideUser(run, record, keys);
        if (!run.group.IsOpen())
            continue;
        if ((!orderDecided || lookAgain) && (OrderChanged(run, record, keys) || !orderDecided)) {
            order = DecideOrder(run, record, keys);
            orderDecided = true;
        }
        // No question since the lookups: they hold under this group's lock.
        if (run.group.IsOpen())
            break;
    }

    WrittenLine line{fileLine.number, fileLine.offset, fileLine.size, fileLine.hash, keys, user, order};
    BeginLine(run);
    WriteLine(run, record, line, keys);
    line.keys = keys;
    EndLine(run, std::move(line));
    CountLine(run, user, order);
}

ImportStatement* BoundUserWrite(ImportRun& run, Decision user, const ImportRecord& record, const LineKeys& keys)
{
    ImportStatements& s = run.statements;
    return BoundWrite(run, user, s.insertUser, s.updateUser, kUserColumns, record, keys, keys.userID);
}

ImportStatement* BoundOrderWrite(ImportRun& run, Decision order, const ImportRecord& record, const LineKeys& keys)
{
    ImportStatements& s = run.statements;
    return BoundWrite(run, order, s.insertOrder, s.updateOrder, kOrderColumns, record, keys, keys.orderID);
}

void AppendArrayInteger(QByteArray& array, qint64 value)
{
    if (!array.isEmpty())
        array += ',';
    array += QByteArray::number(value);
}

void AppendArrayText(QByteArray& array, QByteArrayView text)
{
    const char* data = text.constData();
    const char* const end = data + text.size();
    const auto special = [](char c) { return c == '"' || c == '\\'; };
    const bool comma = !array.isEmpty();
    // Most texts hold neither a quote nor a backslash: they go in with one copy.
    if (std::none_of(data, end, special)) {
        const qsizetype at = array.size();
        array.resize(at + text.size() + 2 + (comma ? 1 : 0));
        char* out = array.data() + at;
        if (comma)
            *out++ = ',';
        *out++ = '"';
        out = std::copy(data, end, out);
        *out = '"';
        return;
    }
    if (comma)
        array += ',';
    array += '"';
    for (const char* next; (next = std::find_if(data, end, special)) != end; data = next + 1) {
        array.append(data, next - data);
        array += '\\';
        array += *next;
    }
    array.append(data, end - data);
    array += '"';
}

void PrepareGroupWrites(ImportRun& run, ImportStatement& statement, GroupRows& rows)
{
    int parameter = 0;
    rows.first[kNewUsers] = parameter;
    const Unnest newUsers = UnnestOf(run, kUserColumns, false, nullptr, parameter);
    rows.first[kUpdatedUsers] = parameter;
    const Unnest updatedUsers = UnnestOf(run, kUserColumns, true, "UserID", parameter);
    rows.first[kNewOrders] = parameter;
    const Unnest newOrders = UnnestOf(run, kOrderColumns, false, nullptr, parameter);
    rows.first[kUpdatedOrders] = parameter;
    const Unnest updatedOrders = UnnestOf(run, kOrderColumns, true, "OrderID", parameter);
    rows.arrays.assign(parameter, QByteArray());
    // Each new user's key is drawn in its row's turn, so that the keys follow the lines as they would line by
    // line; the new orders' keys follow their rows the same way. Rows come out of unnest in their order; no join
    // or sort comes between, which could change it. The sequence is found once, not for every row.
    const QString sql
        = QStringLiteral("WITH nu AS (SELECT nextval((SELECT CAST(pg_get_serial_sequence('Users', 'userid') AS "
                         "regclass))) AS NewID, j.* FROM unnest(%1) WITH ORDINALITY AS j(%2, Place)), ")
              .arg(newUsers.arguments, newUsers.names)
        + QStringLiteral("iu AS (INSERT INTO Users (UserID, %1) SELECT NewID, %1 FROM nu%2), ")
              .arg(newUsers.names, GroupReturning(false, QString()))
        + QStringLiteral("uu AS (UPDATE Users t SET %1 FROM unnest(%2) AS j(%3) WHERE t.UserID = j.UserID%4), ")
              .arg(SetList(run, kUserColumns),
                   updatedUsers.arguments,
                   updatedUsers.names,
                   GroupReturning(false, QStringLiteral("t.")))
        + QStringLiteral("nk AS (SELECT array_agg(NewID ORDER BY Place) AS Keys FROM nu), ")
        + QStringLiteral("io AS (INSERT INTO Orders (%1) SELECT %2 FROM unnest(%3) AS j(%1) CROSS JOIN nk%4), ")
              .arg(newOrders.names,
                   SelectList(kOrderColumns, QStringLiteral("COALESCE(nk.Keys[-j.UserID], j.UserID)")),
                   newOrders.arguments,
                   GroupReturning(true, QString()))
        + QStringLiteral("uo AS (UPDATE Orders t SET %1 FROM unnest(%2) AS j(%3) WHERE t.OrderID = j.OrderID%4)")
              .arg(SetList(run, kOrderColumns),
                   updatedOrders.arguments,
                   updatedOrders.names,
                   GroupReturning(true, QStringLiteral("t.")))
        + GroupHistorySql(run) + QStringLiteral(" SELECT NewID FROM nu");
    statement.Prepare(*run.db, sql);
}

void AddUserRow(const ImportRun& run, Decision user, const ImportRecord& record, const LineKeys& keys, GroupRows& rows)
{
    const bool update = user == Decision::Update;
    AddRow(run,
           kUserColumns,
           update,
           record,
           keys,
           keys.userID,
           &rows.arrays[rows.first[update ? kUpdatedUsers : kNewUsers]]);
}

void AddOrderRow(
    const ImportRun& run, Decision order, const ImportRecord& record, const LineKeys& keys, GroupRows& rows)
{
    const bool update = order == Decision::Update;
    AddRow(run,
           kOrderColumns,
           update,
           record,
           keys,
           keys.orderID,
           &rows.arrays[rows.first[update ? kUpdatedOrders : kNewOrders]]);
}

void BindGroupRows(ImportStatement& statement, GroupRows& rows)
{
    for (size_t i = 0; i < rows.arrays.size(); ++i) {
        QByteArray& array = rows.arrays[i];
        statement.BindBytes(int(i) + 1, '{' + array + '}');
        // The next group's rows are about as long.
        const qsizetype size = array.size();
        array.clear();
        array.reserve(size);
    }
}

void CountLine(ImportRun& run, Decision user, Decision order)
{
    CountUser(run, user);
    CountOrder(run, order);
    if (user == Decision::Update)
        WriteLogRecord(run, UpdateRecord("UPDATED USER:", run.currentLine));
    if (order == Decision::Update)
        WriteLogRecord(run, UpdateRecord("UPDATED ORDER:", run.currentLine));
}

void RewriteUncommittedLines(ImportRun& run, bool eachAlone)
{
    // The inserts may make other keys than the first time (PostgreSQL never draws a key twice): a later line
    // that found a user or an order written before it takes the new key.
    QHash<int, int> users, orders;
    LineConversion conversion = ConversionOf(run);
    for (WrittenLine& line : run.uncommitted) {
        // The line was cut and converted without a failure before.
        FileLine cut;
        cut.text = KeptLineText(run, line);
        ConvertLine(conversion, cut);
        LineKeys keys = line.keys;
        if (line.user != Decision::Insert)
            keys.userID = users.value(keys.userID, keys.userID);
        if (line.order != Decision::Insert)
            keys.orderID = orders.value(keys.orderID, keys.orderID);
        if (eachAlone) {
            run.currentLine = cut.text;
            StartGroup(run);
        }
        WriteLine(run, cut.record, line, keys);
        if (eachAlone)
            CommitAlone(run);
        if (line.user == Decision::Insert)
            users.insert(line.keys.userID, keys.userID);
        if (line.order == Decision::Insert)
            orders.insert(line.keys.orderID, keys.orderID);
        line.keys = keys;
    }
}
