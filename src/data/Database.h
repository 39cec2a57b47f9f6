#pragma once

#include "data/AccessDialect.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

struct sqlite3;
class DbConnection;
class DbCursor;
class DbPendingQuery;
class PreparedStatement;
class StatementBatch;

// The engine's error. On SQLite: its extended result code and its message. On PostgreSQL: the five
// characters of the SQLSTATE read as a base-36 number (PgErrorNumber), and the server's message followed by
// "(SQLSTATE xxxxx)".
struct DbError
{
    int number = 0;
    QString text;
};

// "Error N: text", as a message box shows a failure to the user.
QString DatabaseErrorText(const DbError& error);

// What happens to a failing query or statement that its caller does not handle itself. The program
// shows the number and text and ends; tests install a handler that throws. The handler must not return.
using DatabaseFailureHandler = std::function<void(const DbError&)>;
void SetDatabaseFailureHandler(DatabaseFailureHandler handler);
[[noreturn]] void FailDatabase(const DbError& error);

// One field of the current row: an invalid value when the field holds no value (Null); a QDate for a DATE
// column, a bool for a BOOLEAN column, otherwise qint64, double or QString.
struct Field
{
    QVariant value;
    bool IsNull() const { return !value.isValid(); }
};

// A forward cursor over a query's rows, positioned on the first row.
class RecordSet
{
public:
    RecordSet();
    RecordSet(RecordSet&& other) noexcept;
    RecordSet& operator=(RecordSet&& other) noexcept;
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;
    ~RecordSet();

    // True past the last row, and at once for an empty result. (EOF itself is a C macro.)
    bool Eof() const { return m_eof; }
    void MoveNext();
    void Close();

    // A field by column name or alias, in any letter case; -1 / a Null field for a name the query lacks.
    int FieldIndex(const QString& name) const;
    Field Fields(const QString& name) const;
    Field Fields(int index) const;
    // The field's stored UTF-8 where the engine hands a plain text as it is (DbCursor::Utf8Text); false for
    // any other field, which Fields reads.
    bool FieldUtf8(int index, QByteArrayView* text) const;
    int FieldCount() const;
    QString FieldName(int index) const;

private:
    friend class Database;
    RecordSet(std::unique_ptr<DbCursor> cursor, DbError* error);
    void Step(DbError* error);

    std::unique_ptr<DbCursor> m_cursor;
    bool m_eof = true;
    int m_fieldCount = 0;
    QHash<QString, int> m_columns;
};

class Database;

// A query started before the statements that come ahead of the reading of its rows (Database::StartRecordset).
class PendingRecordset
{
public:
    PendingRecordset(PendingRecordset&& other) noexcept;
    PendingRecordset& operator=(PendingRecordset&&) = delete;
    PendingRecordset(const PendingRecordset&) = delete;
    PendingRecordset& operator=(const PendingRecordset&) = delete;
    // Dropped unopened, the query's rows are let go.
    ~PendingRecordset();

    // The query's record set; failures take the course of SetDatabaseFailureHandler.
    RecordSet Open();

private:
    friend class Database;
    PendingRecordset(Database& database, QString sql, std::unique_ptr<DbPendingQuery> pending);

    Database& m_database;
    QString m_sql;
    // Null when the query runs at Open.
    std::unique_ptr<DbPendingQuery> m_pending;
};

// Whether the connection is inside a transaction. Failed: on PostgreSQL a statement failed inside it, which
// undid the whole transaction; only a rollback is taken until it ends.
enum class TransactionState { None, Open, Failed };

// One connection to a database, a SQLite file or a PostgreSQL server, with the Access dialect of the
// program's SQL accepted.
class Database
{
public:
    // Opens an existing file for reading and writing; never creates one. Null and *error set on failure.
    static std::unique_ptr<Database> Open(const QString& path, DbError* error);
    // Opens an existing file for reading only, leaving it as it is to the last byte.
    static std::unique_ptr<Database> OpenReadOnly(const QString& path, DbError* error);
    // Connects to a PostgreSQL server with a libpq connection string, as it stands (the connection file's
    // rules are OpenProgramDatabase's). Null and *error set on failure.
    static std::unique_ptr<Database> Connect(const QString& conninfo, DbError* error);
    ~Database();

    SqlEngine Engine() const;

    // Failures take the course of SetDatabaseFailureHandler.
    RecordSet OpenRecordset(const QString& sql);
    void Execute(const QString& sql);

    // A query whose rows are read after other statements; these must not change what it reads. On PostgreSQL
    // outside a transaction it starts at once on a connection of its own, so that the server works on it
    // while this one runs them: the list's sort goes on while its rows are counted. Elsewhere it runs at
    // Open, after them.
    PendingRecordset StartRecordset(const QString& sql);

    // For callers that handle a failure themselves.
    bool TryOpenRecordset(const QString& sql, RecordSet* result, DbError* error);
    bool TryExecute(const QString& sql, DbError* error);

    // A statement prepared for many runs (data/PreparedStatement.h); null with *error when it cannot be.
    std::unique_ptr<PreparedStatement> Prepare(const QString& sql, DbError* error);
    // An empty batch of statement runs sent together (data/PreparedStatement.h); null on SQLite, where a
    // statement costs no round trip.
    std::unique_ptr<StatementBatch> NewBatch();
    TransactionState Transaction() const;

    // Runs a script of several statements as it stands, without the dialect (the schema).
    bool ExecuteScript(const QString& script, DbError* error);

    // The key the last insert made and the rows the last statement changed, as the engine counts them.
    qint64 LastInsertRowId() const;
    int ChangedRows() const;

    // SQLite's own connection, for the code that only runs there; null on PostgreSQL.
    sqlite3* Handle() const;

private:
    friend class PendingRecordset;
    explicit Database(std::unique_ptr<DbConnection> connection);
    // The record set over a cursor, positioned on its first row; false with *error when that fails.
    static bool RecordSetOf(std::unique_ptr<DbCursor> cursor, RecordSet* result, DbError* error);
    // The opened connection as a Database, or null with *error (when wanted) set to the failure.
    static std::unique_ptr<Database>
    Adopt(std::unique_ptr<DbConnection> connection, const DbError& failure, DbError* error);

    std::unique_ptr<DbConnection> m_connection;
};

// Creates a new database file from a schema script; refuses to overwrite an existing file.
bool CreateDatabaseFile(const QString& path, const QString& schemaSql, DbError* error);

extern QString gAppPath;
extern Database* gDatabase;

// The database of a folder: the PostgreSQL database its Velmora.connection names, when it has that file,
// otherwise its Velmora.mdb. Null with *error on failure.
std::unique_ptr<Database> OpenDatabaseIn(const QString& directory, DbError* error);
// Opens the database of the program's directory (or of `directory`, for tests) as gDatabase. A missing or
// unopenable database takes the failure course.
void OpenProgramDatabase();
void OpenProgramDatabase(const QString& directory);
// Another connection to gDatabase's database (the bound grids' own).
std::unique_ptr<Database> OpenSecondConnection(DbError* error);
// Closes gDatabase; only tests and tools call it, the program keeps its connection for the whole run.
void CloseProgramDatabase();

inline const char* kDatabaseFileName = "Velmora.mdb";
