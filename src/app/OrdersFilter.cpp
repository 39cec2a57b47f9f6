#include "app/OrdersFilter.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/Preferences.h"
#include "data/StoredText.h"

#include <QStringList>

namespace {

// A LIKE clause over a column that holds encoded text.
void AddEncodedLike(QStringList& clauses, const char* column, const QString& pattern)
{
    if (!pattern.isEmpty())
        clauses << QStringLiteral("%1 LIKE '%2'").arg(QLatin1String(column), EncodeForDatabase(pattern));
}

void AddDateClause(QStringList& clauses, const char* comparison, const QDate& date)
{
    if (!date.isNull())
        clauses << QStringLiteral("orders.orderDate %1 #%2#").arg(QLatin1String(comparison), DatabaseDateForm(date));
}

// A stored key is our own decimal text; anything else (a hand-edited database) counts as no key.
int StoredKey(const QString& text)
{
    bool ok = false;
    const int key = text.trimmed().toInt(&ok);
    return ok ? key : 0;
}

QDate StoredDate(const QString& text)
{
    QDate date;
    int errorNumber = 0;
    if (text.isEmpty() || !ConvertDateText(text, &date, &errorNumber))
        return QDate();
    return date;
}

bool ConvertDateBox(const QString& text, QDate* date)
{
    *date = QDate();
    int errorNumber = 0;
    if (text.isEmpty() || ConvertDateText(text, date, &errorNumber))
        return true;
    prompter().Message(WrongDateFormatMessage(errorNumber));
    return false;
}

QString Get(const char* key, const char* defaultValue = "")
{
    return GetPrefValueFromDatabase(QLatin1String(key), QLatin1String(defaultValue));
}

void Set(const char* key, const QString& value)
{
    SetPrefValueInDatabase(QLatin1String(key), value);
}

} // namespace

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
    AddDateClause(clauses, ">=", filter.gFromDate);
    AddDateClause(clauses, "<=", filter.gToDate);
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
    Set("filter_gResellerName", filter.gResellerName);
    Set("filter_gResellerID", QString::number(filter.gResellerID));
    Set("filter_gResellerOrderID", filter.gResellerOrderID);
    Set("filter_gRegistrationName", filter.gRegistrationName);
    Set("filter_gComments", filter.gComments);
    Set("filter_gEmailSent", filter.gEmailSent);
    Set("filter_gFromDate", fromDateText);
    Set("filter_gToDate", toDateText);
    Set("filter_gStatus", filter.gStatus);
    Set("filter_gField1", filter.gField1);
    Set("filter_gField2", filter.gField2);
    Set("filter_gField3", filter.gField3);
    Set("filter_gField4", filter.gField4);
    Set("filter_gEmail", filter.gEmail);
    Set("filter_gUserName", filter.gUserName);
    Set("filter_gCountry", filter.gCountry);
    Set("filter_gUserStatus", filter.gUserStatus);
    Set("filter_gUserStatusID", QString::number(filter.gUserStatusID));
}

CommittedFilter RestoreFilterFromDatabase()
{
    CommittedFilter filter;
    filter.gResellerName = Get("filter_gResellerName");
    filter.gResellerID = StoredKey(Get("filter_gResellerID", "0"));
    filter.gResellerOrderID = Get("filter_gResellerOrderID");
    filter.gRegistrationName = Get("filter_gRegistrationName");
    filter.gComments = Get("filter_gComments");
    filter.gEmailSent = Get("filter_gEmailSent");
    filter.gFromDate = StoredDate(Get("filter_gFromDate"));
    filter.gToDate = StoredDate(Get("filter_gToDate"));
    filter.gStatus = Get("filter_gStatus");
    filter.gField1 = Get("filter_gField1");
    filter.gField2 = Get("filter_gField2");
    filter.gField3 = Get("filter_gField3");
    filter.gField4 = Get("filter_gField4");
    filter.gEmail = Get("filter_gEmail");
    filter.gUserName = Get("filter_gUserName");
    filter.gCountry = Get("filter_gCountry");
    filter.gUserStatus = Get("filter_gUserStatus");
    filter.gUserStatusID = StoredKey(Get("filter_gUserStatusID", "0"));
    return filter;
}

bool CommitFilter(CommittedFilter candidate, const QString& fromDateText, const QString& toDateText)
{
    if (!ConvertDateBox(fromDateText, &candidate.gFromDate) || !ConvertDateBox(toDateText, &candidate.gToDate))
        return false;
    gCommittedFilter() = candidate;
    SaveFilterToDatabase(candidate, fromDateText, toDateText);
    return true;
}
