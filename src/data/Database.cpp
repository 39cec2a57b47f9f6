#include "data/Database.h"

#include "data/AccessDialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

QString gAppPath;
Database* gDatabase = nullptr;

namespace {

DatabaseFailureHandler& FailureHandler()
{
    static DatabaseFailureHandler handler = [](const DbError& error) {
        std::fprintf(stderr, "Velmora: database error %d: %s\n", error.number, qPrintable(error.text));
        std::exit(EXIT_FAILURE);
    };
    return handler;
}

std::unique_ptr<Database>& ProgramDatabase()
{
    static std::unique_ptr<Database> database;
    return database;
}

DbError ErrorOf(sqlite3* db, int rc)
{
    if (db && sqlite3_errcode(db) != SQLITE_OK)
        return {sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))};
    return {rc, QString::fromUtf8(sqlite3_errstr(rc))};
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Functions and time-out every connection to the file shares; they leave the file's bytes alone.
int Register(sqlite3* db)
{
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return RegisterAccessFunctions(db);
}

// Every committed change stands in the file itself (no write-ahead log beside it), so that the one file
// can be copied or moved at any time. Reads through a mapping of the file spare a copy per page.
int SetJournal(sqlite3* db)
{
    return sqlite3_exec(db,
                        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456;",
                        nullptr,
                        nullptr,
                        nullptr);
}

// The version of the NOCASE collation the file's indexes were built under; a file built under an earlier one
// has its indexes rebuilt once, since an index ordered by another collation is a corrupt one.
constexpr int kCollationVersion = 1;

int RebuildIndexesOfEarlierCollation(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    const int version = rc == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK || version >= kCollationVersion)
        return rc;
    const QByteArray sql
        = QByteArrayLiteral("REINDEX NOCASE; PRAGMA user_version = ") + QByteArray::number(kCollationVersion);
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

// Columns that later versions added to the schema, each with its table and declaration. A file made before
// gets them when it is opened; its rows keep their values and read the column's default.
constexpr const char* kAddedColumns[][3] = {
    {"FileFormatMapping", "skipLines", "INTEGER DEFAULT 0"},
};

int AddLaterColumns(sqlite3* db)
{
    for (const auto& [table, column, declaration] : kAddedColumns) {
        sqlite3_stmt* probe = nullptr;
        const QByteArray select = QByteArrayLiteral("SELECT ") + column + " FROM " + table + " LIMIT 0";
        const bool present = sqlite3_prepare_v2(db, select.constData(), -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
        if (present)
            continue;
        const QByteArray add = QByteArrayLiteral("ALTER TABLE ") + table + " ADD COLUMN " + column + ' ' + declaration;
        if (const int rc = sqlite3_exec(db, add.constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// The tables every Velmora database holds; a file without them belongs to someone else.
bool IsVelmoraDatabase(sqlite3* db, DbError* error)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) IN "
                                "('users', 'orders', 'products', 'preferences', 'resellers')",
                                -1,
                                &statement,
                                nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    const bool found = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) == 5;
    if (rc != SQLITE_ROW)
        *error = ErrorOf(db, rc);
    else if (!found)
        *error = {SQLITE_NOTADB, QStringLiteral("The file is not a Velmora database")};
    sqlite3_finalize(statement);
    return found;
}

// SQLite writes its journal beside the file; without it the first change would fail as "readonly database".
bool FolderIsWritable(const QString& path, DbError* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isWritable())
        return true;
    *error = {SQLITE_READONLY_DIRECTORY,
              QStringLiteral("The folder %1 cannot be written to; the database needs to write its journal there")
                  .arg(QDir::toNativeSeparators(folder))};
    return false;
}

// yyyy-mm-dd at the start of a stored date; read by hand, as a listing reads one per row.
QDate IsoDate(const char* text, int size)
{
    if (size < 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

} // namespace

QString DatabaseErrorText(const DbError& error)
{
    return QStringLiteral("Error %1: %2").arg(error.number).arg(error.text);
}

void SetDatabaseFailureHandler(DatabaseFailureHandler handler)
{
    FailureHandler() = std::move(handler);
}

void FailDatabase(const DbError& error)
{
    FailureHandler()(error);
    std::abort();
}

RecordSet::RecordSet(sqlite3_stmt* statement, DbError* error)
    : m_statement(statement)
{
    const int count = sqlite3_column_count(statement);
    m_kinds.reserve(count);
    for (int i = 0; i < count; ++i) {
        m_columns.insert(QString::fromUtf8(sqlite3_column_name(statement, i)).toCaseFolded(), i);
        const QByteArray type = QByteArray(sqlite3_column_decltype(statement, i)).toUpper();
        m_kinds.append(type == "DATE" ? Kind::Date : type == "BOOLEAN" ? Kind::Bool : Kind::Plain);
    }
    m_eof = false;
    Step(error);
}

RecordSet::RecordSet(RecordSet&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_eof(std::exchange(other.m_eof, true))
    , m_columns(std::move(other.m_columns))
    , m_kinds(std::move(other.m_kinds))
{
}

RecordSet& RecordSet::operator=(RecordSet&& other) noexcept
{
    if (this != &other) {
        Close();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_eof = std::exchange(other.m_eof, true);
        m_columns = std::move(other.m_columns);
        m_kinds = std::move(other.m_kinds);
    }
    return *this;
}

RecordSet::~RecordSet()
{
    Close();
}

void RecordSet::Step(DbError* error)
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return;
    m_eof = true;
    if (rc != SQLITE_DONE) {
        const DbError failure = ErrorOf(sqlite3_db_handle(m_statement), rc);
        if (error)
            *error = failure;
        else
            FailDatabase(failure);
    }
}

void RecordSet::MoveNext()
{
    if (!m_eof && m_statement)
        Step(nullptr);
}

void RecordSet::Close()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    m_eof = true;
}

int RecordSet::FieldIndex(const QString& name) const
{
    return m_columns.value(name.toCaseFolded(), -1);
}

int RecordSet::FieldCount() const
{
    return static_cast<int>(m_kinds.size());
}

QString RecordSet::FieldName(int index) const
{
    return m_statement ? QString::fromUtf8(sqlite3_column_name(m_statement, index)) : QString();
}

Field RecordSet::Fields(const QString& name) const
{
    return Fields(FieldIndex(name));
}

Field RecordSet::Fields(int index) const
{
    if (m_eof || !m_statement || index < 0 || index >= m_kinds.size())
        return {};
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER: {
        const qint64 number = sqlite3_column_int64(m_statement, index);
        if (m_kinds[index] == Kind::Bool)
            return {QVariant(number != 0)};
        return {QVariant(number)};
    }
    case SQLITE_FLOAT:
        if (m_kinds[index] == Kind::Bool)
            return {QVariant(sqlite3_column_double(m_statement, index) != 0.0)};
        return {QVariant(sqlite3_column_double(m_statement, index))};
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        const int size = sqlite3_column_bytes(m_statement, index);
        if (m_kinds[index] == Kind::Date) {
            const QDate date = IsoDate(text, size);
            if (date.isValid())
                return {QVariant(date)};
        }
        return {QVariant(TextFromUtf8(text, size))};
    }
    }
}

std::unique_ptr<Database> Database::Open(const QString& path, DbError* error)
{
    // An empty file would silently become a new, empty database.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) {
        if (error)
            *error = {SQLITE_NOTADB, QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB))};
        return nullptr;
    }
    DbError failure;
    if (QFileInfo::exists(path) && !FolderIsWritable(path, &failure)) {
        if (error)
            *error = failure;
        return nullptr;
    }
    sqlite3* db = nullptr;
    // One thread uses a connection, so SQLite's own locking per call is only cost. SQLite takes its paths
    // as UTF-8 on every platform.
    const int rc
        = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite opens a file it may not write read-only without a word; every later write would fail.
    int configured = rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1 ? SQLITE_READONLY : rc;
    if (configured == SQLITE_OK)
        configured = Register(db);
    if (configured != SQLITE_OK)
        failure = ErrorOf(db, configured);
    // The journal pragma rewrites the file's header: only a file known to be ours gets it.
    bool ok = configured == SQLITE_OK && IsVelmoraDatabase(db, &failure);
    if (ok
        && ((configured = SetJournal(db)) != SQLITE_OK
            || (configured = RebuildIndexesOfEarlierCollation(db)) != SQLITE_OK
            || (configured = AddLaterColumns(db)) != SQLITE_OK)) {
        failure = ErrorOf(db, configured);
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = failure;
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::unique_ptr<Database>(new Database(db));
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

DbError Database::LastError() const
{
    return ErrorOf(m_db, SQLITE_ERROR);
}

qint64 Database::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::ChangedRows() const
{
    return sqlite3_changes(m_db);
}

bool Database::Prepare(const QString& sql, sqlite3_stmt** statement, DbError* error)
{
    const QByteArray text = StoredUtf8(TranslateAccessSql(sql));
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // One statement per call. SQLite skips empty statements before the first one and stops reading at a
    // NUL, so both ends are checked here: nothing but blanks before it, nothing but blanks and semicolons
    // after it up to the end of the text.
    const char* head = std::find_if_not(begin, end, IsBlank);
    if (head != end && *head == ';') {
        *error = {SQLITE_MISUSE, QStringLiteral("Characters found before SQL statement")};
        return false;
    }
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(m_db, begin, static_cast<int>(text.size()), statement, &tail) != SQLITE_OK) {
        *error = LastError();
        return false;
    }
    if (!*statement) {
        *error = {SQLITE_MISUSE, QStringLiteral("The statement is empty")};
        return false;
    }
    if (std::any_of(tail, end, [](char c) { return !IsBlank(c) && c != ';'; })) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
        *error = {SQLITE_MISUSE, QStringLiteral("Characters found after end of SQL statement")};
        return false;
    }
    return true;
}

bool Database::TryOpenRecordset(const QString& sql, RecordSet* result, DbError* error)
{
    sqlite3_stmt* statement = nullptr;
    if (!Prepare(sql, &statement, error))
        return false;
    DbError stepError;
    RecordSet records(statement, &stepError);
    if (stepError.number != 0) {
        *error = stepError;
        return false;
    }
    *result = std::move(records);
    return true;
}

bool Database::TryExecute(const QString& sql, DbError* error)
{
    sqlite3_stmt* statement = nullptr;
    if (!Prepare(sql, &statement, error))
        return false;
    const int rc = sqlite3_step(statement);
    bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok)
        *error = LastError();
    sqlite3_finalize(statement);
    return ok;
}

RecordSet Database::OpenRecordset(const QString& sql)
{
    RecordSet result;
    DbError error;
    if (!TryOpenRecordset(sql, &result, &error))
        FailDatabase(error);
    return result;
}

void Database::Execute(const QString& sql)
{
    DbError error;
    if (!TryExecute(sql, &error))
        FailDatabase(error);
}

bool Database::ExecuteScript(const QString& script, DbError* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, script.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        *error = {sqlite3_extended_errcode(m_db), QString::fromUtf8(message)};
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool CreateDatabaseFile(const QString& path, const QString& schemaSql, DbError* error)
{
    if (QFileInfo::exists(path)) {
        *error = {SQLITE_CANTOPEN, QStringLiteral("%1 exists already; it is left as it is").arg(path)};
        return false;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc == SQLITE_OK)
        rc = Register(db);
    if (rc == SQLITE_OK)
        rc = SetJournal(db);
    // The indexes are built under the program's own collation, registered above.
    const QByteArray script = (QStringLiteral("BEGIN;\n") + schemaSql
                               + QStringLiteral("\nPRAGMA user_version = %1;\nCOMMIT;").arg(kCollationVersion))
                                  .toUtf8();
    char* message = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        *error = ErrorOf(db, rc);
        if (message)
            error->text = QString::fromUtf8(message);
        sqlite3_free(message);
        sqlite3_close_v2(db);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        return false;
    }
    sqlite3_close_v2(db);
    return true;
}

void OpenProgramDatabase()
{
    OpenProgramDatabase(QCoreApplication::applicationDirPath());
}

void OpenProgramDatabase(const QString& directory)
{
    gAppPath = QDir::cleanPath(directory);
    DbError error;
    ProgramDatabase() = Database::Open(gAppPath + QLatin1Char('/') + QLatin1String(kDatabaseFileName), &error);
    gDatabase = ProgramDatabase().get();
    if (!gDatabase)
        FailDatabase(error);
}

void CloseProgramDatabase()
{
    ProgramDatabase().reset();
    gDatabase = nullptr;
}
