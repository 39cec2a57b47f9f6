#pragma once

#include "data/PgResult.h"

namespace pg {

class PgCursor;
class PgPending;

// The server connection the Database and its cursors share; it lasts as long as the last of them. One
// statement runs at a time: before another is sent, a query started ahead gets its cursor, a cursor whose
// rows are still to come reads them all into memory, and the answers to a cursor's end are read.
struct PgSession
{
    explicit PgSession(PGconn* c)
        : conn(c)
    {
    }
    ~PgSession() { PQfinish(conn); }
    void Settle();
    // Reads the answers nobody waits for and leaves pipeline mode.
    void Drain();
    // The rows an INSERT, UPDATE or DELETE changed, as SQLite counts them: other statements leave it.
    void Count(PGresult* result);
    // Sends a statement in pipeline mode whose answer nobody waits for (a cursor's end): Drain reads it.
    void SendUnanswered(const QByteArray& statement);

    PGconn* conn;
    // The query started ahead whose first rows are on the way.
    PgPending* waiting = nullptr;
    // The cursor with a FETCH on the way.
    PgCursor* streaming = nullptr;
    // Pipeline segments, each up to its sync, whose answers are still to be read.
    int unanswered = 0;
    int changed = 0;
    // The prepared statements' and cursors' names are numbered per connection, never reused.
    int statements = 0;
    int cursors = 0;
};

// Sends one statement of a pipeline, without values.
bool SendPipelined(PGconn* conn, const QByteArray& statement);
// Reads up to the sync that ends a pipeline segment; false when the connection went away before it.
bool ReadSync(PGconn* conn);
// Reads the answers of a pipeline segment of `statements` statements and its sync: the last statement's
// result, or null with *failure set to the first failure (the statements the server then skipped are none).
Result ReadSegment(PGconn* conn, int statements, DbError* failure);

} // namespace pg
