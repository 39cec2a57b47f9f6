#pragma once

#include <QDate>
#include <QString>

// The committed orders filter: the criteria in force for the orders list and the order e-mails, kept for the
// whole run and stored in the preferences. The members follow the order in which values are taken over,
// stored and loaded. A null date means "no date"; an empty text means the criterion is not set.
struct CommittedFilter
{
    QString gResellerName;
    int gResellerID = 0;
    QString gResellerOrderID;
    QString gRegistrationName;
    QString gComments;
    QString gEmailSent;
    QDate gFromDate;
    QDate gToDate;
    QString gStatus;
    QString gField1;
    QString gField2;
    QString gField3;
    QString gField4;
    QString gEmail;
    QString gUserName;
    QString gCountry;
    QString gUserStatus;
    int gUserStatusID = 0;

    bool operator==(const CommittedFilter&) const = default;
};

CommittedFilter& gCommittedFilter();

// The condition over orders.* and users.* columns, clauses joined by " AND "; "" while the filter is off.
QString BuildFilterQuery(const CommittedFilter& filter, bool filterIsActive);

// Stores the eighteen values; the dates as the texts that stood in the date boxes.
void SaveFilterToDatabase(const CommittedFilter& filter, const QString& fromDateText, const QString& toDateText);
// Loads the eighteen values with their defaults. A stored date that no longer reads as a date gives no date,
// a stored key that is no number gives 0.
CommittedFilter RestoreFilterFromDatabase();

// Commits `candidate` (its dates are taken from the two texts): a date text that is no date shows
// "Wrong date format (error N)" and changes nothing. Otherwise the candidate becomes the committed filter and
// is stored. True on success.
bool CommitFilter(CommittedFilter candidate, const QString& fromDateText, const QString& toDateText);
