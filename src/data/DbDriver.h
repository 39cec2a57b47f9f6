#pragma once

#include "data/Database.h"
#include "data/PreparedStatement.h"

// What Database and RecordSet ask of an engine: a connection runs one statement at a time in the program's
// Access dialect (translated by the driver for its engine) and hands out forward cursors over the rows.

class DbCursor
{
public:
    virtual ~DbCursor() = default;
    // Moves to the next row (the first one on the first call): false past the last row or on a failure,
    // which sets *error.
    virtual bool Step(DbError* error) = 0;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int index) const = 0;
    // The current row's field; index is within the columns.
    virtual Field Value(int index) const = 0;
    // The current row's field as the engine's own UTF-8, without a copy, where it is a plain text (no date,
    // number or yes/no); false otherwise, and Value reads it. The bytes last until the next Step.
    virtual bool Utf8Text(int, QByteArrayView*) const { return false; }
};

// A query sent ahead of its reading (Database::StartRecordset).
class DbPendingQuery
{
public:
    // Dropped unread, its rows are let go.
    virtual ~DbPendingQuery() = default;
    // Waits for the query's first rows: its cursor, or null with *error; null with no error when it could not
    // run where it was sent, and it then runs on the connection that started it.
    virtual std::unique_ptr<DbCursor> Receive(DbError* error) = 0;
};

class DbConnection
{
public:
    virtual ~DbConnection() = default;
    virtual SqlEngine Engine() const = 0;
    // One statement; a text of several is refused.
    virtual std::unique_ptr<DbCursor> Query(const QString& sql, DbError* error) = 0;
    virtual bool Execute(const QString& sql, DbError* error) = 0;
    // Several statements as they stand, without the dialect.
    virtual bool ExecuteScript(const QString& script, DbError* error) = 0;
    virtual std::unique_ptr<PreparedStatement> Prepare(const QString& sql, DbError* error) = 0;
    // Starts a query that runs while this connection takes other statements; null where the engine cannot,
    // and then it runs when it is read.
    virtual std::unique_ptr<DbPendingQuery> StartQuery(const QString&) { return nullptr; }
    virtual std::unique_ptr<StatementBatch> NewBatch() { return nullptr; }
    virtual TransactionState Transaction() = 0;
    virtual qint64 LastInsertRowId() = 0;
    virtual int ChangedRows() const = 0;
    virtual sqlite3* SqliteHandle() const { return nullptr; }
};

// The date at the start of a text in the stored form yyyy-mm-dd; an invalid date for any other text.
QDate StoredIsoDate(const char* text, int size);

inline bool IsSqlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// True when an empty statement (a semicolon) comes before the first one, which the program's dialect refuses
// as "Characters found before SQL statement" and the engines would pass over.
bool BeginsWithEmptyStatement(const QByteArray& text);
inline const char* kCharactersBeforeStatement = "Characters found before SQL statement";
