#include "data/SqliteDriver.h"

#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace {

DbError ErrorOf(sqlite3* db, int rc)
{
    if (db && sqlite3_errcode(db) != SQLITE_OK)
        return {sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))};
    return {rc, QString::fromUtf8(sqlite3_errstr(rc))};
}

// SQLite counts its own memory under a lock of the whole process, around every allocation and release; the
// program never reads that count. The setting is taken only before SQLite's first use, so it is made when the
// first database is opened or created; a later call is refused and changes nothing.
void LeaveMemoryUncounted()
{
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
}

// Waits for another connection's lock for up to five seconds, trying again every millisecond. SQLite's own
// handler sleeps up to 100 ms between tries, and so would miss the short turn a running import leaves between
// two of its groups (WriteGroup::kTurnUs). A connection waits for one lock at a time, on its thread.
int WaitForLock(void*, int tries)
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point since;
    const Clock::time_point now = Clock::now();
    if (tries == 0)
        since = now;
    if (now - since >= std::chrono::seconds(5))
        return 0;
    sqlite3_sleep(1);
    return 1;
}

// Functions and time-out every connection to the file shares; they leave the file's bytes alone.
int Register(sqlite3* db)
{
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, WaitForLock, nullptr);
    return RegisterAccessFunctions(db);
}

// Every committed change stands in the file itself (no write-ahead log beside it), so that the one file
// can be copied or moved at any time. Reads through a mapping of the file spare a copy per page; every page a
// long scan maps stays in the program's resident memory, so the map is kept to 64 MB, which lists a million orders
// as fast as 256 MB did (with a map of 32 MB it takes a sixth longer, without one half).
int SetJournal(sqlite3* db)
{
    return sqlite3_exec(db,
                        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA mmap_size=67108864;",
                        nullptr,
                        nullptr,
                        nullptr);
}

// The version of the NOCASE collation the file's indexes were built under; a file built under an earlier one
// has its indexes rebuilt once, since an index ordered by another collation is a corrupt one. Version 2 tells the
// stored apostrophe and bar from ÿ and þ and compares texts in composed form; version 3 has the lookups by a
// column stored as typed read ÿ and þ there as the letters, on indexes of their own.
constexpr int kCollationVersion = 3;

int RebuildIndexesOfEarlierCollation(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    const int version = rc == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK || version >= kCollationVersion)
        return rc;
    const QByteArray sql = (version < 2 ? QByteArrayLiteral("REINDEX NOCASE;\n") : QByteArray())
        + SqliteTypedIndexesSql().toUtf8() + QByteArrayLiteral("PRAGMA user_version = ")
        + QByteArray::number(kCollationVersion);
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

// A file made before gets the later columns, and the later tables, when it is opened.
int AddLaterTablesAndColumns(sqlite3* db)
{
    const QByteArray tables = (QStringList{MailLogTableSql()} + ImportHistoryTablesSql()).join(u';').toUtf8();
    if (const int rc = sqlite3_exec(db, tables.constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return rc;
    for (const auto& [table, column, declaration] : LaterColumns()) {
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

class SqliteCursor final : public DbCursor
{
public:
    explicit SqliteCursor(sqlite3_stmt* statement)
        : m_statement(statement)
    {
        const int count = sqlite3_column_count(statement);
        m_kinds.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QByteArray type = QByteArray(sqlite3_column_decltype(statement, i)).toUpper();
            m_kinds.append(type == "DATE" ? Kind::Date : type == "BOOLEAN" ? Kind::Bool : Kind::Plain);
        }
    }
    ~SqliteCursor() override { sqlite3_finalize(m_statement); }

    bool Step(DbError* error) override
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            *error = ErrorOf(sqlite3_db_handle(m_statement), rc);
        return false;
    }
    int ColumnCount() const override { return static_cast<int>(m_kinds.size()); }
    QString ColumnName(int index) const override { return QString::fromUtf8(sqlite3_column_name(m_statement, index)); }
    Field Value(int index) const override;
    bool Utf8Text(int index, QByteArrayView* text) const override
    {
        if (m_kinds[index] != Kind::Plain || sqlite3_column_type(m_statement, index) != SQLITE_TEXT)
            return false;
        // The text first: asked before it, the size could be that of another form of the value.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        *text = QByteArrayView(bytes, sqlite3_column_bytes(m_statement, index));
        return true;
    }

private:
    enum class Kind { Plain, Date, Bool };
    sqlite3_stmt* m_statement = nullptr;
    QList<Kind> m_kinds;
};

Field SqliteCursor::Value(int index) const
{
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
            const QDate date = StoredIsoDate(text, size);
            if (date.isValid())
                return {QVariant(date)};
        }
        return {QVariant(TextFromUtf8(text, size))};
    }
    }
}

// A statement kept for many runs.
class SqliteStatement final : public PreparedStatement
{
public:
    explicit SqliteStatement(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }

    void BindText(int parameter, const QByteArray& utf8) override;
    void BindTextInPlace(int parameter, QByteArrayView utf8) override;
    void BindInteger(int parameter, qint64 value) override { Bound(sqlite3_bind_int64(m_statement, parameter, value)); }
    void BindReal(int parameter, double value) override { Bound(sqlite3_bind_double(m_statement, parameter, value)); }
    bool Run(DbError* error) override;
    bool Key(qint64 none, qint64* key, DbError* error) override;
    QString Expanded() const override;

private:
    sqlite3* Db() const { return sqlite3_db_handle(m_statement); }
    void Bound(int rc)
    {
        if (rc != SQLITE_OK && m_bindFailure.number == 0)
            m_bindFailure = ErrorOf(Db(), rc);
    }
    // Resets the statement after a step that gave `rc`; false with *error unless it was SQLITE_DONE or
    // `expected`.
    bool Finish(int rc, int expected, DbError* error);
    bool BindingFailed(DbError* error)
    {
        if (m_bindFailure.number == 0)
            return false;
        *error = std::exchange(m_bindFailure, {});
        return true;
    }

    sqlite3_stmt* m_statement = nullptr;
    std::vector<QByteArray> m_texts;
    DbError m_bindFailure;
};

void SqliteStatement::BindText(int parameter, const QByteArray& utf8)
{
    // The bytes stay in m_texts until the parameter is bound again, so SQLite need not copy them; UTF-8 is
    // the database's own form, so it need not translate them either.
    if (parameter < 1) {
        Bound(SQLITE_RANGE);
        return;
    }
    if (parameter > int(m_texts.size()))
        m_texts.resize(parameter);
    QByteArray& bytes = m_texts[parameter - 1];
    bytes = utf8;
    Bound(sqlite3_bind_text(
        m_statement, parameter, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_STATIC));
}

void SqliteStatement::BindTextInPlace(int parameter, QByteArrayView utf8)
{
    if (parameter >= 1 && parameter <= int(m_texts.size()) && !m_texts[parameter - 1].isNull())
        m_texts[parameter - 1] = QByteArray();
    Bound(sqlite3_bind_text(m_statement, parameter, utf8.isNull() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC));
}

bool SqliteStatement::Finish(int rc, int expected, DbError* error)
{
    if (rc == SQLITE_DONE || rc == expected) {
        sqlite3_reset(m_statement);
        return true;
    }
    // The failure is read before the reset, which would report it again under a vaguer message.
    *error = ErrorOf(Db(), rc);
    sqlite3_reset(m_statement);
    return false;
}

bool SqliteStatement::Run(DbError* error)
{
    if (BindingFailed(error))
        return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_statement);
    return Finish(rc, SQLITE_DONE, error);
}

bool SqliteStatement::Key(qint64 none, qint64* key, DbError* error)
{
    if (BindingFailed(error))
        return false;
    const int rc = sqlite3_step(m_statement);
    *key = rc == SQLITE_ROW && sqlite3_column_type(m_statement, 0) != SQLITE_NULL ? sqlite3_column_int64(m_statement, 0)
                                                                                  : none;
    return Finish(rc, SQLITE_ROW, error);
}

QString SqliteStatement::Expanded() const
{
    char* sql = sqlite3_expanded_sql(m_statement);
    const QString text = QString::fromUtf8(sql ? sql : sqlite3_sql(m_statement));
    sqlite3_free(sql);
    return text;
}

class SqliteConnection final : public DbConnection
{
public:
    explicit SqliteConnection(sqlite3* db)
        : m_db(db)
    {
    }
    ~SqliteConnection() override { sqlite3_close_v2(m_db); }

    SqlEngine Engine() const override { return SqlEngine::Sqlite; }
    std::unique_ptr<DbCursor> Query(const QString& sql, DbError* error) override;
    bool Execute(const QString& sql, DbError* error) override;
    bool ExecuteScript(const QString& script, DbError* error) override;
    std::unique_ptr<PreparedStatement> Prepare(const QString& sql, DbError* error) override;
    TransactionState Transaction() override
    {
        return sqlite3_get_autocommit(m_db) ? TransactionState::None : TransactionState::Open;
    }
    qint64 LastInsertRowId() override { return sqlite3_last_insert_rowid(m_db); }
    int ChangedRows() const override { return sqlite3_changes(m_db); }
    sqlite3* SqliteHandle() const override { return m_db; }

private:
    // `flags` are sqlite3_prepare_v3's.
    bool Prepare(const QString& sql, sqlite3_stmt** statement, DbError* error, unsigned flags = 0);
    DbError LastError() const { return ErrorOf(m_db, SQLITE_ERROR); }

    sqlite3* m_db = nullptr;
};

bool SqliteConnection::Prepare(const QString& sql, sqlite3_stmt** statement, DbError* error, unsigned flags)
{
    const QByteArray text = StoredUtf8(TranslateAccessSql(sql));
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // One statement per call. SQLite skips empty statements before the first one and stops reading at a
    // NUL, so both ends are checked here: nothing but blanks before it, nothing but blanks and semicolons
    // after it up to the end of the text.
    if (BeginsWithEmptyStatement(text)) {
        *error = {SQLITE_MISUSE, QString::fromLatin1(kCharactersBeforeStatement)};
        return false;
    }
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(m_db, begin, static_cast<int>(text.size()), flags, statement, &tail) != SQLITE_OK) {
        *error = LastError();
        return false;
    }
    if (!*statement) {
        *error = {SQLITE_MISUSE, QStringLiteral("The statement is empty")};
        return false;
    }
    if (std::any_of(tail, end, [](char c) { return !IsSqlBlank(c) && c != ';'; })) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
        *error = {SQLITE_MISUSE, QStringLiteral("Characters found after end of SQL statement")};
        return false;
    }
    return true;
}

std::unique_ptr<DbCursor> SqliteConnection::Query(const QString& sql, DbError* error)
{
    sqlite3_stmt* statement = nullptr;
    if (!Prepare(sql, &statement, error))
        return nullptr;
    return std::make_unique<SqliteCursor>(statement);
}

std::unique_ptr<PreparedStatement> SqliteConnection::Prepare(const QString& sql, DbError* error)
{
    sqlite3_stmt* statement = nullptr;
    if (!Prepare(sql, &statement, error, SQLITE_PREPARE_PERSISTENT))
        return nullptr;
    return std::make_unique<SqliteStatement>(statement);
}

bool SqliteConnection::Execute(const QString& sql, DbError* error)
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

bool SqliteConnection::ExecuteScript(const QString& script, DbError* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, script.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        *error = {sqlite3_extended_errcode(m_db), QString::fromUtf8(message)};
        sqlite3_free(message);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<DbConnection> OpenSqliteConnection(const QString& path, DbError* error, SqliteAccess access)
{
    const bool readOnly = access == SqliteAccess::ReadOnly;
    // An empty file would silently become a new, empty database.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) {
        if (error)
            *error = {SQLITE_NOTADB, QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB))};
        return nullptr;
    }
    DbError failure;
    if (!readOnly && QFileInfo::exists(path) && !FolderIsWritable(path, &failure)) {
        if (error)
            *error = failure;
        return nullptr;
    }
    LeaveMemoryUncounted();
    sqlite3* db = nullptr;
    // One thread uses a connection, so SQLite's own locking per call is only cost. SQLite takes its paths
    // as UTF-8 on every platform.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(),
                                   &db,
                                   (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // SQLite opens a file it may not write read-only without a word; every later write would fail.
    int configured = rc == SQLITE_OK && !readOnly && sqlite3_db_readonly(db, "main") == 1 ? SQLITE_READONLY : rc;
    if (configured == SQLITE_OK)
        configured = Register(db);
    if (configured != SQLITE_OK)
        failure = ErrorOf(db, configured);
    // The journal pragma rewrites the file's header: only a file known to be ours gets it.
    bool ok = configured == SQLITE_OK && IsVelmoraDatabase(db, &failure);
    if (ok && !readOnly
        && ((configured = SetJournal(db)) != SQLITE_OK
            || (configured = RebuildIndexesOfEarlierCollation(db)) != SQLITE_OK
            || (configured = AddLaterTablesAndColumns(db)) != SQLITE_OK)) {
        failure = ErrorOf(db, configured);
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = failure;
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_unique<SqliteConnection>(db);
}

bool CreateDatabaseFile(const QString& path, const QString& schemaSql, DbError* error)
{
    if (QFileInfo::exists(path)) {
        *error = {SQLITE_CANTOPEN, QStringLiteral("%1 exists already; it is left as it is").arg(path)};
        return false;
    }
    LeaveMemoryUncounted();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // The database is its owner's alone before it holds anything; SQLite gives its journal the same mode.
    if (rc == SQLITE_OK && ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0)
        rc = SQLITE_CANTOPEN;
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
