#include "data/PgDriver.h"

#include "data/PgSettings.h"

#include <charconv>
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

QString Readable(const char* message)
{
    return QString::fromUtf8(message).simplified();
}

DbError ErrorWithState(const char* sqlstate, const QString& message)
{
    return {PgErrorNumber(sqlstate), QStringLiteral("%1 (SQLSTATE %2)").arg(message, QLatin1String(sqlstate))};
}

DbError ErrorOf(const PGresult* result, PGconn* conn)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return ErrorWithState(kConnectionFailure, Readable(PQerrorMessage(conn)));
    QString message = Readable(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        message += QStringLiteral(". ") + Readable(detail);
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

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Wrap(PGresult* result)
{
    return Result(result, &PQclear);
}

class PgCursor;

// The server connection the Database and its cursors share; it lasts as long as the last of them. One
// statement runs at a time: a cursor whose rows are still arriving reads them all into memory before
// another statement is sent.
struct PgSession
{
    explicit PgSession(PGconn* c)
        : conn(c)
    {
    }
    ~PgSession() { PQfinish(conn); }
    void Settle();
    // The rows an INSERT, UPDATE or DELETE changed, as SQLite counts them: other statements leave it.
    void Count(PGresult* result);

    PGconn* conn;
    PgCursor* streaming = nullptr;
    int changed = 0;
};

class PgCursor final : public DbCursor
{
public:
    PgCursor(std::shared_ptr<PgSession> session, Result first)
        : m_session(std::move(session))
        , m_columns(first.get())
        , m_first(std::move(first))
    {
        for (int i = 0; i < PQnfields(m_columns); ++i)
            m_types.append(PQftype(m_columns, i));
        if (PQresultStatus(m_columns) == PGRES_SINGLE_TUPLE)
            m_session->streaming = this;
        else
            Finish(Wrap(nullptr));
    }
    ~PgCursor() override
    {
        while (m_session->streaming == this)
            Fetch();
    }

    bool Step(DbError* error) override;
    int ColumnCount() const override { return static_cast<int>(m_types.size()); }
    QString ColumnName(int index) const override { return QString::fromUtf8(PQfname(m_columns, index)); }
    Field Value(int index) const override;

    // Reads the rest of the rows from the server, freeing the connection for another statement.
    void Buffer()
    {
        while (m_session->streaming == this)
            m_buffered.push_back(Fetch());
    }

private:
    // The next row's result from the server, or null when the last has come (and the outcome is recorded).
    Result Fetch();
    void Finish(Result last);

    std::shared_ptr<PgSession> m_session;
    // The first result, which holds the column names and types; kept while the cursor lives.
    PGresult* m_columns;
    Result m_first;
    QList<Oid> m_types;
    std::deque<Result> m_buffered;
    Result m_row = Wrap(nullptr);
    bool m_firstTaken = false;
    DbError m_failure;
};

void PgSession::Settle()
{
    if (streaming)
        streaming->Buffer();
}

void PgSession::Count(PGresult* result)
{
    const QByteArray status = PQcmdStatus(result);
    if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE")
        || status.startsWith("MERGE"))
        changed = QByteArray(PQcmdTuples(result)).toInt();
}

Result PgCursor::Fetch()
{
    Result result = Wrap(PQgetResult(m_session->conn));
    if (result && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE)
        return result;
    Finish(std::move(result));
    return Wrap(nullptr);
}

void PgCursor::Finish(Result last)
{
    if (m_session->streaming == this)
        m_session->streaming = nullptr;
    PGresult* outcome = last ? last.get() : m_columns;
    if (PQresultStatus(outcome) == PGRES_FATAL_ERROR || PQresultStatus(outcome) == PGRES_NONFATAL_ERROR)
        m_failure = ErrorOf(outcome, m_session->conn);
    else
        m_session->Count(outcome);
    // The statement ends with a null result; the connection takes no other before it.
    while (Result rest = Wrap(PQgetResult(m_session->conn))) { }
}

bool PgCursor::Step(DbError* error)
{
    if (!m_firstTaken) {
        m_firstTaken = true;
        if (PQresultStatus(m_columns) == PGRES_SINGLE_TUPLE)
            return true;
    } else if (!m_buffered.empty()) {
        m_row = std::move(m_buffered.front());
        m_buffered.pop_front();
    } else {
        m_row = m_session->streaming == this ? Fetch() : Wrap(nullptr);
    }
    // The first row stays in m_first for the names; later rows replace one another.
    if (m_row)
        return true;
    if (m_failure.number != 0)
        *error = std::exchange(m_failure, {});
    return false;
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
    const PGresult* row = m_row ? m_row.get() : m_columns;
    if (PQgetisnull(row, 0, index))
        return {};
    const char* text = PQgetvalue(row, 0, index);
    const int size = PQgetlength(row, 0, index);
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

class PgConnection final : public DbConnection
{
public:
    explicit PgConnection(PGconn* conn)
        : m_session(std::make_shared<PgSession>(conn))
    {
    }

    SqlEngine Engine() const override { return SqlEngine::Postgres; }
    std::unique_ptr<DbCursor> Query(const QString& sql, DbError* error) override;
    bool Execute(const QString& sql, DbError* error) override;
    bool ExecuteScript(const QString& script, DbError* error) override;
    qint64 LastInsertRowId() override;
    int ChangedRows() const override { return m_session->changed; }

private:
    // The statement for the server, or false with *error; the connection is free for it afterwards. The
    // extended protocol (PQexecParams, PQsendQueryParams) takes one statement only.
    bool Translate(const QString& sql, QByteArray* text, DbError* error) const;

    std::shared_ptr<PgSession> m_session;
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
    PGconn* conn = m_session->conn;
    if (!PQsendQueryParams(conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        *error = ErrorOf(nullptr, conn);
        return nullptr;
    }
    PQsetSingleRowMode(conn);
    Result first = Wrap(PQgetResult(conn));
    const ExecStatusType status = PQresultStatus(first.get());
    if (!first || status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
        *error = ErrorOf(first.get(), conn);
        while (Result rest = Wrap(PQgetResult(conn))) { }
        return nullptr;
    }
    return std::make_unique<PgCursor>(m_session, std::move(first));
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
    // PostgreSQL ends a transaction in which a statement failed with a rollback, also when it was told to
    // commit, and calls that a success; SQLite would have committed the statements that succeeded.
    if (IsCommit(text) && QByteArray(PQcmdStatus(result.get())) == "ROLLBACK") {
        *error = ErrorWithState(kTransactionRolledBack,
                                QStringLiteral("The changes were not saved: a statement of the transaction failed, so "
                                               "the server rolled it back"));
        return false;
    }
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

std::unique_ptr<DbConnection> ConnectPostgres(const QString& conninfo, DbError* error)
{
    const QByteArray info = conninfo.toUtf8();
    // A dead server does not hold the program for minutes, unless the string asks for that; the encoding
    // is the program's whatever the string says.
    const char* const keywords[]
        = {"connect_timeout", "dbname", "client_encoding", "fallback_application_name", nullptr};
    const char* const values[] = {"10", info.constData(), "UTF8", "Velmora", nullptr};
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
    const Result set = Wrap(PQexec(conn, "SET DateStyle = ISO"));
    if (!Succeeded(set.get())) {
        *error = ErrorOf(set.get(), conn);
        PQfinish(conn);
        return nullptr;
    }
    return std::make_unique<PgConnection>(conn);
}
