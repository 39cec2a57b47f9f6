/*
 * Turns the filter windows' texts into SQL clauses, keys and dates, and passes their remembered
 * values to and from the preferences. Stored values are read leniently, with a fallback and no
 * message, while a date box the user has just typed in reports its error.
 */
#include "common/FilterValues.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/DateText.h"
#include "data/Preferences.h"
#include "data/StoredText.h"

void AddEncodedLike(QStringList& clauses, const char* column, const QString& pattern)
{
    if (!pattern.isEmpty())
        clauses << QStringLiteral("%1 LIKE '%2'").arg(QLatin1String(column), EncodeForDatabase(pattern));
}

void AddDateClause(QStringList& clauses, const char* column, const char* comparison, const QDate& date)
{
    if (!date.isNull())
        clauses << QStringLiteral("%1 %2 #%3#")
                       .arg(QLatin1String(column), QLatin1String(comparison), DatabaseDateForm(date));
}

int StoredFilterKey(const QString& text)
{
    // Spaces around the number are allowed: " 12 " gives 12, while "1.5" or a number beyond the
    // range of int gives 0.
    bool ok = false;
    const int key = text.trimmed().toInt(&ok);
    return ok ? key : 0;
}

QDate StoredFilterDate(const QString& text)
{
    QDate date;
    int errorNumber = 0;
    if (text.isEmpty() || !ConvertDateText(text, &date, &errorNumber))
        return QDate();
    return date;
}

bool ConvertFilterDateBox(const QString& text, QDate* date)
{
    *date = QDate();
    int errorNumber = 0;
    // An empty box returns true with the date cleared above, so callers tell a bad text by the
    // return value, not by a null date.
    if (text.isEmpty() || ConvertDateText(text, date, &errorNumber))
        return true;
    prompter().Message(WrongDateFormatMessage(errorNumber));
    return false;
}

QString DateBoxText(const QDate& date)
{
    return date.isNull() ? QString() : FormatShortDate(date);
}

QString FilterPref(const char* key, const char* defaultValue)
{
    return GetPrefValueFromDatabase(QLatin1String(key), QLatin1String(defaultValue));
}

void SetFilterPref(const char* key, const QString& value)
{
    SetPrefValueInDatabase(QLatin1String(key), value);
}
