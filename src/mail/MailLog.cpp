/*
 * Prepares the send log's statements and values without running them: a run hands the INSERT text
 * and a value list to its own WriteGroup. MailLogAttempt reduces an outcome to a result and a text
 * and passes them on to MailLogRow, which builds the list. A run calls EnsureMailLog before it
 * writes.
 */
#include "mail/MailLog.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "mail/MailMessage.h"

#include <QDateTime>

void EnsureMailLog()
{
    AddLaterTables(*gDatabase);
}

void ReportLostLogRows(const WriteGroup& group)
{
    // The runs write log rows with key 0 and order marks with the order's key, so a failure
    // without a key is a lost log row.
    const DbError& failure = group.UnkeyedFailure();
    if (failure.number == 0)
        return;
    prompter().Message(QStringLiteral("The send log cannot be written: %1. The messages were sent all the same; the "
                                      "log lacks them.")
                           .arg(DatabaseErrorText(failure)),
                       Prompter::Buttons::Ok,
                       Prompter::Icon::Warning);
}

QString MailLogInsertSql()
{
    return QStringLiteral("INSERT INTO MailLog (SentAt, RunKind, RunKey, Recipients, Subject, Result, ServerText) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
}

QList<SqlValue> MailLogAttempt(
    MailRunKind kind, qint32 key, const QString& recipients, const QString& subject, const MailFailure& outcome)
{
    // A result of 0 stores the server's reply, another one the failure's text; the debug note,
    // when there is one, goes before either.
    const qint32 result = outcome.number;
    return MailLogRow(kind,
                      key,
                      outcome.recipients.isEmpty() ? recipients : outcome.recipients,
                      subject,
                      result,
                      (outcome.debugWouldGoTo.isEmpty()
                           ? QString()
                           : QStringLiteral("debug: would go to %1; ").arg(outcome.debugWouldGoTo))
                          + (result == 0 ? outcome.serverReply : outcome.text));
}

QList<SqlValue> MailLogRow(
    MailRunKind kind, qint32 key, const QString& recipients, const QString& subject, qint32 result, const QString& text)
{
    // The values stand in the order of ?1 to ?7 in MailLogInsertSql; the two must change together.
    return {CurrentLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            kind == MailRunKind::Order         ? QStringLiteral("order")
                : kind == MailRunKind::General ? QStringLiteral("general")
                                               : QStringLiteral("test"),
            qint64{key},
            recipients,
            subject,
            qint64{result},
            text};
}

QString MailLogQuery()
{
    // SentAt is local time without an offset and repeats an hour when clocks go back, so ID
    // decides the order.
    return QStringLiteral("SELECT SentAt, RunKind, RunKey, Recipients, Subject, Result, ServerText FROM MailLog "
                          "ORDER BY ID DESC");
}
