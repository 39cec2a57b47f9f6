#pragma once

#include "data/PgSession.h"

#include <deque>

namespace pg {

// A SELECT, which a server-side cursor can take; DECLARE refuses every other statement.
bool IsSelect(const QByteArray& text);

// The rows of a query. A SELECT is read through a cursor on the server, in batches, with the next batch asked
// for before the rows of the one at hand are read: the server makes it while the client takes these, and
// libpq makes a result per batch, where a query streamed row by row costs one per row. The cursor lives in
// the transaction the caller opened, or in one of its own that ends with the cursor. Other statements' rows
// come in one result.
class PgCursor final : public DbCursor
{
public:
    PgCursor(std::shared_ptr<PgSession> session, Result whole)
        : m_session(std::move(session))
        , m_first(std::move(whole))
    {
        Start();
    }
    ~PgCursor() override;
    // The cursor over a SELECT's rows, or null with *error.
    static std::unique_ptr<DbCursor>
    Declare(const std::shared_ptr<PgSession>& session, const QByteArray& select, DbError* error);
    // Sends a SELECT's cursor and its first batch in one round trip, with a transaction of the cursor's own
    // outside the caller's (*own). The cursor's name, or an empty one with *error when they cannot be sent.
    static QByteArray Send(PgSession& session, const QByteArray& select, bool* own, DbError* error);
    // The cursor over the rows that Send asked for, or null with *error.
    static std::unique_ptr<DbCursor>
    Open(const std::shared_ptr<PgSession>& session, QByteArray name, bool own, DbError* error);

    bool Step(DbError* error) override;
    int ColumnCount() const override { return static_cast<int>(m_types.size()); }
    QString ColumnName(int index) const override { return QString::fromUtf8(PQfname(m_first.get(), index)); }
    Field Value(int index) const override;

    // Reads the rest of the rows from the server, freeing the connection for another statement.
    void Buffer();

private:
    PgCursor(std::shared_ptr<PgSession> session, Result first, QByteArray name, bool ownTransaction);
    void Start();
    // Keeps kBatchesAhead batches asked for, none after one that asks for all rows that are left.
    void AskAhead();
    // The batch asked for first, or null at a failure; asks for more, or ends the cursor after the last rows.
    Result Receive();
    // Leaves the answers to the batches still asked for to the next Settle.
    void Abandon();
    // Closes the cursor on the server and ends its own transaction; after a failure only the latter is left.
    void End(bool failed);
    // Moves to the next batch; false past the last.
    bool NextBatch();

    std::shared_ptr<PgSession> m_session;
    // The first result, which holds the column names and types; kept while the cursor lives.
    Result m_first;
    QList<Oid> m_types;
    QByteArray m_name;
    bool m_ownTransaction = false;
    // The rows each FETCH on the way asked for (0: all), and the next one will.
    std::deque<int> m_asked;
    int m_next = 0;
    std::deque<Result> m_buffered;
    Result m_later = Wrap(nullptr);
    // The batch being read and the row in it.
    PGresult* m_batch = nullptr;
    int m_row = -1;
    DbError m_failure;
};

} // namespace pg
