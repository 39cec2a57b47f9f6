#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The engine's error: SQLite's extended result code and its message.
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
    RecordSet() = default;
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
    int FieldCount() const;
    QString FieldName(int index) const;

private:
    friend class Database;
    enum class Kind { Plain, Date, Bool };
    RecordSet(sqlite3_stmt* statement, DbError* error);
    void Step(DbError* error);

    sqlite3_stmt* m_statement = nullptr;
    bool m_eof = true;
    QHash<QString, int> m_columns;
    QList<Kind> m_kinds;
};

// One connection to a database file, with the Access dialect of the program's SQL accepted.
class Database
{
public:
    // Opens an existing file for reading and writing; never creates one. Null and *error set on failure.
    static std::unique_ptr<Database> Open(const QString& path, DbError* error);
    ~Database();

    // Failures take the course of SetDatabaseFailureHandler.
    RecordSet OpenRecordset(const QString& sql);
    void Execute(const QString& sql);

    // For callers that handle a failure themselves.
    bool TryOpenRecordset(const QString& sql, RecordSet* result, DbError* error);
    bool TryExecute(const QString& sql, DbError* error);

    // Runs a script of several statements as it stands, without the dialect (the schema).
    bool ExecuteScript(const QString& script, DbError* error);

    // The key the last insert made and the rows the last statement changed, as the engine counts them.
    qint64 LastInsertRowId() const;
    int ChangedRows() const;

    sqlite3* Handle() const { return m_db; }

private:
    explicit Database(sqlite3* db)
        : m_db(db)
    {
    }
    bool Prepare(const QString& sql, sqlite3_stmt** statement, DbError* error);
    DbError LastError() const;

    sqlite3* m_db = nullptr;
};

// Creates a new database file from a schema script; refuses to overwrite an existing file.
bool CreateDatabaseFile(const QString& path, const QString& schemaSql, DbError* error);

extern QString gAppPath;
extern Database* gDatabase;

// Opens Velmora.mdb in the program's directory (or in `directory`, for tests) as gDatabase. A missing or
// unopenable file takes the failure course.
void OpenProgramDatabase();
void OpenProgramDatabase(const QString& directory);
// Closes gDatabase; only tests and tools call it, the program keeps its connection for the whole run.
void CloseProgramDatabase();

inline const char* kDatabaseFileName = "Velmora.mdb";
