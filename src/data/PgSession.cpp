/*
 * Sends statements in libpq's pipeline mode and keeps the shared connection's answers in step with
 * what was sent. Each segment ends with a sync, and its answers have to be read up to that sync
 * before those of the next segment can be reached. Settle works off everything outstanding, so
 * that the connection can take an ordinary statement again.
 */
#include "data/PgSession.h"

#include "data/PgCursor.h"
#include "data/PgPending.h"

namespace pg {

bool SendPipelined(PGconn* conn, const QByteArray& statement)
{
    return PQsendQueryParams(conn, statement.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

bool ReadSync(PGconn* conn)
{
    // An answer ends with one null; two in a row mean nothing more will come.
    for (int nulls = 0; nulls < 2;) {
        const Result result = Wrap(PQgetResult(conn));
        if (!result) {
            ++nulls;
            continue;
        }
        nulls = 0;
        if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC)
            return true;
    }
    return false;
}

Result ReadSegment(PGconn* conn, int statements, DbError* failure)
{
    Result last = Wrap(nullptr);
    for (int i = 0; i < statements; ++i) {
        last = Wrap(PQgetResult(conn));
        if (!last) {
            if (failure->number == 0)
                *failure = ErrorOf(nullptr, conn);
            ReadSync(conn);
            return Wrap(nullptr);
        }
        // In pipeline mode a null follows each statement's result; left unread, it would pass for
        // a lost connection in the next round.
        Wrap(PQgetResult(conn));
        const ExecStatusType status = PQresultStatus(last.get());
        if (failure->number == 0 && (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR))
            *failure = ErrorOf(last.get(), conn);
    }
    ReadSync(conn);
    return failure->number == 0 ? std::move(last) : Wrap(nullptr);
}

void PgSession::Drain()
{
    for (; unanswered > 0; --unanswered)
        ReadSync(conn);
    // libpq refuses to leave pipeline mode while results are pending, so the syncs are read first.
    if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(conn);
}

void PgSession::Count(PGresult* result)
{
    const QByteArray status = PQcmdStatus(result);
    // The tag "UPDATE 3" sets changed to 3, while "SELECT 3" leaves the earlier count.
    if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE")
        || status.startsWith("MERGE"))
        changed = QByteArray(PQcmdTuples(result)).toInt();
}

void PgSession::SendUnanswered(const QByteArray& statement)
{
    SendPipelined(conn, statement);
    PQpipelineSync(conn);
    ++unanswered;
}

void PgSession::Settle()
{
    if (waiting)
        waiting->Arrive();
    if (streaming)
        streaming->Buffer();
    Drain();
}

} // namespace pg
