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
const std::pair<const char*, Text> kTrailingTexts[] = {{"State", &UserFields::State}, {"ZIP", &UserFields::ZIP}};

QString Encoded(const QString& text)
{
    return QLatin1Char('\'') + EncodeForDatabase(text) + QLatin1Char('\'');
}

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
    values.append({QStringLiteral("UserStatus"), QString::number(fields.UserStatus)});
    for (const auto& [column, text] : kTrailingTexts)
        values.append({QLatin1String(column), Encoded(fields.*text)});
    return values;
}

void Tell(const char* message)
{
    prompter().Message(QLatin1String(message));
}

} // namespace

bool LoadUserFields(int userID, UserFields* fields)
{
    *fields = UserFields();
    RecordSet rs
        = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Users WHERE UserID=") + QString::number(userID));
    if (rs.Eof())
        return false;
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
    QStringList assignments;
    for (const auto& [column, value] : Assignments(fields, !fields.UserRegistrationDate.isEmpty()))
        assignments << column + QStringLiteral(" = ") + value;
    return QStringLiteral("UPDATE Users SET ") + assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE UserID=")
        + QString::number(userID);
}

QString InsertUserSql(const UserFields& fields)
{
    QStringList columns, values;
    for (const auto& [column, value] : Assignments(fields, true)) {
        columns << column;
        values << value;
    }
    return QStringLiteral(" INSERT INTO Users (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool SaveUserFields(const UserFields& fields, int* userID)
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
    if (*userID != 0) {
        if (!ExecuteSaving(UpdateUserSql(fields, *userID)))
            return false;
        // Deleted elsewhere while this window showed it: nothing was saved, and the user must know.
        if (gDatabase->ChangedRows() == 0) {
            Tell("This user is no longer in the database; the changes were not saved.");
            return false;
        }
        return true;
    }
    if (GetUserIDByEmail(fields.Email) != 0) {
        Tell("A user with the same email already exists in the database");
        return false;
    }
    if (!ExecuteSaving(InsertUserSql(fields)))
        return false;
    *userID = static_cast<int>(gDatabase->LastInsertRowId());
    return true;
}

bool DeleteUserWithOrders(int userID)
{
    const QString key = QString::number(userID);
    DbError error;
    const bool deleted = gDatabase->TryExecute(QStringLiteral("BEGIN"), &error)
        && gDatabase->TryExecute(QStringLiteral("DELETE FROM Orders WHERE UserID=") + key, &error)
        && gDatabase->TryExecute(QStringLiteral("DELETE FROM Users WHERE UserID=") + key, &error)
        && gDatabase->TryExecute(QStringLiteral("COMMIT"), &error);
    if (!deleted) {
        DbError ignored;
        gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
        ReportDatabaseError(error);
    }
    return deleted;
}
