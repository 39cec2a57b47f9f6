#pragma once

#include "data/RowVersion.h"
#include "data/SharedLocks.h"

#include <QString>

// One user as the user editor holds it: the texts as typed, the registration date as its box's text and the
// key of the user status.
struct UserFields
{
    QString Name;
    QString Email;
    QString Address1;
    QString Address2;
    QString City;
    QString State;
    QString ZIP;
    QString Country;
    QString Phone;
    QString CellularPhone;
    QString BusinessPhone;
    QString Fax;
    QString UserRegistrationDate;
    int UserStatus = 0;

    bool operator==(const UserFields&) const = default;
};

// The user's row read back as the editor shows it, and its version; false (and empty fields) when no row has the
// key.
bool LoadUserFields(int userID, UserFields* fields, RowVersion* version);

// The statements that write a user: texts encoded, the date in the database form (today when an insert has
// none; an update without one keeps the stored date).
QString UpdateUserSql(const UserFields& fields, int userID);
QString InsertUserSql(const UserFields& fields);

enum class NewUserWrite { Inserted, Duplicate, Failed };
// Inserts the user unless another has the address (as GetUserIDByEmail compares them); *userID and *version
// become the new row's. On PostgreSQL the check and the insert are one transaction under NewUserAddressLockSql.
NewUserWrite InsertNewUser(Database& db, const UserFields& fields, int* userID, RowVersion* version, DbError* error);

// Checks and writes the user (an insert when *userID is 0, which then becomes the new key), keeping *version
// as the row it wrote. Every refusal and failure shows its message and gives false with nothing written: missing
// name or address, an address that fails the test, a date that is no date, an address another user has (new
// users only), a row that no longer exists or that another user changed since *version, a failing statement.
bool SaveUserFields(const UserFields& fields, int* userID, RowVersion* version);

// Deletes the user's orders and the user together; a failure shows the engine's error and deletes nothing.
bool DeleteUserWithOrders(int userID);
