#include "data/Schema.h"

#include "data/StoredText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <vector>

namespace {

// The PostgreSQL indexes of the texts the program looks up, on their form under SameTextSql's rule: name,
// table and the indexed expressions, the looked-up text's with {}.
constexpr const char* kTextKeyIndexes[][3] = {
    {"users_emailkey", "Users", "{Email}, UserID"},
    {"products_namekey", "Products", "{ProductName}"},
    {"devicetype_typednamekey", "DeviceType", "{DeviceType}"},
    {"orders_product_typedresellerorderkey", "Orders", "ProductID, {ResellerOrderID}, OrderID"},
};
// The PostgreSQL indexes that no lookup reads any more: the plain ones under the ICU collation, and those of the
// columns stored as typed made before the rule read them as typed.
constexpr const char* kSupersededPgIndexes[] = {"users_email",
                                                "orders_product_resellerorder",
                                                "products_name",
                                                "devicetype_name",
                                                "devicetype_namekey",
                                                "orders_product_resellerorderkey"};

// The SQLite indexes of the lookups by a column stored as typed, whose rule is not the column's own NOCASE, and
// the plain indexes they take the place of in a file made before.
constexpr const char* kSqliteTypedIndexes[][3] = {
    {"Orders_Product_TypedResellerOrder", "Orders", "ProductID, {ResellerOrderID}"},
    {"DeviceType_TypedName", "DeviceType", "{DeviceType}"},
};
constexpr const char* kSupersededSqliteIndexes[] = {"Orders_Product_ResellerOrder", "DeviceType_Name"};

QString TextKeyIndexSql(const char* const (&index)[3], SqlEngine engine)
{
    QString expressions = QString::fromLatin1(index[2]);
    const qsizetype open = expressions.indexOf(QLatin1Char('{'));
    const qsizetype close = expressions.indexOf(QLatin1Char('}'));
    const QString column = expressions.mid(open + 1, close - open - 1);
    expressions.replace(open,
                        close - open + 1,
                        engine == SqlEngine::Postgres
                            ? QLatin1Char('(') + PgTextKeySql(column, StoredFormOf(column)) + QLatin1Char(')')
                            : SqliteTypedTextSql(column) + QStringLiteral(" COLLATE NOCASE"));
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(QLatin1String(index[0]), QLatin1String(index[1]), expressions);
}

// The names of those of `names` that the PostgreSQL database holds.
QStringList PgIndexesAmong(Database& db, std::span<const char* const> names)
{
    QStringList quoted;
    for (const char* name : names)
        quoted << QuoteForDatabase(QLatin1String(name));
    QStringList found;
    RecordSet rs;
    DbError error;
    if (db.TryOpenRecordset(QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname IN (%1)")
                                .arg(quoted.join(QLatin1Char(','))),
                            &rs,
                            &error))
        for (; !rs.Eof(); rs.MoveNext())
            found << rs.Fields(0).value.toString();
    return found;
}

constexpr LaterColumn kLaterColumns[] = {
    {"FileFormatMapping", "skipLines", "INTEGER DEFAULT 0"},
    // An extra CA file for an account whose server's certificate the system's certificates do not vouch for.
    {"MailAccounts", "CAFile", "TEXT"},
    // How many SMTP sessions a run keeps open to the account's server at once.
    {"MailAccounts", "ParallelConnections", "INTEGER DEFAULT 4"},
};

bool HasColumn(Database& db, const char* table, const char* column)
{
    RecordSet columns;
    DbError error;
    if (!db.TryOpenRecordset(TableColumnsSql(QLatin1String(table), db.Engine()), &columns, &error))
        return true;
    for (; !columns.Eof(); columns.MoveNext())
        if (columns.Fields(0).value.toString().compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

std::span<const LaterColumn> LaterColumns()
{
    return kLaterColumns;
}

QString DatabaseSchema(SqlEngine engine)
{
    QFile file(engine == SqlEngine::Postgres ? QStringLiteral(":/schema-pg.sql") : QStringLiteral(":/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString schema = QString::fromUtf8(file.readAll());
    if (engine == SqlEngine::Postgres)
        for (const auto& index : kTextKeyIndexes)
            schema += TextKeyIndexSql(index, engine) + QStringLiteral(";\n");
    else
        schema += SqliteTypedIndexesSql();
    return schema;
}

QString SqliteTypedIndexesSql()
{
    QString sql;
    for (const char* index : kSupersededSqliteIndexes)
        sql += QStringLiteral("DROP INDEX IF EXISTS %1;\n").arg(QLatin1String(index));
    for (const auto& index : kSqliteTypedIndexes)
        sql += TextKeyIndexSql(index, SqlEngine::Sqlite) + QStringLiteral(";\n");
    return sql;
}

void EnsureTextKeyIndexes(Database& db)
{
    if (db.Engine() != SqlEngine::Postgres)
        return;
    // Looked up first: CREATE INDEX IF NOT EXISTS waits for the table's lock even when the index is there.
    std::vector<const char*> names;
    for (const auto& index : kTextKeyIndexes)
        names.push_back(index[0]);
    const QStringList present = PgIndexesAmong(db, names);
    DbError error;
    // A user who may not change the schema still finds every text by the rule, without the index's speed.
    for (const auto& index : kTextKeyIndexes)
        if (!present.contains(QLatin1String(index[0])))
            db.TryExecute(TextKeyIndexSql(index, db.Engine()), &error);
    // Those no lookup reads go once their successors stand; they would only slow down every write. Concurrently,
    // so that the others' statements on the table do not queue behind the drop's lock.
    for (const QString& superseded : PgIndexesAmong(db, kSupersededPgIndexes))
        db.TryExecute(QStringLiteral("DROP INDEX CONCURRENTLY IF EXISTS %1").arg(superseded), &error);
}

bool MakeDatabaseFolder(const QString& path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return true;
    return QDir().mkpath(folder.absolutePath() + QStringLiteral("/.."))
        && QDir().mkdir(folder.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool CreateEmptyDatabase(const QString& path, DbError* error)
{
    // The default engine picks SQLite's schema; a script that fails leaves no file behind.
    return CreateDatabaseFile(path, DatabaseSchema(), error);
}

void AddLaterTables(Database& db)
{
    DbError error;
    const auto missing = [&](const char* table) {
        RecordSet columns;
        return db.TryOpenRecordset(TableColumnsSql(QLatin1String(table), db.Engine()), &columns, &error)
            && columns.Eof();
    };
    if (missing("MailLog"))
        db.TryExecute(MailLogTableSql(), &error);
    if (missing("ImportRuns") || missing("ImportedUsers") || missing("ImportedOrders"))
        for (const QString& statement : ImportHistoryTablesSql())
            db.TryExecute(statement, &error);
    for (const LaterColumn& later : kLaterColumns)
        if (!HasColumn(db, later.table, later.column))
            db.TryExecute(
                QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(QLatin1String(later.table), QLatin1String(later.column), QLatin1String(later.declaration)),
                &error);
}

QString MailLogTableSql()
{
    // IF NOT EXISTS lets this run again without harm to logged rows.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS MailLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "SentAt TEXT, RunKind TEXT, RunKey INTEGER, Recipients TEXT COLLATE NOCASE, "
                          "Subject TEXT COLLATE NOCASE, Result INTEGER, ServerText TEXT COLLATE NOCASE)");
}

QStringList ImportHistoryTablesSql()
{
    const QString text = QStringLiteral(" TEXT COLLATE NOCASE");
    const QString userColumns = QStringLiteral("Name%1, Email%1, Address1%1, Address2%1, City%1, State%1, ZIP%1, "
                                               "Country%1, Phone%1, CellularPhone%1, BusinessPhone%1, Fax%1, "
                                               "UserRegistrationDate DATE, UserStatus INTEGER")
                                    .arg(text);
    const QString orderColumns = QStringLiteral("UserID INTEGER, ResellerID INTEGER, ResellerOrderID%1, ProductID "
                                                "INTEGER, DeviceType INTEGER, DeviceUniqueName%1, OrderDate DATE, "
                                                "Quantity INTEGER, Price DOUBLE PRECISION, Comments%1, RegCode%1, "
                                                "EmailSent BOOLEAN, Status%1, Special1%1, Special2%1, Special3%1, "
                                                "Special4%1")
                                     .arg(text);
    const QString image = QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, RunID INTEGER, Image INTEGER, ");
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS ImportRuns (RunID INTEGER PRIMARY KEY AUTOINCREMENT, StartTime "
                       "TEXT, EndTime TEXT, ResellerID INTEGER, FileName%1, FileSize BIGINT, UserAction INTEGER, "
                       "OrderAction INTEGER, UserStatus INTEGER, DeviceType INTEGER, Records INTEGER, NewUsers "
                       "INTEGER, SkippedUsers INTEGER, UpdatedUsers INTEGER, NewOrders INTEGER, SkippedOrders "
                       "INTEGER, UpdatedOrders INTEGER, Outcome TEXT, UndoOf INTEGER, UndoneBy INTEGER)")
            .arg(text),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ImportedUsers (%1UserID INTEGER, %2)").arg(image, userColumns),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ImportedUsers_Run ON ImportedUsers (RunID)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ImportedOrders (%1OrderID INTEGER, %2)").arg(image, orderColumns),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ImportedOrders_Run ON ImportedOrders (RunID)"),
    };
}
