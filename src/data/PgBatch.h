#pragma once

#include "data/PgStatement.h"

namespace pg {

// The runs go out in libpq's pipeline mode and are answered after one sync. The sends block: the answers are
// a few rows a run, far less than the sockets' buffers hold, so the server never waits on us to read while
// we wait on it to take more.
class PgBatch final : public StatementBatch
{
public:
    explicit PgBatch(std::shared_ptr<PgSession> session)
        : m_session(std::move(session))
    {
    }

    int Add(PreparedStatement& statement) override;
    bool Run(DbError* error, int* failedRun) override;
    int Rows(int run) const override;
    qint64 Integer(int run, int row, int column, qint64 none) const override;
    int Size() const override { return int(m_runs.size()); }
    void Clear() override { m_runs.clear(); }

private:
    struct Entry
    {
        // Null for a statement of another connection or engine.
        PgStatement* statement;
        PgStatement::Arguments arguments;
        // The answer; null for a run that failed or was not made.
        Result answer = Wrap(nullptr);
    };
    // Sends the runs up to the first one that cannot be sent; the number sent.
    int Send(DbError* failure, int* failed);
    // Reads the answers of the runs sent and the sync's; false when the connection went away.
    bool Receive(int sent, DbError* failure, int* failed);

    std::shared_ptr<PgSession> m_session;
    std::vector<Entry> m_runs;
};

} // namespace pg
