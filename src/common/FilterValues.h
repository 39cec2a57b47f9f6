#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The pieces that the orders filter and the users filter share: their clauses, their stored values and the
// reading of their date boxes.

// A LIKE clause over a column that holds encoded text; nothing for an empty pattern.
void AddEncodedLike(QStringList& clauses, const char* column, const QString& pattern);
// "column >= #dd-mm-yyyy#" and the like; nothing for a null date.
void AddDateClause(QStringList& clauses, const char* column, const char* comparison, const QDate& date);

// A stored key that is no number (a hand-edited database) counts as no key, 0.
int StoredFilterKey(const QString& text);
// A stored date that no longer reads as a date gives no date; the window opens all the same.
QDate StoredFilterDate(const QString& text);
// A date box: empty gives no date; a text that is no date shows "Wrong date format (error N)" and gives false.
bool ConvertFilterDateBox(const QString& text, QDate* date);

// What a date box shows for a filter date: the user's short form, nothing for no date.
QString DateBoxText(const QDate& date);

// The store's value under `key`, its default stored on first read; and the store's update.
QString FilterPref(const char* key, const char* defaultValue = "");
void SetFilterPref(const char* key, const QString& value);
