/*
 * Runs the program's SQL on a PostgreSQL session that its cursors, prepared statements and batches
 * share. Query, Execute and Prepare first pass their text through Translate, which also settles
 * the session, as answers still on their way would block the next command; ExecuteScript sends its
 * text untranslated. A SELECT is read through a server-side cursor, other statements give one
 * whole result. StartQuery sends a SELECT ahead on a second connection.
 */
#include "data/PgConnection.h"

#include "data/AccessDialect.h"
#include "data/PgCursor.h"
#include "data/PgPending.h"
#include "data/PgStatement.h"

namespace pg {

bool PgConnection::Translate(const QString& sql, QByteArray* text, DbError* error) const
{
    QString translated, reason;
    if (!TranslateAccessSql(sql, SqlEngine::Postgres, &translated, &reason)) {
        *error = ErrorWithState(kSyntaxError, reason);
        return false;
    }
    *text = StoredUtf8(translated);
    if (BeginsWithEmptyStatement(*text)) {
        *error = ErrorWithState(kSyntaxError, QString::fromLatin1(kCharactersBeforeStatement));
        return false;
    }
    // Settled last, so a text that is refused leaves the session's outstanding answers alone.
    m_session->Settle();
    return true;
}

std::unique_ptr<DbCursor> PgConnection::Query(const QString& sql, DbError* error)
{
    QByteArray text;
    if (!Translate(sql, &text, error))
        return nullptr;
    // The first word decides: a query that begins with WITH is no SELECT here and comes in one
    // result.
    if (IsSelect(text))
        return PgCursor::Declare(m_session, text, error);
    PGconn* conn = m_session->conn;
    Result whole = Wrap(PQexecParams(conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!Succeeded(whole.get())) {
        *error = ErrorOf(whole.get(), conn);
        return nullptr;
    }
    m_session->Count(whole.get());
    return std::make_unique<PgCursor>(m_session, std::move(whole));
}

bool PgConnection::Execute(const QString& sql, DbError* error)
{
    QByteArray text;
    if (!Translate(sql, &text, error))
        return false;
    const Result result
        = Wrap(PQexecParams(m_session->conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!Succeeded(result.get())) {
        *error = ErrorOf(result.get(), m_session->conn);
        return false;
    }
    if (RolledBackCommit(text, result.get(), error))
        return false;
    m_session->Count(result.get());
    return true;
}

bool PgConnection::ExecuteScript(const QString& script, DbError* error)
{
    m_session->Settle();
    // PQexec takes several statements separated by semicolons, which PQexecParams refuses. Outside
    // a transaction they run as a single one unless the script has its own BEGIN or COMMIT, and
    // the first error ends the script.
    const Result result = Wrap(PQexec(m_session->conn, script.toUtf8().constData()));
    if (!Succeeded(result.get())) {
        *error = ErrorOf(result.get(), m_session->conn);
        return false;
    }
    return true;
}

std::unique_ptr<PreparedStatement> PgConnection::Prepare(const QString& sql, DbError* error)
{
    QByteArray text;
    if (!Translate(sql, &text, error))
        return nullptr;
    const QByteArray name = "velmora_" + QByteArray::number(++m_session->statements);
    PGconn* conn = m_session->conn;
    const Result prepared = Wrap(PQprepare(conn, name.constData(), text.constData(), 0, nullptr));
    // The values are sent for every parameter the server found, the unbound ones as Null.
    const Result described
        = Succeeded(prepared.get()) ? Wrap(PQdescribePrepared(conn, name.constData())) : Wrap(nullptr);
    // A null description fails this test too; it stands for a failed prepare, whose own result
    // then has the error.
    if (!Succeeded(described.get())) {
        *error = ErrorOf(described ? described.get() : prepared.get(), conn);
        return nullptr;
    }
    return std::make_unique<PgStatement>(m_session, name, text, PQnparams(described.get()));
}

std::shared_ptr<PgSession> PgConnection::Ahead()
{
    if (m_ahead && PQstatus(m_ahead->conn) != CONNECTION_OK)
        GiveUpAhead();
    if (!m_ahead && !m_noAhead) {
        DbError ignored;
        if (PGconn* conn = ConnectWithSettings(m_conninfo, &ignored))
            m_ahead = std::make_shared<PgSession>(conn);
        else
            GiveUpAhead();
    }
    return m_ahead;
}

// This is for good, as nothing sets the flag back. A pending query keeps the session alive through
// its own pointer.
void PgConnection::GiveUpAhead()
{
    m_ahead.reset();
    m_noAhead = true;
}

std::unique_ptr<DbPendingQuery> PgConnection::StartQuery(const QString& sql)
{
    // Another connection sees nothing of this one's open transaction; a statement that cannot be sent fails
    // where it runs instead, here, as any other.
    QByteArray text;
    DbError error;
    // The status is tested by itself because Transaction answers None for a lost connection too.
    if (PQstatus(m_session->conn) != CONNECTION_OK || Transaction() != TransactionState::None
        || !Translate(sql, &text, &error) || !IsSelect(text))
        return nullptr;
    const std::shared_ptr<PgSession> ahead = Ahead();
    if (!ahead)
        return nullptr;
    ahead->Settle();
    bool own = false;
    QByteArray name = PgCursor::Send(*ahead, text, &own, &error);
    // A send that broke off can leave the connection in pipeline mode, so it is not used again.
    if (name.isEmpty()) {
        GiveUpAhead();
        return nullptr;
    }
    return std::make_unique<PgPending>(ahead, std::move(name), own);
}

TransactionState PgConnection::Transaction()
{
    // libpq knows the state only from answers it has read, and a cursor streaming in its own
    // transaction would look like one the caller opened.
    m_session->Settle();
    switch (PQtransactionStatus(m_session->conn)) {
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
        return TransactionState::Open;
    case PQTRANS_INERROR:
        return TransactionState::Failed;
    default:
        return TransactionState::None;
    }
}

// The value the last INSERT drew from a sequence, asked only when wanted; 0 before any.
qint64 PgConnection::LastInsertRowId()
{
    m_session->Settle();
    const Result result = Wrap(PQexec(m_session->conn, "SELECT lastval()"));
    // lastval() is an error in a session that has drawn no value yet, which ends here as 0.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return 0;
    return Parse<qint64>(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
}

} // namespace pg
