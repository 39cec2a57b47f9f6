#pragma once

#include "mail/MailAccount.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One message over SMTP, on libcurl: the order e-mails and the general e-mails all leave through Send.

// What Send reports when it fails, besides a server's own reply code (400 to 599), which it returns as it
// came. A failure of libcurl itself is kMailErrorTransport plus libcurl's code.
enum MailError : qint32 {
    kMailErrorBadAddress = 901, // an address that cannot be a mailbox
    kMailErrorNoRecipient = 902, // recipients were given, but none is left to send to
    kMailErrorAttachment = 903, // the attachment cannot be read
    kMailErrorBadServer = 904, // the server text names no SMTP server
    kMailErrorTlsRequired = 905, // a login over a connection the server would not secure
    kMailErrorPassword = 906, // the account's stored password cannot be turned back into readable form
    kMailErrorMarkSent = 907, // a message left but its order could not be marked as sent
    kMailErrorCancelled = 908, // the user stopped the run before anything was sent
    kMailErrorNotSent = 909, // in the send log: an order the run did not reach after a failure
    kMailErrorTransport = 1000,
};

// The transport's limits; tests shorten the time-outs and trust their own CA.
struct MailTransportSettings
{
    int connectTimeoutSeconds = 30;
    // A server that sends no reply, or takes no data, for this long fails the message.
    int responseTimeoutSeconds = 60;
    // CA certificates to verify servers with; "" for the system's.
    QString caFile;
    // A login may go in plain text to a server on the loopback address only.
    bool plainLoginToLoopback = true;
    // Names given an address without asking the resolver ("HOST:PORT:ADDRESS"), so that tests can name the
    // loopback address as another computer would be named.
    QStringList resolve;
};
MailTransportSettings& gMailTransport();

// One message as Send takes it. Each recipient text holds addresses separated by semicolons, "" for none; the
// subject and body have their tokens replaced; the attachment is the path of one file, "" for none.
struct OutgoingMail
{
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;
    QString attachment;
    // In debug mode the recipients are replaced by gDefaultEmailAddress; a message addressed on purpose (the test
    // message) keeps its own.
    bool debugRouting = true;
};

// Sends one message through the account (its server, login, and its name and address as the sender); 0 when it
// was handed over, or when To, CC and BCC are all empty. Otherwise the error's number, with "Email status: Error
// (N) description" in the status panel. In debug mode every recipient field that is not empty goes to
// gDefaultEmailAddress instead. The account's readable password goes to the server only.
qint32 Send(const MailAccount& account, const OutgoingMail& mail);

// The last failure of Send: its number, the step that failed ("connect", "TLS", "login", "sender",
// "recipient", "data", or "" before any connection) and the description; number 0 after a success.
struct MailFailure
{
    qint32 number = 0;
    QString step;
    QString text;
    // The server's last reply, after a success too ("" when it never answered).
    QString serverReply;
    // Where the message went: the envelope recipients joined by semicolons.
    QString recipients;
    // In debug mode, who would have received it: the addresses the default address stood in for.
    QString debugWouldGoTo;
};
MailFailure LastMailFailure();

// Shows a message's outcome in the status panel as Send does: idle, or the failure's number and text.
void ShowSendOutcome(const MailFailure& outcome);

// Up to `count` SMTP sessions open at once to an account's server, so that a run's messages wait on the network's
// round trips side by side: each session's transfers run on a thread of its own, and everything else (the outcome,
// the panel, the run's writes) on the caller's. Each session keeps its connection for the next
// message; a connection the server dropped, timed out or closed with 421 before a message's data went out is
// opened once more for that message. Every session has its own silence watch, TLS and login, as Send has.
class MailSessions
{
public:
    explicit MailSessions(int count);
    // Closes the connections without waiting on the servers.
    ~MailSessions();
    MailSessions(const MailSessions&) = delete;
    MailSessions& operator=(const MailSessions&) = delete;

    // A session can take a message, and no outcome is waiting to be handed back.
    bool HasFree() const;
    // Messages started whose outcome Wait has not handed back yet.
    int InFlight() const;
    // Starts the message on a free session; `tag` comes back with its outcome. A message that fails before
    // connecting (an address, the attachment, the server text) has its outcome at once.
    void Start(const MailAccount& account, const OutgoingMail& mail, qint64 tag);
    struct Finished
    {
        qint64 tag = 0;
        MailFailure outcome;
    };
    // Runs the sessions until at least one message is done (nothing when none is in flight), calling
    // `whileWaiting` again and again meanwhile, so that a run can commit what has come due; it must not send mail.
    std::vector<Finished> Wait(const std::function<void()>& whileWaiting = {});

    struct Session;
    struct State;

private:
    void Begin(Session& session, const MailAccount& account);
    void Finish(Session& session, int result);

    std::unique_ptr<State> m_state;
};

// While one exists, the messages that Send hands to the same server share one SMTP session. A run of messages that
// go one after the other opens one around them; the connection closes when it ends.
class MailSessionScope
{
public:
    MailSessionScope();
    ~MailSessionScope();
    MailSessionScope(const MailSessionScope&) = delete;
    MailSessionScope& operator=(const MailSessionScope&) = delete;

private:
    // Null for a scope inside another one, which keeps the outer session.
    MailSessions* m_sessions;
};
