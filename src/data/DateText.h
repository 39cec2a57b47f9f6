#pragma once

#include <QDate>
#include <QString>

// The user's short date form, with a four-digit year so that a date read back is the date written.
QString ShortDateFormat();
QString FormatShortDate(const QDate& date);

// The one date conversion of the program: a text in the user's regional date order (short form, with a
// two- or four-digit year, or ISO yyyy-mm-dd), with or without a time of day. False when it is no date or
// its year lies outside 100 to 9999.
bool ParseDateText(const QString& text, QDate* date);

// A date in the database form dd-mm-yyyy, as it stands between number signs in a statement.
QString DatabaseDateForm(const QDate& date);
