#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The order e-mails and the general e-mail, and the routines they share. Messages go through the prompter,
// the status panel through the mail host; nothing here shows a widget.

// The text with the first occurrence of `inToken` (case-sensitive, as a whole word: "$RegCode" does not occur in
// "$RegCode2") replaced by `inValue`; unchanged when the token does not occur or the value is empty.
QString ReplaceText(const QString& inText, const QString& inToken, const QString& inValue);
// "$UserName", "$DeviceUniqueName", "$RegCode", "$ResellerName" and "$ResellerOrderID", one after the other.
QString ReplaceOrderTokens(const QString& inText,
                           const QString& inUserName,
                           const QString& inDeviceUniqueName,
                           const QString& inRegCode,
                           const QString& inResellerName,
                           const QString& inResellerOrderID);
// The whole text file, each line followed by CR LF; UTF-16 by its byte-order mark, UTF-8 when valid, Windows-1252
// otherwise; a line ends at CR LF, CR or LF. "" for an empty path; on failure the reason and the path are shown and
// "" returned.
QString ReadTextFile(const QString& inPath);
// A path that begins with a backslash names a file below the program's directory.
QString ResolvePath(const QString& inPath);

// What a run of order e-mails did, for a caller that walks several products.
struct RegistrationEmailTotals
{
    int sent = 0;
    // Orders whose user has no address a message can go to: neither sent nor marked.
    int passedOver = 0;
};

// Sends the product's e-mail to each of its unsent orders under the orders filter, or to the one order
// `inOrderID` (0 for all), marking each order whose message left. 0 when all went well, 1 no such product,
// 2 the product's e-mail is incomplete, 3 its mail account is missing, otherwise the failure's number. The
// messages are handed out in the orders' key order to up to the account's parallel connections at once; after a
// failure none starts, and those in flight finish, each marked when the server took it.
// In debug mode the messages go to the default address and no order is marked. Tokens that would stay as
// typed (unknown ones, or known ones that some selected order leaves empty) are asked about before anything
// is sent; cancelled, the run returns kMailErrorCancelled.
qint32 SendRegistrationEmails(const QString& inProductID,
                              const QString& inProductName,
                              bool inShowSummary,
                              qint32 inOrderID,
                              RegistrationEmailTotals* totals = nullptr);

// "ALL": SendRegistrationEmails for each product of the selector's entries (key, text) in their order,
// skipping the keys -1 and 0, each without its own closing message. The first result other than 0 stops the
// walk with a message; false then. Otherwise the walk's closing message, and true.
bool SendAllRegistrationEmails(const QList<std::pair<int, QString>>& entries);

// The sentences a closing message adds, each after two carriage returns: how many orders were passed over,
// and in debug mode that the messages went to the default address and nothing was marked. "" for none.
QString ClosingNotes(const RegistrationEmailTotals& totals);

// "Send &Test Message": a short message through the account as the mail accounts editor holds it, saved or not
// (`cells` by column name in lower case; `typedPassword` what was typed into its password cell, nullopt for the saved
// account's), to the default e-mail address of the preferences (asked for when that is empty; the address given
// is used in debug mode too), logged in the Mail Log, and the outcome shown: success, or the failed step and the
// server's own text. The failure's number, 0 on success, kMailErrorCancelled when no address was given.
qint32
SendTestMessage(qint32 inAccountID, const QHash<QString, QString>& cells, const std::optional<QString>& typedPassword);

// The list a general e-mail goes to, as the window's grid shows it: rows 1 to RowCount.
class RecipientList
{
public:
    virtual ~RecipientList() = default;
    virtual int RowCount() const = 0;
    virtual QString CellText(int col, int row) const = 0;
    virtual int ActiveCol() const = 0;
    virtual int ActiveRow() const = 0;
    virtual void SetActive(int col, int row) = 0;
};

// The position of a run: Start once, then Step with each row it reaches ("3 of 120").
class MailRunProgress
{
public:
    virtual ~MailRunProgress() = default;
    virtual void Start(int count) = 0;
    virtual void Step(int position, int count) = 0;
};

// Who a general e-mail reached, so that a run after a failure goes on with the rest of the list, whatever rows
// were added, removed or moved since.
struct GeneralOutcome
{
    // The addresses (in lower case) whose message the server accepted; a run skips them.
    QSet<QString> delivered;
    // The rows of the last run left out because their address cannot be a mailbox: "row 3: bob@".
    QStringList skipped;
};

// Sends the subject and body through the account to every row of the list: one message per row when
// "$UserName" occurs in either (replaced by the row's name), otherwise in BCC batches of gNumOfEmailsInBulk
// addresses. 0 when all left, 1 when the account does not exist, otherwise the failure's number. Rows without an
// address are left out; rows whose address cannot be a mailbox are skipped, logged and named at the end; with
// `run`, the addresses it holds as delivered are skipped and those the run reaches are added. A token the run does
// not know is asked about first; cancelled, nothing is sent.
qint32 SendGeneralEmails(int inAccountID,
                         const QString& inSubject,
                         const QString& inBody,
                         const QString& inAttachment,
                         MailRunProgress& progress,
                         RecipientList& list,
                         int inNameCol,
                         int inEmailCol,
                         GeneralOutcome* run = nullptr);
