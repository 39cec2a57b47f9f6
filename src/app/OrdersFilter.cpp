#include "app/OrdersFilter.h"

#include "common/FilterValues.h"
#include "common/Globals.h"
#include "data/StoredText.h"

#include <QStringList>

CommittedFilter& gCommittedFilter()
{
    static CommittedFilter filter;
    return filter;
}

QString BuildFilterQuery(const CommittedFilter& filter, bool filterIsActive)
{
    if (!filterIsActive)
        return QString();
    QStringList clauses;
    if (filter.gResellerID != 0)
        clauses << QStringLiteral("orders.resellerID =") + QString::number(filter.gResellerID);
    // Reseller order numbers are stored as typed, unlike the free texts.
    if (!filter.gResellerOrderID.isEmpty())
        clauses << QStringLiteral("orders.resellerOrderID LIKE ") + QuoteForDatabase(filter.gResellerOrderID);
    AddEncodedLike(clauses, "orders.deviceUniqueName", filter.gRegistrationName);
    AddEncodedLike(clauses, "orders.comments", filter.gComments);
    if (!filter.gEmailSent.isEmpty())
        clauses << (filter.gEmailSent.contains(QLatin1String("Yes"), Qt::CaseInsensitive)
                        ? QStringLiteral("orders.emailSent = Yes")
                        : QStringLiteral("orders.emailSent = No"));
    AddDateClause(clauses, "orders.orderDate", ">=", filter.gFromDate);
    AddDateClause(clauses, "orders.orderDate", "<=", filter.gToDate);
    AddEncodedLike(clauses, "orders.status", filter.gStatus);
    AddEncodedLike(clauses, "orders.special1", filter.gField1);
    AddEncodedLike(clauses, "orders.special2", filter.gField2);
    AddEncodedLike(clauses, "orders.special3", filter.gField3);
    AddEncodedLike(clauses, "orders.special4", filter.gField4);
    AddEncodedLike(clauses, "users.email", filter.gEmail);
    AddEncodedLike(clauses, "users.name", filter.gUserName);
    AddEncodedLike(clauses, "users.country", filter.gCountry);
    // The status clause hangs on the name; the key may be 0 when a name was typed without a pick.
    if (!filter.gUserStatus.isEmpty())
        clauses << QStringLiteral("users.UserStatus =") + QString::number(filter.gUserStatusID);
    return clauses.join(QLatin1String(" AND "));
}

void SaveFilterToDatabase(const CommittedFilter& filter, const QString& fromDateText, const QString& toDateText)
{
    SetFilterPref("filter_gResellerName", filter.gResellerName);
    SetFilterPref("filter_gResellerID", QString::number(filter.gResellerID));
    SetFilterPref("filter_gResellerOrderID", filter.gResellerOrderID);
    SetFilterPref("filter_gRegistrationName", filter.gRegistrationName);
    SetFilterPref("filter_gComments", filter.gComments);
    SetFilterPref("filter_gEmailSent", filter.gEmailSent);
    SetFilterPref("filter_gFromDate", fromDateText);
    SetFilterPref("filter_gToDate", toDateText);
    SetFilterPref("filter_gStatus", filter.gStatus);
    SetFilterPref("filter_gField1", filter.gField1);
    SetFilterPref("filter_gField2", filter.gField2);
    SetFilterPref("filter_gField3", filter.gField3);
    SetFilterPref("filter_gField4", filter.gField4);
    SetFilterPref("filter_gEmail", filter.gEmail);
    SetFilterPref("filter_gUserName", filter.gUserName);
    SetFilterPref("filter_gCountry", filter.gCountry);
    SetFilterPref("filter_gUserStatus", filter.gUserStatus);
    SetFilterPref("filter_gUserStatusID", QString::number(filter.gUserStatusID));
}

CommittedFilter RestoreFilterFromDatabase()
{
    CommittedFilter filter;
    filter.gResellerName = FilterPref("filter_gResellerName");
    filter.gResellerID = StoredFilterKey(FilterPref("filter_gResellerID", "0"));
    filter.gResellerOrderID = FilterPref("filter_gResellerOrderID");
    filter.gRegistrationName = FilterPref("filter_gRegistrationName");
    filter.gComments = FilterPref("filter_gComments");
    filter.gEmailSent = FilterPref("filter_gEmailSent");
    filter.gFromDate = StoredFilterDate(FilterPref("filter_gFromDate"));
    filter.gToDate = StoredFilterDate(FilterPref("filter_gToDate"));
    filter.gStatus = FilterPref("filter_gStatus");
    filter.gField1 = FilterPref("filter_gField1");
    filter.gField2 = FilterPref("filter_gField2");
    filter.gField3 = FilterPref("filter_gField3");
    filter.gField4 = FilterPref("filter_gField4");
    filter.gEmail = FilterPref("filter_gEmail");
    filter.gUserName = FilterPref("filter_gUserName");
    filter.gCountry = FilterPref("filter_gCountry");
    filter.gUserStatus = FilterPref("filter_gUserStatus");
    filter.gUserStatusID = StoredFilterKey(FilterPref("filter_gUserStatusID", "0"));
    return filter;
}

bool CommitFilter(CommittedFilter candidate, const QString& fromDateText, const QString& toDateText)
{
    if (!ConvertFilterDateBox(fromDateText, &candidate.gFromDate)
        || !ConvertFilterDateBox(toDateText, &candidate.gToDate))
        return false;
    gCommittedFilter() = candidate;
    SaveFilterToDatabase(candidate, fromDateText, toDateText);
    return true;
}
