#include "CopyDatabase.h"

#include "data/ConnectionFile.h"
#include "data/Database.h"
#include "data/DateText.h"
#include "data/PgSettings.h"
#include "data/Schema.h"
#include "data/StoredText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cmath>
#include <memory>

namespace {

// The program's tables with the key that names a row in a message, parents before the rows that refer to them.
struct TableInfo
{
    const char* name;
    const char* key;
    bool counted; // the engine gives a new row its key
    bool later = false; // added to the schema later: a SOURCE made before may lack it
};
const TableInfo kTables[] = {
    {"UserStatuses", "StatusID", true},
    {"OrderStatuses", "StatusID", true},
    {"DeviceType", "ID", true},
    {"Resellers", "resellerID", true},
    {"MailAccounts", "ID", true},
    {"Products", "ProductID", true},
    {"FileFormatMapping", "ResellerID", false},
    {"Users", "UserID", true},
    {"Orders", "OrderID", true},
    {"Preferences", "fieldName", false},
    {"MailLog", "ID", true, true},
    {"ImportRuns", "RunID", true, true},
    {"ImportedUsers", "ID", true, true},
    {"ImportedOrders", "ID", true, true},
};
// The columns declared DATE: a text in one is a date SQLite could not read, which no other engine can hold.
const char* const kDateColumns[] = {"UserRegistrationDate", "OrderDate"};
// Rows per INSERT: few round trips on PostgreSQL, and a short search for the row a failing batch stopped at.
constexpr int kBatchRows = 200;

// Thrown by the database failure course and by a value that cannot be copied; the copy is undone.
struct CopyStopped
{
    QString message;
};

bool IsDateColumn(const QString& column)
{
    for (const char* date : kDateColumns)
        if (column.compare(QLatin1String(date), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ShownValue(const Field& field)
{
    if (field.IsNull())
        return QStringLiteral("Null");
    if (field.value.typeId() == QMetaType::QString)
        return QuoteForDatabase(field.value.toString());
    return field.value.toString();
}

// A number beyond the finite ones: PostgreSQL's words for it; SQLite holds an infinity as a literal too large
// to be finite, and no NaN.
QString NonFiniteLiteral(double value, SqlEngine dest)
{
    if (dest == SqlEngine::Postgres)
        return std::isnan(value) ? QStringLiteral("'NaN'")
            : value > 0          ? QStringLiteral("'Infinity'")
                                 : QStringLiteral("'-Infinity'");
    return std::isnan(value) ? QString() : value > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
}

// The value as a literal of the program's dialect, which every engine's connection translates.
QString Literal(const Field& field, const QString& column, SqlEngine dest, QString* problem)
{
    if (field.IsNull())
        return QStringLiteral("Null");
    const QVariant& value = field.value;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        if (date.year() < 1 || date.year() > 9999)
            break;
        return QLatin1Char('#') + DatabaseDateForm(date) + QLatin1Char('#');
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number))
            return QString::number(number, 'g', 17);
        if (QString literal = NonFiniteLiteral(number, dest); !literal.isEmpty())
            return literal;
        *problem = QStringLiteral("%1 holds NaN, which SQLite cannot store").arg(column);
        return {};
    }
    default: {
        const QString text = value.toString();
        if (IsDateColumn(column))
            break;
        if (text.contains(QChar(0))) {
            *problem
                = QStringLiteral("%1 holds a text with a NUL character, which PostgreSQL cannot store").arg(column);
            return {};
        }
        return QuoteForDatabase(text);
    }
    }
    *problem = QStringLiteral("%1 holds an impossible date (%2)").arg(column, ShownValue(field));
    return {};
}

QString RowName(const TableInfo& table, const QString& key)
{
    return QStringLiteral("table %1, row %2 %3").arg(QLatin1String(table.name), QLatin1String(table.key), key);
}

class Copier
{
public:
    Copier(Database& source, Database& dest)
        : m_source(source)
        , m_dest(dest)
    {
    }

    void CopyTable(const TableInfo& table)
    {
        RecordSet rows = m_source.OpenRecordset(
            QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(QLatin1String(table.name), QLatin1String(table.key)));
        QStringList columns;
        for (int i = 0; i < rows.FieldCount(); ++i)
            columns << rows.FieldName(i);
        const int keyIndex = rows.FieldIndex(QLatin1String(table.key));
        m_insert = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(QLatin1String(table.name), columns.join(u", "));
        for (; !rows.Eof(); rows.MoveNext()) {
            QStringList values;
            QString problem;
            for (int i = 0; i < columns.size() && problem.isEmpty(); ++i)
                values << Literal(rows.Fields(i), columns[i], m_dest.Engine(), &problem);
            const QString key = ShownValue(rows.Fields(keyIndex));
            if (problem.isEmpty())
                problem = SourceTextProblem(table, columns, rows, key);
            if (!problem.isEmpty())
                throw CopyStopped{RowName(table, key) + QStringLiteral(": ") + problem};
            m_batch.append({key, QLatin1Char('(') + values.join(u", ") + QLatin1Char(')')});
            if (m_batch.size() == kBatchRows)
                Flush(table);
        }
        Flush(table);
    }

private:
    // SQLite hands a field over as its engine reads it: a date with a time of day as the day alone, bytes that
    // are no UTF-8 with U+FFFD in their place. The file is asked what it really holds where that can be.
    // `key` is the row's key as a literal.
    QString
    SourceTextProblem(const TableInfo& table, const QStringList& columns, const RecordSet& rows, const QString& key)
    {
        if (m_source.Engine() != SqlEngine::Sqlite)
            return {};
        for (int i = 0; i < columns.size(); ++i) {
            const Field field = rows.Fields(i);
            const bool date = field.value.typeId() == QMetaType::QDate;
            if (!date
                && !(field.value.typeId() == QMetaType::QString && field.value.toString().contains(QChar(0xFFFD))))
                continue;
            const QString check = date
                ? QStringLiteral("SELECT CAST(%1 AS TEXT) FROM %2 WHERE %3 = %4 AND %1 <> date(%1)")
                : QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4 AND instr(%1, char(65533)) = 0");
            RecordSet stored = m_source.OpenRecordset(
                check.arg(columns[i], QLatin1String(table.name), QLatin1String(table.key), key));
            if (stored.Eof())
                continue;
            return date ? QStringLiteral("%1 holds a date with a time of day (%2), which a date column cannot hold")
                              .arg(columns[i], ShownValue(stored.Fields(0)))
                        : QStringLiteral("%1 holds bytes that are not UTF-8 text").arg(columns[i]);
        }
        return {};
    }

    struct Row
    {
        QString key;
        QString values;
    };

    // Writes the batch in one statement; when the engine refuses it, finds the row it refuses.
    void Flush(const TableInfo& table)
    {
        if (m_batch.isEmpty())
            return;
        QStringList tuples;
        for (const Row& row : std::as_const(m_batch))
            tuples << row.values;
        m_dest.Execute(QStringLiteral("SAVEPOINT batch"));
        DbError error;
        if (!m_dest.TryExecute(m_insert + tuples.join(u", "), &error)) {
            m_dest.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT batch"));
            for (const Row& row : std::as_const(m_batch))
                if (!m_dest.TryExecute(m_insert + row.values, &error))
                    throw CopyStopped{RowName(table, row.key) + QStringLiteral(": ") + DatabaseErrorText(error)};
            throw CopyStopped{QStringLiteral("table %1: %2").arg(QLatin1String(table.name), DatabaseErrorText(error))};
        }
        m_dest.Execute(QStringLiteral("RELEASE SAVEPOINT batch"));
        m_batch.clear();
    }

    Database& m_source;
    Database& m_dest;
    QString m_insert;
    QList<Row> m_batch;
};

// A connection string on the command line keeps the connection file's rules; a password there would show in
// the list of processes, too.
bool KeepsConnectionRules(const QString& conninfo, QString* message)
{
    PgSettings settings;
    QString reason;
    if (!ParsePgSettings(conninfo, &settings, &reason))
        *message = QStringLiteral("the connection string is not one libpq reads: %1").arg(reason);
    else if (settings.contains(QStringLiteral("password")))
        *message = QStringLiteral("a password in the connection string is refused: keep it in ~/.pgpass (readable by "
                                  "you only, mode 0600) or in a service file");
    else if (const QString host = UnverifiedRemoteHost(WithPgDefaults(settings)); !host.isEmpty())
        *message = UnverifiedHostMessage(host);
    else
        return true;
    return false;
}

// Where a copy reads or writes: a file path for SQLite, a connection string for PostgreSQL.
struct Location
{
    bool postgres = false;
    QString text; // the path or the connection string
};

bool ReadLocation(const QString& argument, Location* location, QString* message)
{
    if (argument.endsWith(QLatin1String(".connection"), Qt::CaseInsensitive)) {
        DbError error;
        location->postgres = true;
        if (ReadConnectionFile(argument, &location->text, &error))
            return true;
        *message = error.text;
        return false;
    }
    const bool file = argument.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive) || QFileInfo(argument).isFile();
    const bool conninfo = argument.contains(QLatin1Char('=')) || argument.startsWith(QLatin1String("postgres://"))
        || argument.startsWith(QLatin1String("postgresql://"));
    *location = {!file && conninfo, argument};
    return !location->postgres || KeepsConnectionRules(argument, message);
}

std::unique_ptr<Database> OpenLocation(const Location& location, bool create, QString* message)
{
    DbError error;
    std::unique_ptr<Database> db;
    if (location.postgres) {
        db = Database::Connect(location.text, &error);
    } else if (create && QFileInfo::exists(location.text)) {
        *message = QStringLiteral("%1 exists already; it is left as it is").arg(location.text);
        return nullptr;
    } else if (!create && !QFileInfo(location.text).isFile()) {
        *message = QStringLiteral("%1 is not a database file").arg(location.text);
        return nullptr;
    } else if (!create) {
        // SOURCE stays as it is to the last byte, also in a folder the user cannot write.
        db = Database::OpenReadOnly(location.text, &error);
    } else if (CreateEmptyDatabase(location.text, &error)) {
        db = Database::Open(location.text, &error);
    }
    if (!db)
        *message = QStringLiteral("cannot open %1: %2").arg(location.text, DatabaseErrorText(error));
    return db;
}

bool HasTable(Database& db, const char* table)
{
    return !db.OpenRecordset(TableColumnsSql(QLatin1String(table), db.Engine())).Eof();
}

void CopyAll(Database& source, Database& dest)
{
    source.Execute(source.Engine() == SqlEngine::Postgres
                       ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                       : QStringLiteral("BEGIN"));
    dest.Execute(QStringLiteral("BEGIN"));
    if (dest.Engine() == SqlEngine::Postgres) {
        // The schema's first non-ASCII character would be the first the server refuses, with a misleading word.
        const QString encoding = dest.OpenRecordset(QStringLiteral("SHOW server_encoding")).Fields(0).value.toString();
        if (encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0)
            throw CopyStopped{QStringLiteral("the database's encoding is %1, and Velmora's texts need UTF8: create it "
                                             "with createdb --encoding=UTF8 --template=template0")
                                  .arg(encoding)};
        DbError error;
        if (!dest.ExecuteScript(DatabaseSchema(SqlEngine::Postgres), &error))
            throw CopyStopped{QStringLiteral("cannot create the tables (is the database empty?): ")
                              + DatabaseErrorText(error)};
    }
    // A table added to the schema later is copied when the source has it.
    QList<TableInfo> tables;
    for (const TableInfo& table : kTables)
        if (!table.later || HasTable(source, table.name))
            tables << table;
    // The new database's seeded lookup rows make way for the source's own.
    for (const TableInfo& table : std::as_const(tables))
        dest.Execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table.name)));
    if (dest.Engine() == SqlEngine::Sqlite)
        dest.Execute(QStringLiteral("DELETE FROM sqlite_sequence"));

    Copier copier(source, dest);
    for (const TableInfo& table : std::as_const(tables))
        copier.CopyTable(table);

    // pg_get_serial_sequence takes the column's name as it is stored, and unquoted names are stored in lower case.
    if (dest.Engine() == SqlEngine::Postgres)
        for (const TableInfo& table : std::as_const(tables))
            if (table.counted)
                dest.OpenRecordset(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                                                  "COALESCE(MAX(%2), 0) + 1, false) FROM %1")
                                       .arg(QLatin1String(table.name), QString::fromLatin1(table.key).toLower()));
    dest.Execute(QStringLiteral("COMMIT"));
    source.Execute(QStringLiteral("COMMIT"));
}

} // namespace

bool CopyDatabase(const QString& sourceArgument, const QString& destArgument, QString* message)
{
    Location source, dest;
    if (!ReadLocation(sourceArgument, &source, message) || !ReadLocation(destArgument, &dest, message))
        return false;
    if (source.postgres == dest.postgres) {
        *message = QStringLiteral("one of SOURCE and DEST is a Velmora.mdb file, the other a PostgreSQL database");
        return false;
    }
    const std::unique_ptr<Database> from = OpenLocation(source, false, message);
    if (!from)
        return false;
    std::unique_ptr<Database> to = OpenLocation(dest, true, message);
    if (!to)
        return false;
    SetDatabaseFailureHandler([](const DbError& error) { throw CopyStopped{DatabaseErrorText(error)}; });
    try {
        CopyAll(*from, *to);
        return true;
    } catch (const CopyStopped& stopped) {
        *message = stopped.message + QStringLiteral("; nothing was copied to ") + destArgument;
    }
    DbError ignored;
    to->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    to.reset();
    if (!dest.postgres)
        QFile::remove(dest.text);
    return false;
}
