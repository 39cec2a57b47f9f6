#include "data/PgDriver.h"

#include "data/PgSettings.h"

#include "data/StoredText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <libpq-fe.h>

namespace {

// Type OIDs of the built-in types (pg_type.h, fixed since long).
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26, kFloat4Oid = 700,
              kFloat8Oid = 701, kDateOid = 1082, kNumericOid = 1700;

// A failure without a result of its own: the connection is gone, or never was.
constexpr const char* kConnectionFailure = "08006";
constexpr const char* kCannotConnect = "08001";
constexpr const char* kSyntaxError = "42601";
constexpr const char* kTransactionRolledBack = "40000";
constexpr const char* kUntranslatableCharacter = "22P05";
constexpr const char* kUndefinedParameter = "42P02";

// libpq's message on one line: a line that starts a new sentence ends the one before it, as the line break did.
QString Readable(const char* message)
{
    QString text;
    for (const QString& line : QString::fromUtf8(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString part = line.simplified();
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += part.front().isUpper() && !QStringLiteral(".?!:").contains(text.back()) ? QStringLiteral(". ")
                                                                                            : QStringLiteral(" ");
        text += part;
    }
    return text;
}

DbError ErrorWithState(const char* sqlstate, const QString& message)
{
    return {PgErrorNumber(sqlstate), QStringLiteral("%1 (SQLSTATE %2)").arg(message, QLatin1String(sqlstate))};
}

DbError ErrorOf(const PGresult* result, PGconn* conn)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message;
    if (state) {
        message = Readable(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            message += QStringLiteral(". ") + Readable(detail);
    } else {
        state = kConnectionFailure;
        message = Readable(PQerrorMessage(conn));
    }
    // A server that stopped or went out of reach: the user is told that first, whatever libpq calls it.
    const QLatin1String code(state);
    if (PQstatus(conn) == CONNECTION_BAD || code.startsWith(QLatin1String("08"))
        || code.startsWith(QLatin1String("57P0")))
        message = QStringLiteral("The connection to the database server was lost: ") + message;
    return ErrorWithState(state, message);
}

bool Succeeded(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// COMMIT or END, which end a transaction by committing it.
bool IsCommit(const QByteArray& text)
{
    const QByteArray word = text.trimmed().split(' ').value(0).split(';').value(0).toUpper();
    return word == "COMMIT" || word == "END";
}

// PostgreSQL ends a transaction in which a statement failed with a rollback, also when it was told to commit,
// and calls that a success; SQLite would have committed the statements that succeeded. True with *error set
// for such a commit.
bool RolledBackCommit(const QByteArray& statement, PGresult* result, DbError* error)
{
    // The status first: it is the cheaper test, and a batch tests every run.
    if (std::strcmp(PQcmdStatus(result), "ROLLBACK") != 0 || !IsCommit(statement))
        return false;
    *error = ErrorWithState(kTransactionRolledBack,
                            QStringLiteral("The changes were not saved: a statement of the transaction failed, so "
                                           "the server rolled it back"));
    return true;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Wrap(PGresult* result)
{
    return Result(result, &PQclear);
}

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
bool SendPipelined(PGconn* conn, const QByteArray& statement)
{
    return PQsendQueryParams(conn, statement.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

// Reads up to the sync that ends a pipeline segment; false when the connection went away before it.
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

// Reads the answers of a pipeline segment of `statements` statements and its sync: the last statement's
// result, or null with *failure set to the first failure (the statements the server then skipped are none).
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
        Wrap(PQgetResult(conn));
        const ExecStatusType status = PQresultStatus(last.get());
        if (failure->number == 0 && (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR))
            *failure = ErrorOf(last.get(), conn);
    }
    ReadSync(conn);
    return failure->number == 0 ? std::move(last) : Wrap(nullptr);
}

// A SELECT, which a server-side cursor can take; DECLARE refuses every other statement.
bool IsSelect(const QByteArray& text)
{
    qsizetype start = 0;
    while (start < text.size() && (IsSqlBlank(text[start]) || text[start] == '('))
        ++start;
    const QByteArray word = text.mid(start, 7);
    return word.size() >= 6 && word.first(6).compare("SELECT", Qt::CaseInsensitive) == 0
        && (word.size() == 6 || !(std::isalnum(static_cast<unsigned char>(word[6])) || word[6] == '_'));
}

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

// The first batch is the smaller: many queries are read for their first rows only. Two batches on the way keep
// the server busy through a round trip that takes as long as the client's work on a batch.
constexpr int kFirstBatchRows = 1000;
constexpr int kBatchRows = 2000;
constexpr size_t kBatchesAhead = 2;

void PgSession::Drain()
{
    for (; unanswered > 0; --unanswered)
        ReadSync(conn);
    if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(conn);
}

void PgSession::Count(PGresult* result)
{
    const QByteArray status = PQcmdStatus(result);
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

void PgSession::Settle()
{
    if (waiting)
        waiting->Arrive();
    if (streaming)
        streaming->Buffer();
    Drain();
}

template <typename T>
T Parse(const char* text, int size)
{
    T value{};
    std::from_chars(text, text + size, value);
    return value;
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

// A statement prepared on the server under a name of its own; its values are sent as text and read by the
// server as the types it inferred for the parameters.
class PgStatement final : public PreparedStatement
{
public:
    PgStatement(std::shared_ptr<PgSession> session, QByteArray name, const QByteArray& text, int parameters)
        : m_session(std::move(session))
        , m_name(std::move(name))
        , m_text(text)
        , m_sql(QString::fromUtf8(text))
        , m_values(parameters)
    {
    }
    ~PgStatement() override;

    void BindText(int parameter, const QByteArray& utf8) override { Set(parameter, utf8, Kind::Text); }
    void BindInteger(int parameter, qint64 value) override { Set(parameter, QByteArray::number(value), Kind::Number); }
    void BindReal(int parameter, double value) override { Set(parameter, RealText(value), Kind::Number); }
    bool Run(DbError* error) override { return Execute(error) != nullptr; }
    bool Key(qint64 none, qint64* key, DbError* error) override;
    QString Expanded() const override;

    enum class Kind { Null, Text, Number };
    struct Value
    {
        QByteArray bytes;
        Kind kind = Kind::Null;
    };
    // The values of one run as they are bound now; a parameter bound out of range fails that run.
    struct Arguments
    {
        std::vector<Value> values;
        bool badParameter = false;
    };
    // The bound values for a run (the report of a bad parameter goes with them).
    Arguments TakeArguments() { return {m_values, std::exchange(m_badParameter, false)}; }
    // The values as libpq sends them, or false with *error for a run that cannot be sent.
    static bool Pointers(const Arguments& arguments, std::vector<const char*>* pointers, DbError* error);
    const char* Name() const { return m_name.constData(); }
    const QByteArray& Text() const { return m_text; }
    bool IsOf(const PgSession* session) const { return m_session.get() == session; }

private:
    // The shortest text that reads back as the same number; PostgreSQL's words for the values beyond numbers.
    static QByteArray RealText(double value);
    void Set(int parameter, const QByteArray& bytes, Kind kind);
    Result Execute(DbError* error);

    std::shared_ptr<PgSession> m_session;
    QByteArray m_name;
    // The statement as the server has it.
    QByteArray m_text;
    QString m_sql;
    std::vector<Value> m_values;
    bool m_badParameter = false;
};

PgStatement::~PgStatement()
{
    // A failed transaction takes nothing but its rollback: the name is then left to the end of the connection.
    m_session->Settle();
    const PGTransactionStatusType status = PQtransactionStatus(m_session->conn);
    if (status == PQTRANS_IDLE || status == PQTRANS_INTRANS)
        Wrap(PQexec(m_session->conn, ("DEALLOCATE " + m_name).constData()));
}

QByteArray PgStatement::RealText(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QByteArray(text, end - text);
}

void PgStatement::Set(int parameter, const QByteArray& bytes, Kind kind)
{
    if (parameter < 1 || parameter > int(m_values.size())) {
        m_badParameter = true;
        return;
    }
    m_values[parameter - 1] = {bytes, kind};
}

bool PgStatement::Pointers(const Arguments& arguments, std::vector<const char*>* pointers, DbError* error)
{
    if (arguments.badParameter) {
        *error = ErrorWithState(kUndefinedParameter, QStringLiteral("No such parameter"));
        return false;
    }
    pointers->clear();
    pointers->reserve(arguments.values.size());
    for (const Value& value : arguments.values) {
        // libpq ends a text value at its first NUL: the value would be cut without a word.
        if (value.bytes.contains('\0')) {
            *error = ErrorWithState(kUntranslatableCharacter, NulRefusal());
            return false;
        }
        pointers->push_back(value.kind == Kind::Null ? nullptr : value.bytes.constData());
    }
    return true;
}

Result PgStatement::Execute(DbError* error)
{
    std::vector<const char*> values;
    if (!Pointers(TakeArguments(), &values, error))
        return Wrap(nullptr);
    m_session->Settle();
    PGconn* conn = m_session->conn;
    Result result
        = Wrap(PQexecPrepared(conn, m_name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0));
    if (!Succeeded(result.get())) {
        *error = ErrorOf(result.get(), conn);
        return Wrap(nullptr);
    }
    if (RolledBackCommit(m_text, result.get(), error))
        return Wrap(nullptr);
    m_session->Count(result.get());
    return result;
}

// A field of a result as a whole number; `none` for a row or column it lacks or a Null.
qint64 IntegerOf(const PGresult* rows, int row, int column, qint64 none)
{
    if (!rows || row < 0 || row >= PQntuples(rows) || column < 0 || column >= PQnfields(rows)
        || PQgetisnull(rows, row, column))
        return none;
    return Parse<qint64>(PQgetvalue(rows, row, column), PQgetlength(rows, row, column));
}

bool PgStatement::Key(qint64 none, qint64* key, DbError* error)
{
    const Result result = Execute(error);
    if (!result)
        return false;
    *key = IntegerOf(result.get(), 0, 0, none);
    return true;
}

QString PgStatement::Expanded() const
{
    QString text;
    const qsizetype size = m_sql.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = m_sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name as it stands; in E'...' a backslash takes the next character with it.
            const bool escapes = c == QLatin1Char('\'') && i > 0 && m_sql[i - 1].toLower() == QLatin1Char('e');
            qsizetype end = i + 1;
            while (end < size && m_sql[end] != c)
                end += escapes && m_sql[end] == QLatin1Char('\\') ? 2 : 1;
            text += QStringView(m_sql).sliced(i, std::min(end + 1, size) - i);
            i = end;
            continue;
        }
        qsizetype digits = i + 1;
        while (c == QLatin1Char('$') && digits < size && m_sql[digits].isDigit())
            ++digits;
        if (digits == i + 1) {
            text += c;
            continue;
        }
        const qsizetype index = QStringView(m_sql).sliced(i + 1, digits - i - 1).toLongLong() - 1;
        const Value value = index < qsizetype(m_values.size()) ? m_values[index] : Value();
        if (value.kind == Kind::Null)
            text += QStringLiteral("NULL");
        else if (value.kind == Kind::Number)
            text += QString::fromLatin1(value.bytes);
        else
            text += QuoteForDatabase(QString::fromUtf8(value.bytes));
        i = digits - 1;
    }
    return text;
}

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

int PgBatch::Add(PreparedStatement& statement)
{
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
    for (Entry& entry : m_runs)
        entry.answer.reset();
    m_session->Settle();
    PGconn* conn = m_session->conn;
    DbError failure;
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
    m_session->Settle();
    return true;
}

std::unique_ptr<DbCursor> PgConnection::Query(const QString& sql, DbError* error)
{
    QByteArray text;
    if (!Translate(sql, &text, error))
        return nullptr;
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
    if (PQstatus(m_session->conn) != CONNECTION_OK || Transaction() != TransactionState::None
        || !Translate(sql, &text, &error) || !IsSelect(text))
        return nullptr;
    const std::shared_ptr<PgSession> ahead = Ahead();
    if (!ahead)
        return nullptr;
    ahead->Settle();
    bool own = false;
    QByteArray name = PgCursor::Send(*ahead, text, &own, &error);
    if (name.isEmpty()) {
        GiveUpAhead();
        return nullptr;
    }
    return std::make_unique<PgPending>(ahead, std::move(name), own);
}

TransactionState PgConnection::Transaction()
{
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
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return 0;
    return Parse<qint64>(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
}

void IgnoreNotice(void*, const char*) { }

} // namespace

int PgErrorNumber(const char* sqlstate)
{
    int number = 0;
    for (int i = 0; i < 5 && sqlstate[i]; ++i) {
        const char c = sqlstate[i];
        number = number * 36 + (c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0);
    }
    return number != 0 ? number : 1;
}

namespace {

PGconn* ConnectWithSettings(const QString& conninfo, DbError* error)
{
    const QByteArray info = conninfo.toUtf8();
    // A dead server does not hold the program for minutes, unless the string asks for that: neither at the
    // start nor when the network goes away under a statement (TCP keepalives, unacknowledged data given up
    // after 30 s). The encoding is the program's whatever the string says.
    const char* const keywords[] = {"connect_timeout",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    "dbname",
                                    "client_encoding",
                                    "fallback_application_name",
                                    nullptr};
    const char* const values[] = {"10", "30", "10", "3", "30000", info.constData(), "UTF8", "Velmora", nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = ErrorWithState(kCannotConnect, Readable(PQerrorMessage(conn)));
        PQfinish(conn);
        return nullptr;
    }
    // The same rule as the connection file's, for what a service file or the environment added to the string.
    if (const QString host = UnverifiedRemoteHost(SettingsInUse(conn)); !host.isEmpty()) {
        *error = ErrorWithState(kCannotConnect, UnverifiedHostMessage(host));
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    // The program reads every query to its end, through a cursor: its plans are for the whole result, as a
    // query's are, not for a quick first tenth. The list of 100,000 orders is sorted in memory, not on disk,
    // with 32 MB; a server that gives more keeps it.
    const Result set = Wrap(PQexec(conn,
                                   "SET DateStyle = ISO; SET cursor_tuple_fraction = 1; "
                                   "SELECT set_config('work_mem', '32MB', false) "
                                   "WHERE pg_size_bytes(current_setting('work_mem')) < pg_size_bytes('32MB')"));
    if (!Succeeded(set.get())) {
        *error = ErrorOf(set.get(), conn);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

} // namespace

std::unique_ptr<DbConnection> ConnectPostgres(const QString& conninfo, DbError* error)
{
    PGconn* conn = ConnectWithSettings(conninfo, error);
    return conn ? std::make_unique<PgConnection>(conn, conninfo) : nullptr;
}
