#pragma once

#include "data/DbDriver.h"

#include <charconv>
#include <libpq-fe.h>
#include <memory>

namespace pg {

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
QString Readable(const char* message);
DbError ErrorWithState(const char* sqlstate, const QString& message);
DbError ErrorOf(const PGresult* result, PGconn* conn);
bool Succeeded(const PGresult* result);
// PostgreSQL ends a transaction in which a statement failed with a rollback, also when it was told to commit,
// and calls that a success; SQLite would have committed the statements that succeeded. True with *error set
// for such a commit.
bool RolledBackCommit(const QByteArray& statement, PGresult* result, DbError* error);

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

inline Result Wrap(PGresult* result)
{
    return Result(result, &PQclear);
}

template <typename T>
T Parse(const char* text, int size)
{
    T value{};
    std::from_chars(text, text + size, value);
    return value;
}

} // namespace pg
