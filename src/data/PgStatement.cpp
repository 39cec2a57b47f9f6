/*
 * Runs a statement prepared on the server with values kept here as text. Binding only stores a
 * value; Run and Key both go through Execute, which checks the values, settles the shared session,
 * sends the run and looks for a failure before it counts changed rows. Expanded works from the
 * same stored values without asking the server.
 */
#include "data/PgStatement.h"

#include "data/AccessDialect.h"
#include "data/StoredText.h"

#include <cmath>

namespace pg {

PgStatement::~PgStatement()
{
    // A failed transaction takes nothing but its rollback: the name is then left to the end of the connection.
    m_session->Settle();
    // Read after Settle, because a command still in progress would show as an active transaction
    // and skip the DEALLOCATE.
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
    // The longest shortest form of a double, such as -1.7976931348623157e+308, takes 24
    // characters, so 32 are enough.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QByteArray(text, end - text);
}

void PgStatement::Set(int parameter, const QByteArray& bytes, Kind kind)
{
    // Parameters count from 1, so ?1 goes to index 0. A bad number is only remembered here, and
    // Pointers reports it at the next run.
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
        // A null pointer is SQL Null to libpq; an empty text has a pointer to its terminating NUL
        // and so stays an empty text.
        pointers->push_back(value.kind == Kind::Null ? nullptr : value.bytes.constData());
    }
    return true;
}

Result PgStatement::Execute(DbError* error)
{
    std::vector<const char*> values;
    // The pointers outlast the temporary Arguments because its byte arrays share their data with
    // m_values; nothing may be bound again before the send.
    if (!Pointers(TakeArguments(), &values, error))
        return Wrap(nullptr);
    // Settled only once the values have passed, so a run that cannot be sent leaves a streaming
    // cursor undisturbed.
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
            // A doubled quote needs no case of its own: 'it''s' is copied as two adjacent pieces,
            // 'it' and 's'.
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
        // For $12 the digits are "12" and the index is 11; a number beyond the bound values is
        // written as NULL.
        const qsizetype index = QStringView(m_sql).sliced(i + 1, digits - i - 1).toLongLong() - 1;
        const Value value = index < qsizetype(m_values.size()) ? m_values[index] : Value();
        if (value.kind == Kind::Null)
            text += QStringLiteral("NULL");
        else if (value.kind == Kind::Number)
            text += QString::fromLatin1(value.bytes);
        else
            text += QuoteForDatabase(QString::fromUtf8(value.bytes));
        // The loop's own increment then moves to the character after the last digit.
        i = digits - 1;
    }
    return text;
}

} // namespace pg
