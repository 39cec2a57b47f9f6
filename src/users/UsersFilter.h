#pragma once

#include <QDate>
#include <QString>

class Grid;
class ListingProgress;

// The committed users filter of the users list, in the order its values are taken over, stored and loaded.
// A null date means no date; an empty text means the criterion is not set.
struct UsersFilter
{
    QString gEmail;
    QString gUserName;
    QString gCountry;
    QDate gFromDate;
    QDate gToDate;
    QString gUserStatus;
    int gUserStatusID = 0;

    bool operator==(const UsersFilter&) const = default;
};

// The condition over users.* columns, clauses joined by " AND "; "" when no value is set.
QString GetUserFilterQuery(const UsersFilter& filter);

// Stores the seven values; the dates as the texts that stand in the date boxes.
void SaveUsersFilterToDatabase(const UsersFilter& filter, const QString& fromDateText, const QString& toDateText);
// Loads the seven values with their defaults; a stored date that is no date gives no date.
UsersFilter RestoreUsersFilterFromDatabase();
// Reads the two date boxes into `filter`: "Wrong date format (error N)" and false when one is no date.
bool ReadUsersFilterDates(UsersFilter& filter, const QString& fromDateText, const QString& toDateText);

// The users list: six columns, the last one hidden with the user's key.
inline constexpr int kUsersGridColumns = 6;
inline constexpr int kUserIDColumn = 6;
inline constexpr int kEmptyUsersRows = 500;

void ClearUsersGrid(Grid& grid);
void PrepareUsersGrid(Grid& grid);
QString UsersCountQuery(const QString& condition);
QString UsersListQuery(const QString& condition);
// Counts, asks before a large selection and fills the grid; false when the user declined. Users whose status
// does not exist are counted but not listed.
bool ListUsers(Grid& grid, const QString& condition, ListingProgress& progress);
