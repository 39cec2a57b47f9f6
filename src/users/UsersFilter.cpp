/*
 * Turns the users filter into an SQL condition, keeps it in the preferences, and lists the
 * matching users in a grid. GetUserFilterQuery builds a bare condition without WHERE, and the
 * count and list queries each place it in their own statement. ListUsers runs both: the count
 * decides whether to go on and sizes the grid, the list fills it. The user's key travels in a last
 * column without a caption, hidden by PrepareUsersGrid.
 */
#include "users/UsersFilter.h"

#include "common/FilterValues.h"
#include "common/Globals.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/ListingProgress.h"
#include "data/Database.h"
#include "data/FieldReaders.h"

#include <QStringList>
#include <array>

namespace {

struct UsersColumn
{
    const char* caption;
    double width;
};

// One entry fewer than the grid has columns, because the hidden key column needs neither caption
// nor width.
const std::array<UsersColumn, kUsersGridColumns - 1> kCaptions
    = {{{"Name", 20}, {"Email", 20}, {"Country", 10}, {"User Status", 12}, {"Reg Date", 10}}};

// An empty condition must give no WHERE at all, as the keyword alone is a syntax error.
QString Where(const QString& condition)
{
    return condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
}

} // namespace

// Joins the clauses with AND; with no clauses the result is empty, which the queries below take as
// all users.
QString GetUserFilterQuery(const UsersFilter& filter)
{
    QStringList clauses;
    AddEncodedLike(clauses, "users.email", filter.gEmail);
    AddEncodedLike(clauses, "users.name", filter.gUserName);
    AddEncodedLike(clauses, "users.country", filter.gCountry);
    // The status text decides whether the clause is added, but its key is what is compared, so the
    // two must be set together. A key of 3 beside an empty text filters nothing.
    if (!filter.gUserStatus.isEmpty())
        clauses << QStringLiteral("users.UserStatus =") + QString::number(filter.gUserStatusID);
    AddDateClause(clauses, "users.userRegistrationDate", ">=", filter.gFromDate);
    AddDateClause(clauses, "users.userRegistrationDate", "<=", filter.gToDate);
    return clauses.join(QLatin1String(" AND "));
}

// The dates are stored as the texts of their boxes, passed in separately, not from the dates in
// the filter. The names here must match those in RestoreUsersFilterFromDatabase.
void SaveUsersFilterToDatabase(const UsersFilter& filter, const QString& fromDateText, const QString& toDateText)
{
    SetFilterPref("user_gEmail", filter.gEmail);
    SetFilterPref("user_gUserName", filter.gUserName);
    SetFilterPref("user_gCountry", filter.gCountry);
    SetFilterPref("user_gFromDate", fromDateText);
    SetFilterPref("user_gToDate", toDateText);
    SetFilterPref("user_gUserStatus", filter.gUserStatus);
    SetFilterPref("user_gUserStatusID", QString::number(filter.gUserStatusID));
}

UsersFilter RestoreUsersFilterFromDatabase()
{
    UsersFilter filter;
    filter.gEmail = FilterPref("user_gEmail");
    filter.gUserName = FilterPref("user_gUserName");
    filter.gCountry = FilterPref("user_gCountry");
    filter.gFromDate = StoredFilterDate(FilterPref("user_gFromDate"));
    filter.gToDate = StoredFilterDate(FilterPref("user_gToDate"));
    filter.gUserStatus = FilterPref("user_gUserStatus");
    // The status key falls back to the text "0", where the other preferences are read without a
    // default of their own.
    filter.gUserStatusID = StoredFilterKey(FilterPref("user_gUserStatusID", "0"));
    return filter;
}

// Both boxes are converted into local dates before either is assigned, so a bad second date leaves
// the filter exactly as it was.
bool ReadUsersFilterDates(UsersFilter& filter, const QString& fromDateText, const QString& toDateText)
{
    QDate from, to;
    if (!ConvertFilterDateBox(fromDateText, &from) || !ConvertFilterDateBox(toDateText, &to))
        return false;
    filter.gFromDate = from;
    filter.gToDate = to;
    return true;
}

void ClearUsersGrid(Grid& grid)
{
    // Clears over the old row count, so it has to come before the count is reset below.
    grid.ClearBlock(1, 1, kUsersGridColumns, grid.MaxRows());
    grid.SetMaxCols(kUsersGridColumns);
    grid.SetMaxRows(kEmptyUsersRows);
}

void PrepareUsersGrid(Grid& grid)
{
    grid.SetRedraw(false);
    ClearUsersGrid(grid);
    grid.SetColWidth(0, 5);
    for (int col = 1; col < kUsersGridColumns; ++col) {
        grid.SetCellText(col, 0, QLatin1String(kCaptions[col - 1].caption));
        grid.SetColWidth(col, kCaptions[col - 1].width);
    }
    grid.SetColHidden(kUserIDColumn, true);
    SetRowCellSetting(grid, 0, 0);
    grid.SetRedraw(true);
}

// Counts in Users alone, without the join to UserStatuses that the list makes.
QString UsersCountQuery(const QString& condition)
{
    return QStringLiteral("SELECT Count(*) as numOfRecs FROM Users") + Where(condition);
}

// The condition goes in without brackets and is followed by AND, so an OR at its top level would
// need brackets of its own. The join drops users whose status has no row in UserStatuses.
QString UsersListQuery(const QString& condition)
{
    return QStringLiteral("SELECT users.userID, users.name as userName, users.email, users.country, "
                          "users.userRegistrationDate, users.UserStatus, userStatuses.name as statusName FROM Users, "
                          "UserStatuses WHERE ")
        + (condition.isEmpty() ? QString() : condition + QStringLiteral(" AND "))
        + QStringLiteral("users.userStatus = userStatuses.statusID ORDER BY users.userID");
}

// Gives false when the listing is called off, with the grid still untouched. With a count of 0 the
// old rows stay, so the caller clears the grid beforehand.
bool ListUsers(Grid& grid, const QString& condition, ListingProgress& progress)
{
    // As the orders' list: the server sorts the users while it counts them.
    PendingRecordset listed = gDatabase->StartRecordset(UsersListQuery(condition));
    const int count = GetFieldLong(gDatabase->OpenRecordset(UsersCountQuery(condition)).Fields(0), 0);
    // A true answer means stop.
    if (ConfirmLargeSelection(count))
        return false;
    if (count > 0) {
        RecordSet rs = listed.Open();
        // The positions follow the grid's order, not that of the SELECT: the key comes first there
        // and last here.
        const int fields[kUsersGridColumns] = {rs.FieldIndex(QStringLiteral("userName")),
                                               rs.FieldIndex(QStringLiteral("email")),
                                               rs.FieldIndex(QStringLiteral("country")),
                                               rs.FieldIndex(QStringLiteral("statusName")),
                                               rs.FieldIndex(QStringLiteral("userRegistrationDate")),
                                               rs.FieldIndex(QStringLiteral("userID"))};
        progress.Start(count);
        grid.SetRedraw(false);
        grid.SetMaxRows(count);
        std::array<QString, kUsersGridColumns> cells;
        // Stops at the count or at the end of the records, whichever comes first, since two
        // separate statements need not agree on the number of rows.
        for (int row = 1; row <= count && !rs.Eof(); ++row, rs.MoveNext()) {
            // The name, email, country and status texts are decoded; the date and the key below
            // are taken as stored. All six cells are overwritten per row, so the array can be
            // reused.
            for (int col = 0; col < 4; ++col)
                cells[col] = GetDecodedFieldString(rs.Fields(fields[col]), QString());
            cells[4] = GetFieldString(rs.Fields(fields[4]), QString());
            cells[5] = GetFieldString(rs.Fields(fields[5]), QString());
            grid.SetRowTexts(row, cells);
            progress.Step(row, count);
        }
        grid.SetRedraw(true);
        rs.Close();
    }
    grid.FitColumnsToContent();
    // Also reached with a count of 0, when Start was not called, so a ListingProgress must accept
    // Finish on its own.
    progress.Finish(count);
    return true;
}
