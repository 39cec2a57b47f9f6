#pragma once

#include "data/PgCursor.h"

namespace pg {

// A query sent on a connection of its own, whose answer is read when its rows are wanted, or before another
// statement goes to that connection.
class PgPending final : public DbPendingQuery
{
public:
    PgPending(std::shared_ptr<PgSession> session, QByteArray name, bool own)
        : m_session(std::move(session))
        , m_name(std::move(name))
        , m_own(own)
    {
        m_session->waiting = this;
    }
    // Its cursor, made to be dropped, ends it.
    ~PgPending() override { Arrive(); }

    std::unique_ptr<DbCursor> Receive(DbError* error) override
    {
        Arrive();
        if (!m_cursor)
            *error = m_failure;
        return std::move(m_cursor);
    }
    // Reads the first rows into the cursor, or the failure.
    void Arrive()
    {
        if (m_session->waiting != this)
            return;
        m_session->waiting = nullptr;
        m_cursor = PgCursor::Open(m_session, std::move(m_name), m_own, &m_failure);
        // A lost connection of its own is no failure of the query's: it runs again on the one that started it.
        if (PQstatus(m_session->conn) != CONNECTION_OK)
            m_failure = {};
    }

private:
    std::shared_ptr<PgSession> m_session;
    QByteArray m_name;
    bool m_own;
    std::unique_ptr<DbCursor> m_cursor;
    DbError m_failure;
};

} // namespace pg
