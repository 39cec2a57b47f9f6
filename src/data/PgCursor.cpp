#include "data/PgCursor.h"

#include <cctype>

namespace pg {

// The first batch is the smaller: many queries are read for their first rows only. Two batches on the way keep
// the server busy through a round trip that takes as long as the client's work on a batch.
namespace {

constexpr int kFirstBatchRows = 1000;
constexpr int kBatchRows = 2000;
constexpr size_t kBatchesAhead = 2;

} // namespace

bool IsSelect(const QByteArray& text)
{
    qsizetype start = 0;
    while (start < text.size() && (IsSqlBlank(text[start]) || text[start] == '('))
        ++start;
    const QByteArray word = text.mid(start, 7);
    return word.size() >= 6 && word.first(6).compare("SELECT", Qt::CaseInsensitive) == 0
        && (word.size() == 6 || !(std::isalnum(static_cast<unsigned char>(word[6])) || word[6] == '_'));
}

PgCursor::PgCursor(std::shared_ptr<PgSession> session, Result first, QByteArray name, bool ownTransaction)
    : m_session(std::move(session))
    , m_first(std::move(first))
    , m_name(std::move(name))
    , m_ownTransaction(ownTransaction)
    , m_next(kBatchRows)
{
    Start();
    if (PQntuples(m_first.get()) < kFirstBatchRows) {
        End(false);
    } else {
        AskAhead();
        m_session->streaming = this;
    }
}

void PgCursor::Start()
{
    m_batch = m_first.get();
    for (int i = 0; i < PQnfields(m_batch); ++i)
        m_types.append(PQftype(m_batch, i));
}

PgCursor::~PgCursor()
{
    if (m_session->streaming == this) {
        m_session->streaming = nullptr;
        Abandon();
        End(false);
    }
}

std::unique_ptr<DbCursor>
PgCursor::Declare(const std::shared_ptr<PgSession>& session, const QByteArray& select, DbError* error)
{
    bool own = false;
    QByteArray name = Send(*session, select, &own, error);
    return name.isEmpty() ? nullptr : Open(session, std::move(name), own, error);
}

QByteArray PgCursor::Send(PgSession& session, const QByteArray& select, bool* own, DbError* error)
{
    PGconn* conn = session.conn;
    *own = PQtransactionStatus(conn) == PQTRANS_IDLE;
    const QByteArray name = "velmora_cursor_" + QByteArray::number(++session.cursors);
    if (!PQenterPipelineMode(conn) || (*own && !SendPipelined(conn, "BEGIN"))
        || !SendPipelined(conn, "DECLARE " + name + " NO SCROLL CURSOR FOR " + select)
        || !SendPipelined(conn, "FETCH FORWARD " + QByteArray::number(kFirstBatchRows) + " FROM " + name)
        || !PQpipelineSync(conn)) {
        *error = ErrorOf(nullptr, conn);
        return {};
    }
    return name;
}

std::unique_ptr<DbCursor>
PgCursor::Open(const std::shared_ptr<PgSession>& session, QByteArray name, bool own, DbError* error)
{
    DbError failure;
    Result first = ReadSegment(session->conn, own ? 3 : 2, &failure);
    if (!first) {
        *error = failure;
        // A failure in the caller's transaction is the caller's to end, as for any statement.
        if (own) {
            session->SendUnanswered("ROLLBACK");
            session->Drain();
        }
        return nullptr;
    }
    return std::unique_ptr<DbCursor>(new PgCursor(session, std::move(first), std::move(name), own));
}

void PgCursor::AskAhead()
{
    while (m_asked.size() < kBatchesAhead && (m_asked.empty() || m_asked.back() != 0)) {
        const QByteArray rows = m_next > 0 ? QByteArray::number(m_next) : QByteArrayLiteral("ALL");
        m_asked.push_back(m_next);
        if (!SendPipelined(m_session->conn, "FETCH FORWARD " + rows + " FROM " + m_name)
            || !PQpipelineSync(m_session->conn))
            m_failure = ErrorOf(nullptr, m_session->conn);
    }
}

Result PgCursor::Receive()
{
    m_session->streaming = nullptr;
    const int asked = m_asked.front();
    m_asked.pop_front();
    DbError failure;
    Result batch = m_failure.number == 0 ? ReadSegment(m_session->conn, 1, &failure) : Wrap(nullptr);
    if (!batch) {
        if (m_failure.number == 0)
            m_failure = failure;
        Abandon();
        End(true);
        return batch;
    }
    if (asked == 0 || PQntuples(batch.get()) < asked) {
        Abandon();
        End(false);
    } else {
        AskAhead();
        m_session->streaming = this;
    }
    return batch;
}

void PgCursor::Abandon()
{
    m_session->unanswered += static_cast<int>(m_asked.size());
    m_asked.clear();
}

void PgCursor::End(bool failed)
{
    // The cursor's own transaction has ended when the rows have, as a statement's would have: its locks (FOR
    // UPDATE) and changes are not left for a while after.
    if (m_ownTransaction) {
        m_session->SendUnanswered(failed ? "ROLLBACK" : "COMMIT");
        m_session->Drain();
    } else if (!failed) {
        m_session->SendUnanswered("CLOSE " + m_name);
    }
}

bool PgCursor::NextBatch()
{
    if (!m_buffered.empty()) {
        m_later = std::move(m_buffered.front());
        m_buffered.pop_front();
    } else if (m_session->streaming == this) {
        m_later = Receive();
    } else {
        return false;
    }
    m_batch = m_later.get();
    m_row = -1;
    return m_batch != nullptr;
}

bool PgCursor::Step(DbError* error)
{
    while (!m_batch || ++m_row >= PQntuples(m_batch)) {
        if (!NextBatch()) {
            if (m_failure.number != 0)
                *error = std::exchange(m_failure, {});
            return false;
        }
    }
    return true;
}

void PgCursor::Buffer()
{
    m_next = 0;
    while (m_session->streaming == this)
        if (Result batch = Receive())
            m_buffered.push_back(std::move(batch));
}

Field PgCursor::Value(int index) const
{
    // Only an empty value can be a Null.
    const int size = PQgetlength(m_batch, m_row, index);
    if (size == 0 && PQgetisnull(m_batch, m_row, index))
        return {};
    const char* text = PQgetvalue(m_batch, m_row, index);
    switch (m_types[index]) {
    case kBoolOid:
        return {QVariant(text[0] == 't')};
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        return {QVariant(Parse<qint64>(text, size))};
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        // from_chars reads the C form whatever the locale; it knows NaN and Infinity as PostgreSQL writes them.
        return {QVariant(Parse<double>(text, size))};
    case kDateOid:
        // A date before the common era is written with " BC" after it; it stays a text.
        if (const QDate date = size == 10 ? StoredIsoDate(text, size) : QDate(); date.isValid())
            return {QVariant(date)};
        break;
    default:
        break;
    }
    return {QVariant(TextFromUtf8(text, size))};
}

} // namespace pg
