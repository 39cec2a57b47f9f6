/*
 * Holds the committed orders filter, turns a filter into SQL conditions and keeps its values as
 * preferences. CommitFilter converts the date texts, replaces the shared filter and saves it.
 * Saving and restoring both walk kFilterPrefs, so they agree on keys and types.
 * RestoreFilterFromDatabase only returns what it read; putting it into gCommittedFilter is left to
 * the caller.
 */
#include "app/OrdersFilter.h"

#include "common/FilterValues.h"
#include "common/Globals.h"
#include "data/StoredText.h"

#include <QStringList>
#include <type_traits>
#include <utility>
#include <variant>

// Returns a reference to the one shared filter, so assigning to the result changes it for all
// callers.
CommittedFilter& gCommittedFilter()
{
    static CommittedFilter filter;
    return filter;
}

// Returns bare conditions without WHERE, and an empty string when the filter is off or yields no
// clause, so the caller must check before adding the keyword. They name columns of both orders and
// users, so the query needs both tables.
QString BuildFilterQuery(const CommittedFilter& filter, bool filterIsActive)
{
    if (!filterIsActive)
        return QString();
    QStringList clauses;
    // A key of 0 means no reseller was picked. The query goes by the key alone; gResellerName is
    // only stored.
    if (filter.gResellerID != 0)
        clauses << QStringLiteral("orders.resellerID =") + QString::number(filter.gResellerID);
    // Reseller order numbers are stored as typed, unlike the free texts.
    if (!filter.gResellerOrderID.isEmpty())
        clauses << QStringLiteral("orders.resellerOrderID LIKE ") + QuoteForDatabase(filter.gResellerOrderID);
    AddEncodedLike(clauses, "orders.deviceUniqueName", filter.gRegistrationName);
    AddEncodedLike(clauses, "orders.comments", filter.gComments);
    // Empty leaves orders of both kinds in; a text containing "yes" in any case asks for sent
    // ones, and other text for unsent ones.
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

namespace {

using FilterMember = std::variant<QString CommittedFilter::*, int CommittedFilter::*, QDate CommittedFilter::*>;

// Every stored value of the filter under its preference key, in the order they are stored. Keys are stored as
// numbers, dates as the date box showed them.
const std::pair<const char*, FilterMember> kFilterPrefs[] = {
    {"filter_gResellerName", &CommittedFilter::gResellerName},
    {"filter_gResellerID", &CommittedFilter::gResellerID},
    {"filter_gResellerOrderID", &CommittedFilter::gResellerOrderID},
    {"filter_gRegistrationName", &CommittedFilter::gRegistrationName},
    {"filter_gComments", &CommittedFilter::gComments},
    {"filter_gEmailSent", &CommittedFilter::gEmailSent},
    {"filter_gFromDate", &CommittedFilter::gFromDate},
    {"filter_gToDate", &CommittedFilter::gToDate},
    {"filter_gStatus", &CommittedFilter::gStatus},
    {"filter_gField1", &CommittedFilter::gField1},
    {"filter_gField2", &CommittedFilter::gField2},
    {"filter_gField3", &CommittedFilter::gField3},
    {"filter_gField4", &CommittedFilter::gField4},
    {"filter_gEmail", &CommittedFilter::gEmail},
    {"filter_gUserName", &CommittedFilter::gUserName},
    {"filter_gCountry", &CommittedFilter::gCountry},
    {"filter_gUserStatus", &CommittedFilter::gUserStatus},
    {"filter_gUserStatusID", &CommittedFilter::gUserStatusID},
};

} // namespace

void SaveFilterToDatabase(const CommittedFilter& filter, const QString& fromDateText, const QString& toDateText)
{
    // A member is saved and restored only if it has a row in kFilterPrefs. The capture key = key
    // is there because a lambda could not capture a structured binding directly before C++20.
    for (const auto& [key, member] : kFilterPrefs)
        std::visit(
            [&, key = key](auto field) {
                using Field = decltype(field);
                // The choice has to be made at compile time, since each branch compiles only for
                // its own member type. The last branch knows two dates: whatever isn't gFromDate
                // is stored with the text of the to date.
                if constexpr (std::is_same_v<Field, QString CommittedFilter::*>)
                    SetFilterPref(key, filter.*field);
                else if constexpr (std::is_same_v<Field, int CommittedFilter::*>)
                    SetFilterPref(key, QString::number(filter.*field));
                else
                    SetFilterPref(key, field == &CommittedFilter::gFromDate ? fromDateText : toDateText);
            },
            member);
}

CommittedFilter RestoreFilterFromDatabase()
{
    CommittedFilter filter;
    for (const auto& [key, member] : kFilterPrefs)
        std::visit(
            [&, key = key](auto field) {
                using Field = decltype(field);
                // A missing key number reads as "0", the value BuildFilterQuery takes as no
                // reseller. Dates are parsed from the stored box text, so they need a conversion
                // of their own.
                if constexpr (std::is_same_v<Field, QString CommittedFilter::*>)
                    filter.*field = FilterPref(key);
                else if constexpr (std::is_same_v<Field, int CommittedFilter::*>)
                    filter.*field = StoredFilterKey(FilterPref(key, "0"));
                else
                    filter.*field = StoredFilterDate(FilterPref(key));
            },
            member);
    return filter;
}

// The candidate is a copy, so when either date text fails to convert, the result is false and both
// the shared filter and the stored preferences stay as they were, even if the first date was
// already converted.
bool CommitFilter(CommittedFilter candidate, const QString& fromDateText, const QString& toDateText)
{
    if (!ConvertFilterDateBox(fromDateText, &candidate.gFromDate)
        || !ConvertFilterDateBox(toDateText, &candidate.gToDate))
        return false;
    gCommittedFilter() = candidate;
    // Saves the texts as typed instead of the converted dates, so the stored values match what the
    // date boxes showed.
    SaveFilterToDatabase(candidate, fromDateText, toDateText);
    return true;
}
