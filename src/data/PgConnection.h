#pragma once

#include "data/PgBatch.h"

namespace pg {

// A connection to the server with the program's settings, or null with *error.
PGconn* ConnectWithSettings(const QString& conninfo, DbError* error);

class PgConnection final : public DbConnection
{
public:
    PgConnection(PGconn* conn, QString conninfo)
        : m_session(std::make_shared<PgSession>(conn))
        , m_conninfo(std::move(conninfo))
    {
    }

    SqlEngine Engine() const override { return SqlEngine::Postgres; }
    std::unique_ptr<DbCursor> Query(const QString& sql, DbError* error) override;
    bool Execute(const QString& sql, DbError* error) override;
    bool ExecuteScript(const QString& script, DbError* error) override;
    std::unique_ptr<PreparedStatement> Prepare(const QString& sql, DbError* error) override;
    std::unique_ptr<DbPendingQuery> StartQuery(const QString& sql) override;
    std::unique_ptr<StatementBatch> NewBatch() override { return std::make_unique<PgBatch>(m_session); }
    TransactionState Transaction() override;
    qint64 LastInsertRowId() override;
    int ChangedRows() const override { return m_session->changed; }

private:
    // The statement for the server, or false with *error; the connection is free for it afterwards. The
    // extended protocol (PQexecParams, PQsendQueryParams) takes one statement only.
    bool Translate(const QString& sql, QByteArray* text, DbError* error) const;
    // The connection of the queries started ahead, made at the first; null once it could not be made or was
    // lost: they run on this one then, and a server out of reach is not waited for each time.
    std::shared_ptr<PgSession> Ahead();
    void GiveUpAhead();

    std::shared_ptr<PgSession> m_session;
    const QString m_conninfo;
    std::shared_ptr<PgSession> m_ahead;
    bool m_noAhead = false;
};

} // namespace pg
