/*
 * Loads a mail account's row and makes its password usable for a login. The steps are ordered:
 * ReadMailAccount fills the struct with the password in its stored form, then ReadAccountPassword
 * replaces that with the readable one, or empties it. The struct carries the state between them,
 * and its id leads back to the row when a sealed password is stored.
 */
#include "mail/MailAccount.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredPassword.h"
#include "data/StoredText.h"

bool ReadMailAccount(qint32 accountID, MailAccount* account)
{
    RecordSet records
        = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM MailAccounts WHERE ID=%1").arg(accountID));
    // Returning before the first assignment leaves the caller's struct as it was, so its defaults
    // survive a missing row.
    if (records.Eof())
        return false;
    const QString none;
    account->id = accountID;
    account->server = GetFieldString(records.Fields(QStringLiteral("SMTPServer")), none);
    account->authentication = GetFieldBool(records.Fields(QStringLiteral("authentication")));
    account->userName = GetFieldString(records.Fields(QStringLiteral("userName")), none);
    account->password = GetFieldString(records.Fields(QStringLiteral("userPassword")), none);
    account->name = GetFieldString(records.Fields(QStringLiteral("name")), none);
    account->address = GetFieldString(records.Fields(QStringLiteral("address")), none);
    account->caFile = GetFieldString(records.Fields(QStringLiteral("CAFile")), none);
    // A value out of range, typed into the table by other means, takes the nearest one allowed.
    account->parallelConnections
        = qBound(kLeastParallelConnections,
                 GetFieldLong(records.Fields(QStringLiteral("ParallelConnections")), kDefaultParallelConnections),
                 kMostParallelConnections);
    records.Close();
    return true;
}

namespace {

// A failure leaves the password readable as it was, to be sealed at the next reading: the run goes on.
void SealReadablePassword(const MailAccount& account, const QString& readable)
{
    const std::optional<QString> sealed = ProtectPassword(readable);
    DbError ignored;
    // Without a sealed form no UPDATE is sent, and one that fails only fills the ignored error, so
    // neither case reaches the caller.
    if (sealed)
        gDatabase->TryExecute(QStringLiteral("UPDATE MailAccounts SET userPassword=%1 WHERE ID=%2")
                                  .arg(QuoteForDatabase(*sealed), QString::number(account.id)),
                              &ignored);
}

} // namespace

bool ReadAccountPassword(MailAccount* account)
{
    // An account that does not log in never has its password unsealed, so a stored one that cannot
    // be read does not stop its mail.
    if (!account->authentication) {
        account->password.clear();
        return true;
    }
    QString error;
    const std::optional<QString> readable = ReadablePassword(account->password, &error);
    account->password.clear();
    if (!readable) {
        prompter().Message(
            QStringLiteral("The password of the mail account \"%1\" cannot be read: %2").arg(account->name, error),
            Prompter::Buttons::Ok,
            Prompter::Icon::Critical);
        return false;
    }
    if (!IsProtectedPassword(account->password) && !readable->isEmpty())
        SealReadablePassword(*account, *readable);
    account->password = *readable;
    return true;
}
