#include "mail/SendEmails.h"

#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/Preferences.h"
#include "data/StoredPassword.h"
#include "data/WriteGroup.h"
#include "mail/MailAccount.h"
#include "mail/MailHost.h"
#include "mail/MailLog.h"
#include "mail/MailMessage.h"
#include "mail/Smtp.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <vector>

namespace {

// Besides being replaced in order texts, this token decides whether a general e-mail goes out as
// one message per row or in BCC batches.
const QString kUserNameToken = QStringLiteral("$UserName");

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9f); its five unused bytes keep their own value.
constexpr char16_t kWindows1252High[32]
    = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
       0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};

QString DecodeFileText(const QByteArray& bytes)
{
    // A file saved as "Unicode" by Windows programs: UTF-16 with its byte-order mark.
    for (const auto encoding : {QStringDecoder::Utf16LE, QStringDecoder::Utf16BE}) {
        QStringDecoder utf16(encoding, QStringDecoder::Flag::Stateless);
        const QByteArray bom = encoding == QStringDecoder::Utf16LE ? QByteArray("\xff\xfe") : QByteArray("\xfe\xff");
        if (bytes.startsWith(bom))
            return utf16(bytes.sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text.startsWith(QChar(0xfeff)) ? text.mid(1) : text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        text[i] = c >= 0x80 && c < 0xa0 ? QChar(kWindows1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

// Qt takes forward slashes on all platforms, whereas outside Windows a backslash is an ordinary
// character of a file name. The work is done on a copy, so callers can still show the path as it
// was entered.
QString LocalPath(const QString& path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The server's own reason (its reply line, or what went wrong on the way) follows on a line of its own.
void ShowSendFailed(const MailFailure& failure)
{
    const QString& reason = failure.text;
    prompter().Message(QStringLiteral("Send emails failed (error %1). Please check your internet connection and "
                                      "email properties and try again")
                           .arg(failure.number)
                       + (reason.isEmpty() ? QString() : QStringLiteral("\r\r") + reason));
}

// Where the token stands in the text as a whole word, from `from` on: "$RegCode" is not in "$RegCode2". -1 when
// it does not.
qsizetype FindToken(const QString& text, const QString& token, qsizetype from = 0)
{
    for (qsizetype at = text.indexOf(token, from, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(token, at + 1, Qt::CaseSensitive)) {
        const qsizetype end = at + token.size();
        if (end == text.size() || !(text[end].isLetterOrNumber() && text[end].unicode() < 0x80))
            return at;
    }
    return -1;
}

// One selected order, read in full before the first message leaves.
struct OrderMail
{
    // ReadOrders fills these members by position. All but the first are strings, so a changed
    // order here without the same change there would compile and put values into the wrong tokens.
    qint32 orderID = 0;
    QString resellerOrderID;
    QString deviceUniqueName;
    QString regCode;
    QString userName;
    QString email;
    QString resellerName;
};

// The "$Word" tokens of the texts, each once, in the order they first appear.
QStringList FindTokens(const QStringList& texts)
{
    // A letter must follow the dollar sign, so a price such as "$25" is no token. The match takes
    // the longest word: "$UserNames" is found as itself, not as "$UserName", and is then reported
    // as not known.
    static const QRegularExpression token(QStringLiteral("\\$[A-Za-z][A-Za-z0-9]*"));
    QStringList found;
    for (const QString& text : texts) {
        for (auto match = token.globalMatch(text); match.hasNext();) {
            const QString word = match.next().captured();
            if (!found.contains(word))
                found << word;
        }
    }
    return found;
}

// Asks before a run whose tokens would stay as typed; true to go on. Nothing is asked without findings.
bool ConfirmTokens(const QString& what, const QStringList& findings)
{
    if (findings.isEmpty())
        return true;
    const QString question = what + QStringLiteral(" has tokens that will stay as typed:\r\r")
        + findings.join(QLatin1Char('\r')) + QStringLiteral("\r\rDo you wish to continue?");
    // The answer is compared with the button's text, so any other answer counts as a cancel.
    return prompter().AskWithButtons(
               question, {QStringLiteral("Continue"), QStringLiteral("Cancel")}, QString::fromLatin1(kProgramTitle))
        == QLatin1String("Continue");
}

// "Not known: $Username, $RegKode" for the tokens outside `known`; "" when there are none.
QString UnknownTokensLine(const QStringList& tokens, const QStringList& known)
{
    // The comparison is case-sensitive, as the replacement in ReplaceText is: "$Username" would
    // not be replaced and is therefore listed here.
    QStringList unknown;
    for (const QString& token : tokens) {
        if (!known.contains(token))
            unknown << token;
    }
    return unknown.isEmpty() ? QString() : QStringLiteral("Not known: ") + unknown.join(QStringLiteral(", "));
}

// Builds one of two selections. The inner joins leave out an order whose user, reseller or product
// record does not exist. For product 7 and the filter "A=1 OR B=2" the condition reads:
// orders.ProductID = 7 AND orders.EmailSent = No AND (A=1 OR B=2).
QString OrdersSql(qint32 productID, qint32 orderID, const QString& filter)
{
    QString sql
        = QStringLiteral("SELECT orders.OrderID, orders.ResellerOrderID, orders.DeviceUniqueName, orders.RegCode, "
                         "users.name AS user, users.email, resellers.name AS reseller "
                         "FROM ((Orders INNER JOIN Users ON Orders.UserID = Users.UserID) "
                         "INNER JOIN Resellers ON Orders.ResellerID = Resellers.ResellerID) "
                         "INNER JOIN Products ON Orders.ProductID = Products.ProductID WHERE ");
    // An order asked for by its key is taken whatever its product, its EmailSent value or the
    // filter, which is how an order already marked can be sent again.
    if (orderID != 0)
        return sql + QStringLiteral("orders.OrderID = ") + QString::number(orderID);
    // The product's key is put in before the filter is appended, so a "%1" inside the filter, as
    // in a LIKE pattern, is not taken for a placeholder.
    sql += QStringLiteral("orders.ProductID = %1 AND orders.EmailSent = No").arg(productID);
    // Bracketed so that an OR inside the filter cannot widen the selection.
    if (!filter.isEmpty())
        sql += QStringLiteral(" AND (") + filter + QLatin1Char(')');
    // In the order they were entered on either engine, so that a run stopped early and run again goes on where
    // the first left off.
    return sql + QStringLiteral(" ORDER BY orders.OrderID");
}

// Reads the whole selection and closes the record set before anything is sent. The run can then
// update the Orders table without an open query on it, and the token check can count over the same
// orders that will be sent.
std::vector<OrderMail> ReadOrders(qint32 productID, qint32 orderID, const QString& filter)
{
    std::vector<OrderMail> orders;
    RecordSet records = gDatabase->OpenRecordset(OrdersSql(productID, orderID, filter));
    for (; !records.Eof(); records.MoveNext()) {
        const QString none;
        // The values must stand in the order of OrderMail's members. `user` and `reseller` are the
        // aliases from OrdersSql, which keep the two `name` columns apart.
        orders.push_back({GetFieldLong(records.Fields(QStringLiteral("OrderID")), 0),
                          GetFieldString(records.Fields(QStringLiteral("ResellerOrderID")), none),
                          GetDecodedFieldString(records.Fields(QStringLiteral("DeviceUniqueName")), none),
                          GetFieldString(records.Fields(QStringLiteral("RegCode")), none),
                          GetDecodedFieldString(records.Fields(QStringLiteral("user")), none),
                          GetDecodedFieldString(records.Fields(QStringLiteral("email")), none),
                          GetFieldString(records.Fields(QStringLiteral("reseller")), none)});
    }
    records.Close();
    return orders;
}

// The positions matter: OrderTokenFindings uses the index in this list to pick an order's value. A
// new token needs an entry here, a value at the same place there, and a replacement in
// ReplaceOrderTokens.
const QStringList kOrderTokens = {QStringLiteral("$UserName"),
                                  QStringLiteral("$DeviceUniqueName"),
                                  QStringLiteral("$RegCode"),
                                  QStringLiteral("$ResellerName"),
                                  QStringLiteral("$ResellerOrderID")};

// Unknown tokens, and for each known one in use the number of orders that leave it empty.
QStringList OrderTokenFindings(const QString& subject, const QString& body, const std::vector<OrderMail>& orders)
{
    // Subject and body are searched together, so a token used in both is reported once.
    const QStringList tokens = FindTokens({subject, body});
    QStringList findings;
    if (const QString unknown = UnknownTokensLine(tokens, kOrderTokens); !unknown.isEmpty())
        findings << unknown;
    for (const QString& token : tokens) {
        // Unknown tokens are skipped here, since the line above already names them.
        const qsizetype index = kOrderTokens.indexOf(token);
        if (index < 0)
            continue;
        // Counts the orders for which the token would stay in the text, because ReplaceText leaves
        // a token alone when its value is empty. With no orders the count is 0 and only unknown
        // tokens can be reported.
        const auto empty = std::count_if(orders.begin(), orders.end(), [index](const OrderMail& order) {
            // Same order as kOrderTokens: "$RegCode" has index 2 there, and the third pointer here
            // is the order's regCode.
            const QString* values[] = {
                &order.userName, &order.deviceUniqueName, &order.regCode, &order.resellerName, &order.resellerOrderID};
            return values[index]->isEmpty();
        });
        // For 3 orders without a code among 40 the line reads "3 of 40 orders have no value for
        // $RegCode".
        if (empty > 0)
            findings << QStringLiteral("%1 of %2 orders have no value for %3")
                            .arg(QString::number(empty), QString::number(orders.size()), token);
    }
    return findings;
}

// An address text every piece of which can be a mailbox.
bool IsSendableAddress(const QString& text)
{
    // The test for an empty list is needed because all_of is true for an empty range. One piece
    // that is no mailbox rejects the whole text, so the order is passed over rather than sent to
    // some of its addresses.
    const QStringList addresses = SplitRecipients(text);
    return !addresses.isEmpty() && std::all_of(addresses.begin(), addresses.end(), IsMailboxAddress);
}

QString ClosingText(const RegistrationEmailTotals& run, qint32 result)
{
    QString text;
    if (run.sent == 1)
        text = QStringLiteral("One email was sent successfully.");
    else if (run.sent > 1)
        text = QString::number(run.sent) + QStringLiteral(" emails where sent successfully.");
    else
        text = QStringLiteral("No emails where sent.");
    // A run can have sent messages and still have failed, so the count stays and this sentence is
    // added to it.
    if (result != 0)
        text += (run.sent > 0 ? QStringLiteral("\r\r") : QStringLiteral("\r"))
            + QStringLiteral("Not all emails where sent due to the problem described before.");
    return text + ClosingNotes(run);
}

// A subject or body with the order's tokens replaced.
QString OrderText(const OrderMail& order, const QString& text)
{
    return ReplaceOrderTokens(
        text, order.userName, order.deviceUniqueName, order.regCode, order.resellerName, order.resellerOrderID);
}

// One order e-mail run: what every message shares, the writes not yet committed, and what it has to tell once no
// message is in flight (a message box meanwhile would keep the sessions waiting on their servers unheard).
struct OrderRun
{
    const MailAccount& account;
    const QString& subject;
    const QString& body;
    const QString& attachment;
    bool debugMode = false;
    WriteGroup writes;
    // The orders whose messages left but whose marks were lost, and the first reason.
    QList<qint32> unmarked;
    DbError markFailure;
    // The first claim that failed on the database, and the first message that failed.
    DbError claimFailure;
    MailFailure sendFailure;
    // The orders whose messages the sessions hold.
    QList<qint32> inFlight;
};

void ShowMarkFailed(const QList<qint32>& orders, const DbError& error)
{
    const QString text = orders.size() == 1
        ? QStringLiteral("The email of order %1 was sent, but the order could not be marked as sent (error %2: %3). "
                         "The run stops here; the other orders that were sent are marked.")
        : QStringLiteral("The emails of orders %1 were sent, but the orders could not be marked as sent (error %2: "
                         "%3). The run stops here; the other orders that were sent are marked.");
    QStringList keys;
    for (const qint32 order : orders)
        keys << QString::number(order);
    prompter().Message(text.arg(keys.join(QStringLiteral(", "))).arg(error.number).arg(error.text),
                       Prompter::Buttons::Ok,
                       Prompter::Icon::Critical);
}

// Keeps the orders whose marks were lost, with the first reason; false when there were any.
bool KeepLost(OrderRun& run, const QList<qint32>& lost, const DbError& error)
{
    if (lost.isEmpty())
        return true;
    if (run.unmarked.isEmpty())
        run.markFailure = error;
    run.unmarked << lost;
    return false;
}

// A write of the run: its statement, the values of its parameters, and the order it marks or 0.
struct RunWrite
{
    QString sql;
    QList<SqlValue> values;
    qint32 order = 0;
};

// Writes in the run's group; false when marks were lost on the way.
bool WriteForRun(OrderRun& run, std::initializer_list<RunWrite> writes)
{
    QList<qint32> failed;
    DbError error;
    for (const RunWrite& write : writes)
        run.writes.Write(write.sql, write.values, write.order, &failed, &error);
    return KeepLost(run, failed, error);
}

// Commits the run's group, the claims of the orders in flight kept; false when marks were lost.
bool CommitMarks(OrderRun& run)
{
    QList<qint32> lost;
    DbError error;
    return run.writes.CommitHoldingClaims(run.inFlight, &lost, &error) || KeepLost(run, lost, error);
}

// While messages wait on their servers (one that stalls), the marks of those that came back are committed as they
// come due, so that a kill meanwhile loses no more than a run that goes on. The claims of the orders in flight stay
// held (PostgreSQL).
void CommitWhileWaiting(OrderRun& run)
{
    if (run.writes.IsDue())
        CommitMarks(run);
}

// Tells what the run kept for the end: the lost marks, a failed claim, the failed message.
void TellWhatWentWrong(const OrderRun& run)
{
    if (!run.unmarked.isEmpty())
        ShowMarkFailed(run.unmarked, run.markFailure);
    if (run.claimFailure.number != 0)
        ReportDatabaseError(run.claimFailure);
    if (run.sendFailure.number == 0)
        return;
    // The panel keeps the failure, whatever the messages in flight beside it showed after it.
    ShowSendOutcome(run.sendFailure);
    ShowSendFailed(run.sendFailure);
}

// The orders a stopped run did not reach, logged in the run's group.
void LogOrdersLeft(OrderRun& run, const std::vector<OrderMail>& orders, std::size_t next)
{
    for (std::size_t i = next; i < orders.size(); ++i)
        WriteForRun(run,
                    {{MailLogInsertSql(),
                      MailLogRow(MailRunKind::Order,
                                 orders[i].orderID,
                                 orders[i].email,
                                 OrderText(orders[i], run.subject),
                                 kMailErrorNotSent,
                                 QStringLiteral("Not sent: the run stopped at the failure before"))}});
}

// Hands the order's message to a free session; its index in the run's orders comes back with the outcome.
void StartOrderMail(OrderRun& run, MailSessions& sessions, const OrderMail& order, std::size_t index)
{
    run.inFlight.append(order.orderID);
    sessions.Start(
        run.account,
        {order.email, QString(), QString(), OrderText(order, run.subject), OrderText(order, run.body), run.attachment},
        qint64(index));
}

// Logs a message the server took or refused and marks its order, in the run's group; 0 when all was done,
// kMailErrorMarkSent when the mark was lost, otherwise the failure's number.
qint32 FinishOrderMail(OrderRun& run, const OrderMail& order, const MailFailure& outcome)
{
    run.inFlight.removeOne(order.orderID);
    ShowSendOutcome(outcome);
    const RunWrite log{
        MailLogInsertSql(),
        MailLogAttempt(MailRunKind::Order, order.orderID, order.email, OrderText(order, run.subject), outcome)};
    // In debug mode the customer received nothing: the order stays unsent.
    if (outcome.number == 0 && !run.debugMode) {
        const QString mark = QStringLiteral("UPDATE Orders set EmailSent = Yes WHERE OrderID = ?1");
        return WriteForRun(run, {log, {mark, {qint64{order.orderID}}, order.orderID}}) ? 0 : kMailErrorMarkSent;
    }
    WriteForRun(run, {log});
    if (outcome.number != 0 && run.sendFailure.number == 0)
        run.sendFailure = outcome;
    return outcome.number;
}

// Whether this run is to send the order. On PostgreSQL another user's run may send the same orders at the same
// time: the order's row is locked in the run's group until the commit that stores its mark, and an order another
// run holds, or has marked since this run read it, is left to that run. A failure sets *result.
bool ClaimOrder(OrderRun& run, const OrderMail& order, bool unsentOnly, qint32* result)
{
    if (gDatabase->Engine() != SqlEngine::Postgres)
        return true;
    const QString claim = unsentOnly
        ? QStringLiteral("SELECT OrderID FROM Orders WHERE OrderID = ?1 AND EmailSent = No FOR UPDATE SKIP LOCKED")
        : QStringLiteral("SELECT OrderID FROM Orders WHERE OrderID = ?1 FOR UPDATE SKIP LOCKED");
    QList<qint32> failed;
    DbError error;
    if (run.writes.Lock(claim, {qint64{order.orderID}}, order.orderID, &failed, &error))
        return true;
    if (!KeepLost(run, failed, error)) {
        *result = kMailErrorMarkSent;
    } else if (error.number != 0) {
        run.claimFailure = error;
        *result = error.number;
    }
    return false;
}

// Logs an order whose user has no address a message can go to; 0, or kMailErrorMarkSent when marks were lost.
qint32 PassOver(OrderRun& run, const OrderMail& order)
{
    // Only a log row is written. The order stays unmarked, so a later run picks it up again once
    // the user's address has been corrected.
    return WriteForRun(run,
                       {{MailLogInsertSql(),
                         MailLogRow(MailRunKind::Order,
                                    order.orderID,
                                    order.email,
                                    OrderText(order, run.subject),
                                    kMailErrorBadAddress,
                                    QStringLiteral("Passed over: the user has no valid email address"))}})
        ? 0
        : kMailErrorMarkSent;
}

} // namespace

QString ReplaceText(const QString& inText, const QString& inToken, const QString& inValue)
{
    const qsizetype at = FindToken(inText, inToken);
    if (at < 0 || inValue.isEmpty())
        return inText;
    // One allocation: the text is long (a template), the value short.
    QString text;
    text.reserve(inText.size() - inToken.size() + inValue.size());
    return text.append(QStringView(inText).left(at))
        .append(inValue)
        .append(QStringView(inText).mid(at + inToken.size()));
}

QString ReplaceOrderTokens(const QString& inText,
                           const QString& inUserName,
                           const QString& inDeviceUniqueName,
                           const QString& inRegCode,
                           const QString& inResellerName,
                           const QString& inResellerOrderID)
{
    // Each step works on the result of the one before. None of the five tokens is the beginning of
    // another, so replacing one cannot cut into another. "$RegCode for $UserName" with the values
    // AB12 and Ann becomes "AB12 for Ann".
    QString text = ReplaceText(inText, kUserNameToken, inUserName);
    text = ReplaceText(text, QStringLiteral("$DeviceUniqueName"), inDeviceUniqueName);
    text = ReplaceText(text, QStringLiteral("$RegCode"), inRegCode);
    text = ReplaceText(text, QStringLiteral("$ResellerName"), inResellerName);
    return ReplaceText(text, QStringLiteral("$ResellerOrderID"), inResellerOrderID);
}

QString ReadTextFile(const QString& inPath)
{
    if (inPath.isEmpty())
        return QString();
    // The converted path is used for opening only; the messages below show the path as it was
    // given.
    QFile file(LocalPath(inPath));
    if (!file.open(QIODevice::ReadOnly)) {
        prompter().Message(file.errorString() + QStringLiteral(" (") + inPath + QLatin1Char(')'));
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it could read and does not report a failure itself, so the file's
    // error state is checked before a partial text can be used as a message.
    if (file.error() != QFileDevice::NoError) {
        prompter().Message(file.errorString() + QStringLiteral(" (") + inPath + QLatin1Char(')'));
        return QString();
    }
    QString text = DecodeFileText(bytes);
    // An empty file must stay empty and not gain a line end, because SendRegistrationEmails
    // recognises a missing template by its empty body.
    if (text.isEmpty())
        return text;
    // CR LF has to be handled first; replacing single CRs before it would turn one line end into
    // two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One final line end is taken off because the return adds one. "a\r\nb\r" becomes "a\nb\n",
    // then "a\nb", and is returned as "a\r\nb\r\n"; a text without a final line end gives the same
    // result.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")) + QStringLiteral("\r\n");
}

QString ResolvePath(const QString& inPath)
{
    // An empty path also comes back unchanged, as it does not begin with a backslash.
    if (!inPath.startsWith(QLatin1Char('\\')))
        return inPath;
    QString directory = gAppPath;
    // The given path brings its own leading backslash, so those at the end of the directory are
    // removed: "C:/App/" and "\mail\a.txt" give "C:/App\mail\a.txt". The mixed separators are
    // evened out by LocalPath when the template is opened.
    while (directory.endsWith(QLatin1Char('/')) || directory.endsWith(QLatin1Char('\\')))
        directory.chop(1);
    return directory + inPath;
}

// Serves both a single run, through ClosingText, and the walk over several products, which passes
// its running totals.
QString ClosingNotes(const RegistrationEmailTotals& totals)
{
    QString notes;
    if (totals.passedOver == 1)
        notes += QStringLiteral("\r\rOne order was passed over because its user has no valid email address; it was "
                                "not marked as sent.");
    else if (totals.passedOver > 1)
        notes += QStringLiteral("\r\r%1 orders were passed over because their users have no valid email address; "
                                "they were not marked as sent.")
                     .arg(totals.passedOver);
    // Without a message sent there is nothing to explain, so the note is left out even in debug
    // mode.
    if (gSystemSettings().gDebugMode == 1 && totals.sent > 0)
        notes += QStringLiteral("\r\rDebug mode is on: the emails went to the default address (%1), and no order "
                                "was marked as sent.")
                     .arg(gSystemSettings().gDefaultEmailAddress);
    return notes;
}

qint32 SendRegistrationEmails(const QString& inProductID,
                              const QString& inProductName,
                              bool inShowSummary,
                              qint32 inOrderID,
                              RegistrationEmailTotals* totals)
{
    // The key is written in its own decimal form: a text that is no key finds no product.
    bool isKey = false;
    const qint32 productID = inProductID.trimmed().toInt(&isKey);
    RecordSet product;
    if (isKey)
        product = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Products WHERE ProductID=%1").arg(productID));
    if (!isKey || product.Eof()) {
        prompter().Message(QStringLiteral("Product '%1' does not have an email account. Please create an account for "
                                          "this product and resend the email")
                               .arg(inProductName));
        return 1;
    }
    QString templatePath = GetDecodedFieldString(product.Fields(QStringLiteral("EmailFileName")), QString());
    QString attachment = GetDecodedFieldString(product.Fields(QStringLiteral("AttachFileName")), QString());
    const QString subject = GetDecodedFieldString(product.Fields(QStringLiteral("Subject")), QString());
    const qint32 accountID = GetFieldLong(product.Fields(QStringLiteral("EmailAccount")), 0);
    product.Close();
    if (!templatePath.isEmpty())
        templatePath = ResolvePath(templatePath);
    if (!attachment.isEmpty())
        attachment = ResolvePath(attachment);

    const QString body = ReadTextFile(templatePath);
    if (body.isEmpty() || templatePath.isEmpty() || subject.isEmpty() || accountID == 0) {
        prompter().Message(QStringLiteral("Information is missing for product '%1'. Please update the product "
                                          "information and send again")
                               .arg(inProductName));
        return 2;
    }
    MailAccount account;
    if (!ReadMailAccount(accountID, &account)) {
        prompter().Message(QStringLiteral("The email account for product '%1' does not exist. Please select another "
                                          "account for this product and resend the email")
                               .arg(inProductName));
        return 3;
    }
    if (!ReadAccountPassword(&account))
        return kMailErrorPassword;

    const std::vector<OrderMail> orders = ReadOrders(productID, inOrderID, mailHost().OrdersFilterCondition());
    if (!ConfirmTokens(QStringLiteral("The email of product '%1'").arg(inProductName),
                       OrderTokenFindings(subject, body, orders)))
        return kMailErrorCancelled;
    EnsureMailLog();
    OrderRun run{account, subject, body, attachment, gSystemSettings().gDebugMode == 1, {}, {}, {}, {}, {}, {}};
    RegistrationEmailTotals counts;
    qint32 result = 0;
    {
        MailSessions sessions(account.parallelConnections);
        std::size_t next = 0;
        for (;;) {
            // In key order, each to whichever session is free.
            while (result == 0 && next < orders.size() && sessions.HasFree()) {
                const OrderMail& order = orders[next++];
                if (!IsSendableAddress(order.email)) {
                    ++counts.passedOver;
                    result = PassOver(run, order);
                } else if (ClaimOrder(run, order, inOrderID == 0, &result)) {
                    StartOrderMail(run, sessions, order, next - 1);
                }
            }
            // After a failure no message starts; those in flight finish, each marked when the server took it.
            if (sessions.InFlight() == 0 && (result != 0 || next == orders.size()))
                break;
            for (const MailSessions::Finished& done : sessions.Wait([&run] { CommitWhileWaiting(run); })) {
                const qint32 outcome = FinishOrderMail(run, orders[std::size_t(done.tag)], done.outcome);
                // A message that left counts, even when its mark could not be stored.
                if (outcome == 0 || outcome == kMailErrorMarkSent)
                    ++counts.sent;
                if (result == 0)
                    result = outcome;
            }
            if (run.writes.IsDue())
                CommitMarks(run);
            if (result == 0 && !run.unmarked.isEmpty())
                result = kMailErrorMarkSent;
        }
        if (result != 0)
            LogOrdersLeft(run, orders, next);
        // Before the sessions' end, whose QUITs may wait on the server.
        if (!CommitMarks(run) && result == 0)
            result = kMailErrorMarkSent;
    }
    TellWhatWentWrong(run);
    ReportLostLogRows(run.writes);
    if (totals) {
        totals->sent += counts.sent;
        totals->passedOver += counts.passedOver;
    }
    if (inShowSummary)
        prompter().Message(ClosingText(counts, result));
    return result;
}

bool SendAllRegistrationEmails(const QList<std::pair<int, QString>>& entries)
{
    RegistrationEmailTotals totals;
    for (const auto& [productID, name] : entries) {
        if (productID == -1 || productID == 0)
            continue;
        // Product, template and account are checked before the orders are read, so an incomplete
        // product stops the walk even if it has no unsent orders. Cancelling the token question
        // stops it too.
        if (SendRegistrationEmails(QString::number(productID), name, false, 0, &totals) != 0) {
            prompter().Message(
                QStringLiteral("Your attempt to send registration emails was not fully completed. Please try again")
                + ClosingNotes(totals));
            return false;
        }
    }
    prompter().Message(QStringLiteral("Sending registration emails was completed successfully") + ClosingNotes(totals));
    return true;
}

qint32 SendGeneralEmails(int inAccountID,
                         const QString& inSubject,
                         const QString& inBody,
                         const QString& inAttachment,
                         MailRunProgress& progress,
                         RecipientList& list,
                         int inNameCol,
                         int inEmailCol,
                         GeneralOutcome* run)
{
    const bool personal = FindToken(inSubject, kUserNameToken) >= 0 || FindToken(inBody, kUserNameToken) >= 0;
    const QString unknown = UnknownTokensLine(FindTokens({inSubject, inBody}), {kUserNameToken});
    if (!ConfirmTokens(QStringLiteral("The email"), unknown.isEmpty() ? QStringList() : QStringList{unknown}))
        return kMailErrorCancelled;
    MailAccount account;
    if (!ReadMailAccount(inAccountID, &account)) {
        prompter().Message(
            QStringLiteral("This email account does not exist. Please select another account and try again"));
        return 1;
    }
    if (!ReadAccountPassword(&account))
        return kMailErrorPassword;

    GeneralOutcome own;
    GeneralOutcome& state = run ? *run : own;
    state.skipped.clear();
    const int activeCol = list.ActiveCol(), activeRow = list.ActiveRow();
    const int count = list.RowCount();
    const int batchSize = personal ? 1 : qMax(1, gSystemSettings().gNumOfEmailsInBulk);
    const auto show = [&](int row) {
        progress.Step(row, count);
        list.SetActive(activeCol, row);
    };
    progress.Start(count);
    EnsureMailLog();
    qint32 result = 0;
    {
        const MailSessionScope session;
        // The log is an aid: a commit that fails loses its rows and does not stop the messages.
        WriteGroup writes;
        QList<qint32> lost;
        DbError ignored;
        const auto log
            = [&](const QList<SqlValue>& values) { writes.Write(MailLogInsertSql(), values, 0, &lost, &ignored); };
        for (int row = 1; row <= count && result == 0;) {
            show(row);
            const int first = row;
            QString subject = inSubject, body = inBody;
            if (personal) {
                const QString name = list.CellText(inNameCol, row);
                subject = ReplaceText(inSubject, kUserNameToken, name);
                body = ReplaceText(inBody, kUserNameToken, name);
            }
            // The rows' addresses: one bare address each; an empty one is left out, one already served by the run
            // this one goes on from is passed, one that cannot be a mailbox is skipped, logged and named.
            QStringList addresses;
            for (const int end = qMin(count, row + batchSize - 1); row <= end; ++row) {
                if (!personal)
                    show(row);
                const QString address = list.CellText(inEmailCol, row).trimmed();
                if (address.isEmpty() || state.delivered.contains(address.toLower()))
                    continue;
                if (IsMailboxAddress(address)) {
                    addresses << address;
                    continue;
                }
                state.skipped << QStringLiteral("row %1: %2").arg(row).arg(CleanHeaderValue(address));
                log(MailLogRow(MailRunKind::General,
                               row,
                               address,
                               subject,
                               kMailErrorBadAddress,
                               QStringLiteral("Passed over: not a valid email address")));
            }
            if (addresses.isEmpty())
                continue;
            const QString recipients = addresses.join(QLatin1Char(';'));
            result = Send(account,
                          {personal ? recipients : QString(),
                           QString(),
                           personal ? QString() : recipients,
                           subject,
                           body,
                           inAttachment});
            log(MailLogAttempt(MailRunKind::General, first, recipients, subject, LastMailFailure()));
            if (result == 0) {
                for (const QString& address : addresses)
                    state.delivered.insert(address.toLower());
            }
            if (result != 0 || writes.IsDue())
                writes.Commit(&lost, &ignored);
            if (result != 0)
                ShowSendFailed(LastMailFailure());
        }
        writes.Commit(&lost, &ignored);
        ReportLostLogRows(writes);
    }
    list.SetActive(activeCol, activeRow);
    if (!state.skipped.isEmpty())
        prompter().Message(QStringLiteral("Not sent to %1 of the list, whose address is not a valid email address:\r\r")
                                   .arg(state.skipped.size() == 1 ? QStringLiteral("one row")
                                                                  : QStringLiteral("%1 rows").arg(state.skipped.size()))
                               + state.skipped.join(QLatin1Char('\r')),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
    return result;
}

qint32
SendTestMessage(qint32 inAccountID, const QHash<QString, QString>& cells, const std::optional<QString>& typedPassword)
{
    MailAccount account;
    account.server = cells.value(QStringLiteral("smtpserver"));
    account.authentication = QStringList{"yes", "true", "on", "1", "-1"}.contains(
        cells.value(QStringLiteral("authentication")).trimmed(), Qt::CaseInsensitive);
    account.userName = cells.value(QStringLiteral("username"));
    account.name = cells.value(QStringLiteral("name"));
    account.address = cells.value(QStringLiteral("address"));
    account.caFile = cells.value(QStringLiteral("cafile"));
    if (typedPassword) {
        account.password = account.authentication ? *typedPassword : QString();
    } else if (MailAccount saved; inAccountID != 0 && ReadMailAccount(inAccountID, &saved)) {
        saved.authentication = account.authentication;
        if (!ReadAccountPassword(&saved))
            return kMailErrorPassword;
        account.password = saved.password;
    }
    QString to = gSystemSettings().gDefaultEmailAddress;
    if (to.isEmpty())
        to = prompter().AskText(QStringLiteral("Send the test message to which address?"), QString());
    if (to.isEmpty())
        return kMailErrorCancelled;
    const QString subject = QStringLiteral("Velmora test message");
    const qint32 result = Send(
        account,
        {to,
         QString(),
         QString(),
         subject,
         QStringLiteral("This message was sent by Velmora to try the mail account \"%1\".\r\n").arg(account.name),
         QString(),
         false});
    EnsureMailLog();
    {
        // The log is an aid: a write that fails does not change what the user is told.
        WriteGroup writes;
        QList<qint32> lost;
        DbError ignored;
        writes.Write(MailLogInsertSql(),
                     MailLogAttempt(MailRunKind::Test, inAccountID, to, subject, LastMailFailure()),
                     0,
                     &lost,
                     &ignored);
        writes.Commit(&lost, &ignored);
    }
    if (result == 0) {
        prompter().Message(QStringLiteral("The test message was sent to %1.").arg(LastMailFailure().recipients));
        return 0;
    }
    const MailFailure failure = LastMailFailure();
    const QString step = failure.step.isEmpty() ? QStringLiteral("before connecting") : failure.step;
    prompter().Message(QStringLiteral("The test message could not be sent (error %1).\r\rFailed step: %2\r%3")
                           .arg(QString::number(result), step, failure.text),
                       Prompter::Buttons::Ok,
                       Prompter::Icon::Warning);
    return result;
}
