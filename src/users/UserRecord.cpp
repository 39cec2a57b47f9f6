/*
 * Reads, writes and deletes one user's row in the Users table. The two column tables drive both
 * directions: Assignments encodes their fields for the UPDATE and the INSERT, and LoadUserFields
 * decodes the same columns back. SaveUserFields checks the fields first, then updates an existing
 * user against the row version the caller holds, or hands a new one to InsertNewUser, which looks
 * for the address before it inserts. Messages are shown by SaveUserFields and
 * DeleteUserWithOrders; the other functions just return their outcome.
 */
#include "users/UserRecord.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <QStringList>
#include <utility>

namespace {

using Text = QString UserFields::*;

// The texts in the order in which both statements write them; the date and status stand between Fax and
// State.
const std::pair<const char*, Text> kLeadingTexts[] = {{"Address1", &UserFields::Address1},
                                                      {"Address2", &UserFields::Address2},
                                                      {"City", &UserFields::City},
                                                      {"Country", &UserFields::Country},
                                                      {"Email", &UserFields::Email},
                                                      {"Name", &UserFields::Name},
                                                      {"Phone", &UserFields::Phone},
                                                      {"CellularPhone", &UserFields::CellularPhone},
                                                      {"BusinessPhone", &UserFields::BusinessPhone},
                                                      {"Fax", &UserFields::Fax}};
// The column name and the member must stay paired: loading and saving both go through this pair,
// and a text added to UserFields is neither read nor written until it stands in one of the two
// tables.
const std::pair<const char*, Text> kTrailingTexts[] = {{"State", &UserFields::State}, {"ZIP", &UserFields::ZIP}};

// Adds the quotes itself, so callers pass the plain text of the field.
QString Encoded(const QString& text)
{
    return QLatin1Char('\'') + EncodeForDatabase(text) + QLatin1Char('\'');
}

// An insert without a date comes through here with an empty text, so FormatDateForDatabase decides
// what is written for it.
QString DateLiteral(const QString& text)
{
    return QLatin1Char('#') + FormatDateForDatabase(text) + QLatin1Char('#');
}

// Column names and values of the statements, in their order; the date only when `withDate`.
QList<std::pair<QString, QString>> Assignments(const UserFields& fields, bool withDate)
{
    QList<std::pair<QString, QString>> values;
    for (const auto& [column, text] : kLeadingTexts)
        values.append({QLatin1String(column), Encoded(fields.*text)});
    if (withDate)
        values.append({QStringLiteral("UserRegistrationDate"), DateLiteral(fields.UserRegistrationDate)});
    // The status is a numeric key and goes in without quotes, unlike the texts around it.
    values.append({QStringLiteral("UserStatus"), QString::number(fields.UserStatus)});
    for (const auto& [column, text] : kTrailingTexts)
        values.append({QLatin1String(column), Encoded(fields.*text)});
    return values;
}

void Tell(const char* message)
{
    prompter().Message(QLatin1String(message));
}

// The load and the update both name the row through this key, so the version that was read and the
// version that is checked belong to the same row.
RowKey UserRow(int userID)
{
    return {"Users", "UserID", userID};
}

} // namespace

// Both results are reset before the query, so a caller that ignores the return value gets blank
// fields and an empty version, not what they held before.
bool LoadUserFields(int userID, UserFields* fields, RowVersion* version)
{
    *fields = UserFields();
    *version = {};
    RecordSet rs = gDatabase->OpenRecordset(VersionedRowSql(*gDatabase, UserRow(userID)));
    if (rs.Eof())
        return false;
    *version = ReadRowVersion(rs);
    for (const auto& [column, text] : kLeadingTexts)
        fields->*text = GetDecodedFieldString(rs.Fields(QLatin1String(column)), QString());
    for (const auto& [column, text] : kTrailingTexts)
        fields->*text = GetDecodedFieldString(rs.Fields(QLatin1String(column)), QString());
    fields->UserRegistrationDate = GetDecodedFieldString(rs.Fields(QStringLiteral("UserRegistrationDate")), QString());
    fields->UserStatus = GetFieldLong(rs.Fields(QStringLiteral("UserStatus")), 0);
    return true;
}

QString UpdateUserSql(const UserFields& fields, int userID)
{
    // For key 7 the statement runs from "UPDATE Users SET Address1 = " to " WHERE UserID=7", with
    // the assignments separated by commas.
    QStringList assignments;
    for (const auto& [column, value] : Assignments(fields, !fields.UserRegistrationDate.isEmpty()))
        assignments << column + QStringLiteral(" = ") + value;
    return QStringLiteral("UPDATE Users SET ") + assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE UserID=")
        + QString::number(userID);
}

QString InsertUserSql(const UserFields& fields)
{
    // Both lists grow in the same pass, which keeps the n-th value under the n-th column.
    QStringList columns, values;
    for (const auto& [column, value] : Assignments(fields, true)) {
        columns << column;
        values << value;
    }
    return QStringLiteral(" INSERT INTO Users (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// On PostgreSQL the steps are BEGIN, the address lock, the lookup, the insert and COMMIT; on
// another engine just the lookup and the insert run.
NewUserWrite InsertNewUser(Database& db, const UserFields& fields, int* userID, RowVersion* version, DbError* error)
{
    const bool shared = db.Engine() == SqlEngine::Postgres;
    // The rollback reports into an error of its own, so that *error still holds the failure that
    // caused it.
    const auto abandon = [&db, shared](NewUserWrite outcome) {
        DbError ignored;
        if (shared)
            db.TryExecute(QStringLiteral("ROLLBACK"), &ignored);
        return outcome;
    };
    // The lock has to come before the lookup: otherwise two sessions adding the same address could
    // both find nothing and both insert.
    if (shared && !(db.TryExecute(QStringLiteral("BEGIN"), error) && db.TryExecute(NewUserAddressLockSql(), error)))
        return abandon(NewUserWrite::Failed);
    RecordSet found;
    if (!db.TryOpenRecordset(UserIDByEmailSql(fields.Email), &found, error))
        return abandon(NewUserWrite::Failed);
    if (!found.Eof())
        return abandon(NewUserWrite::Duplicate);
    found.Close();
    qint64 key = 0;
    // COMMIT is reached only after a successful insert. The key stays in a local until then, so a
    // failure leaves *userID as it was and a later save is an insert again.
    if (!InsertVersionedRow(db, InsertUserSql(fields), "UserID", &key, version, error)
        || (shared && !db.TryExecute(QStringLiteral("COMMIT"), error)))
        return abandon(NewUserWrite::Failed);
    *userID = static_cast<int>(key);
    return NewUserWrite::Inserted;
}

// The checks run from missing texts to a wrong address to a wrong date and stop at the first that
// fails, so one message appears at a time and the database is not written to.
bool SaveUserFields(const UserFields& fields, int* userID, RowVersion* version)
{
    if (fields.Name.isEmpty() || fields.Email.isEmpty()) {
        Tell("You must specify a user name and email address");
        return false;
    }
    if (!IsValidEmail(fields.Email)) {
        Tell("Please specify a valid email address");
        return false;
    }
    if (!IsValidDate(fields.UserRegistrationDate)) {
        Tell("Wrong date format");
        return false;
    }
    // A key other than 0 means the user exists. *version goes in as the row the caller last saw,
    // and ReportRowWrite turns the outcome into the message and the result.
    if (*userID != 0) {
        DbError error;
        const RowWrite written
            = UpdateUnchangedRow(*gDatabase, UpdateUserSql(fields, *userID), UserRow(*userID), version, &error);
        return ReportRowWrite(written, error, QStringLiteral("user"));
    }
    DbError error;
    // A duplicate is no engine error and gets its own text; only Failed has an error to show.
    switch (InsertNewUser(*gDatabase, fields, userID, version, &error)) {
    case NewUserWrite::Inserted:
        return true;
    case NewUserWrite::Duplicate:
        Tell("A user with the same email already exists in the database");
        break;
    case NewUserWrite::Failed:
        ReportDatabaseError(error);
        break;
    }
    return false;
}

// The orders go first, so that no order refers to a user already gone. The chain stops at the
// first statement that fails, and a failing COMMIT counts as a failure too.
bool DeleteUserWithOrders(int userID)
{
    const QString key = QString::number(userID);
    DbError error;
    const bool deleted = gDatabase->TryExecute(QStringLiteral("BEGIN"), &error)
        && gDatabase->TryExecute(QStringLiteral("DELETE FROM Orders WHERE UserID=") + key, &error)
        && gDatabase->TryExecute(QStringLiteral("DELETE FROM Users WHERE UserID=") + key, &error)
        && gDatabase->TryExecute(QStringLiteral("COMMIT"), &error);
    if (!deleted) {
        // A separate error again: the message must show the statement that failed, not the result
        // of the rollback.
        DbError ignored;
        gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
        ReportDatabaseError(error);
    }
    return deleted;
}
