/*
 * Turns libpq's results and messages into the program's DbError. ErrorOf picks the source of the
 * message, Readable makes one line of it, and ErrorWithState adds the SQLSTATE and its number.
 * RolledBackCommit is asked after Succeeded, because the COMMIT of a failed transaction is
 * answered with a success status.
 */
#include "data/PgResult.h"

#include "data/PgDriver.h"

#include <cstring>

namespace pg {

QString Readable(const char* message)
{
    QString text;
    for (const QString& line : QString::fromUtf8(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString part = line.simplified();
        if (part.isEmpty())
            continue;
        // A capital starts a new sentence: "connection refused" and "Is the server running?" are
        // joined by a full stop and a space, while a line such as "to server" follows after a
        // space alone.
        if (!text.isEmpty())
            text += part.front().isUpper() && !QStringLiteral(".?!:").contains(text.back()) ? QStringLiteral(". ")
                                                                                            : QStringLiteral(" ");
        text += part;
    }
    return text;
}

// The number is never 0, so callers can use 0 for no failure yet: state 08006 gives 8 * 36^3 + 6 =
// 373254.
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
        // There is no result, or libpq made the error itself. The connection's message is about
        // its last operation, so ErrorOf has to come before the next call on it.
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
    // PQresultStatus reports a fatal error for a null result, so null counts as failed.
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

namespace {

// COMMIT or END, which end a transaction by committing it.
bool IsCommit(const QByteArray& text)
{
    const QByteArray word = text.trimmed().split(' ').value(0).split(';').value(0).toUpper();
    return word == "COMMIT" || word == "END";
}

} // namespace

// The ROLLBACK tag alone does not tell, since a rollback the caller asked for has it as well;
// hence the look at the statement.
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

} // namespace pg
