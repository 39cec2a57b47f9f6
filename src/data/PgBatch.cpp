/*
 * Runs a list of prepared statements on one PostgreSQL session in a single pipeline. Add collects
 * the runs with their arguments; Run frees the connection, queues them through Send, ends them
 * with one sync and lets Receive match the answers to the runs in the same order. Answers that
 * succeeded stay in their entries, where Rows and Integer find them by run number.
 */
#include "data/PgBatch.h"

namespace pg {

int PgBatch::Add(PreparedStatement& statement)
{
    // A statement of another engine or session is still added, as a null, so that run numbers
    // follow the calls; Send fails when it reaches it.
    auto* own = dynamic_cast<PgStatement*>(&statement);
    if (own && !own->IsOf(m_session.get()))
        own = nullptr;
    m_runs.push_back({own, own ? own->TakeArguments() : PgStatement::Arguments(), Wrap(nullptr)});
    return int(m_runs.size()) - 1;
}

int PgBatch::Send(DbError* failure, int* failed)
{
    PGconn* conn = m_session->conn;
    std::vector<const char*> values;
    for (int run = 0; run < int(m_runs.size()); ++run) {
        const Entry& entry = m_runs[run];
        if (!entry.statement) {
            *failure
                = ErrorWithState(kUndefinedParameter, QStringLiteral("The statement is not one of this connection"));
        } else if (PgStatement::Pointers(entry.arguments, &values, failure)) {
            if (PQsendQueryPrepared(
                    conn, entry.statement->Name(), int(values.size()), values.data(), nullptr, nullptr, 0))
                continue;
            *failure = ErrorOf(nullptr, conn);
        }
        *failed = run;
        // Also the count of the runs before it: if run 2 of 5 cannot be sent, runs 0 and 1 are
        // still answered, and a server failure in run 1 then lowers *failed from 2 to 1.
        return run;
    }
    return int(m_runs.size());
}

bool PgBatch::Receive(int sent, DbError* failure, int* failed)
{
    PGconn* conn = m_session->conn;
    for (int run = 0; run < sent; ++run) {
        // A run's answer ends with a null result.
        Entry& entry = m_runs[run];
        Result result = Wrap(PQgetResult(conn));
        if (!result) {
            *failure = ErrorOf(nullptr, conn);
            *failed = std::min(*failed, run);
            return false;
        }
        // Skipped runs have a result and a null as well, so both are read before such a run is
        // passed over.
        Wrap(PQgetResult(conn));
        // After a failure the server skips the runs up to the sync.
        if (run >= *failed)
            continue;
        if (!Succeeded(result.get())) {
            *failure = ErrorOf(result.get(), conn);
            *failed = run;
        } else if (RolledBackCommit(entry.statement->Text(), result.get(), failure)) {
            *failed = run;
        } else {
            m_session->Count(result.get());
            entry.answer = std::move(result);
        }
        if (PQstatus(conn) == CONNECTION_BAD)
            return false;
    }
    const Result sync = Wrap(PQgetResult(conn));
    return sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
}

bool PgBatch::Run(DbError* error, int* failedRun)
{
    // An answer from an earlier Run must not show through where the run fails this time.
    for (Entry& entry : m_runs)
        entry.answer.reset();
    m_session->Settle();
    PGconn* conn = m_session->conn;
    DbError failure;
    // One past the last index stands for no failure.
    int failed = int(m_runs.size());
    if (!PQenterPipelineMode(conn)) {
        failure = ErrorOf(nullptr, conn);
        failed = 0;
    } else {
        const int sent = Send(&failure, &failed);
        if (!PQpipelineSync(conn) || !Receive(sent, &failure, &failed)) {
            if (failure.number == 0)
                failure = ErrorOf(nullptr, conn);
            failed = std::min(failed, sent);
        }
        PQexitPipelineMode(conn);
    }
    if (failed == int(m_runs.size()))
        return true;
    *error = failure;
    *failedRun = failed;
    return false;
}

int PgBatch::Rows(int run) const
{
    if (run < 0 || run >= int(m_runs.size()) || !m_runs[run].answer)
        return 0;
    return PQntuples(m_runs[run].answer.get());
}

qint64 PgBatch::Integer(int run, int row, int column, qint64 none) const
{
    if (run < 0 || run >= int(m_runs.size()))
        return none;
    return IntegerOf(m_runs[run].answer.get(), row, column, none);
}

} // namespace pg
