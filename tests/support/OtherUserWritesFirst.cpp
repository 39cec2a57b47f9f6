/*
 * Hooks the statement trace of gDatabase's SQLite connection and, when a chosen statement starts,
 * runs another statement on a connection of its own.
 */
#include "support/OtherUserWritesFirst.h"

#include "support/TempDatabase.h"

#include <sqlite3.h>

OtherUserWritesFirst::OtherUserWritesFirst(const QString& path, const QByteArray& trigger, const QString& statement)
    : m_trigger(trigger)
    , m_statement(statement)
{
    DbError error;
    m_connection = Database::Open(path, &error);
    if (!m_connection)
        throw DatabaseFailure(error);
    // A connection has one trace callback, so two of these objects cannot work at once; the
    // destructor clears it through gDatabase, which must still be open then.
    sqlite3_trace_v2(gDatabase->Handle(), SQLITE_TRACE_STMT, &OtherUserWritesFirst::OnStatement, this);
}

OtherUserWritesFirst::~OtherUserWritesFirst()
{
    sqlite3_trace_v2(gDatabase->Handle(), 0, nullptr, nullptr);
}

int OtherUserWritesFirst::OnStatement(unsigned, void* context, void*, void* sql)
{
    auto* self = static_cast<OtherUserWritesFirst*>(context);
    // The match is a case-sensitive prefix of the SQL text.
    if (self->m_done || !QByteArray(static_cast<const char*>(sql)).startsWith(self->m_trigger))
        return 0;
    // The program holds no lock yet: its statement has only just started.
    self->m_done = true;
    DbError error;
    // No exception may pass through SQLite's C code, so the error is kept as text.
    if (!self->m_connection->TryExecute(self->m_statement, &error))
        self->failure = error.text;
    return 0;
}
