#pragma once

#include "data/WriteGroup.h"
#include "mail/Smtp.h"

#include <QString>

// The send log: one row of MailLog per message handed to the server or refused, so that afterwards it is
// known who got what. It keeps the time, the run, the recipients, the subject and the outcome; never the
// body or the password.

enum class MailRunKind { Order, General, Test };

// Creates the table in a database made before it (opening the program's database does so too).
void EnsureMailLog();
// The statement that writes a row, prepared once for a run, and the values of its parameters: MailLogAttempt
// records the outcome of a message handed to the server (LastMailFailure after Send), MailLogRow a message that was
// not (passed over, or left when the run stopped). `key` is the order's key or the list row, `recipients`
// the recipient text given to Send.
QString MailLogInsertSql();
QList<SqlValue> MailLogAttempt(
    MailRunKind kind, qint32 key, const QString& recipients, const QString& subject, const MailFailure& outcome);
QList<SqlValue> MailLogRow(MailRunKind kind,
                           qint32 key,
                           const QString& recipients,
                           const QString& subject,
                           qint32 result,
                           const QString& text);

// Tells the user that rows of the send log could not be written in the run's group, when that happened.
void ReportLostLogRows(const WriteGroup& group);

// The log's rows, newest first, with the columns the log window shows.
QString MailLogQuery();
