#include "mail/Smtp.h"

#include "data/Preferences.h"
#include "mail/MailHost.h"
#include "mail/MailMessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <curl/curl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// libcurl's own limit on a reply's wait, a day: the silence watch ends every real stall long before.
constexpr long kBackstopSeconds = 24 * 3600;
// The longest wait between two calls of a run's function while its messages wait on the servers.
constexpr long kWaitStepMs = 100;

MailFailure gLastFailure;
// The sessions of the innermost MailSessionScope; null without one.
MailSessions* gSharedSessions = nullptr;

// How long the server has been silent. A server still reading a large message out of the socket buffers is not
// silent although nothing was written for a while: the clock also restarts when the bytes it has not yet
// acknowledged, or the window it offers, change. A server that stays silent for the limit fails the step, and its
// connection is shut at once, so that nothing waits for the answer to a QUIT either.
class SilenceWatch
{
public:
    explicit SilenceWatch(qint64 limitMs)
        : m_limitMs(limitMs)
    {
        m_quiet.start();
    }
    void Heard() { m_quiet.restart(); }
    bool Silent() const { return m_silent; }
    // False once the server has been silent for the limit; `socket` is the connection the step waits on.
    bool Check(curl_off_t uploaded, curl_socket_t socket)
    {
        if (m_silent)
            return false;
        int unacknowledged = -1;
        quint32 window = 0;
        if (socket != CURL_SOCKET_BAD) {
            ioctl(socket, SIOCOUTQ, &unacknowledged);
            tcp_info info{};
            socklen_t size = sizeof info;
            if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0
                && size >= socklen_t(offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd))
                window = info.tcpi_snd_wnd;
        }
        if (uploaded != m_uploaded || unacknowledged != m_unacknowledged || window != m_window) {
            m_uploaded = uploaded;
            m_unacknowledged = unacknowledged;
            m_window = window;
            m_quiet.restart();
        }
        if (m_quiet.elapsed() < m_limitMs)
            return true;
        m_silent = true;
        if (socket != CURL_SOCKET_BAD)
            shutdown(socket, SHUT_RDWR);
        return false;
    }

private:
    const qint64 m_limitMs;
    QElapsedTimer m_quiet;
    bool m_silent = false;
    curl_off_t m_uploaded = -1;
    int m_unacknowledged = -1;
    quint32 m_window = 0;
};

void ShowState(const QString& state)
{
    mailHost().ShowEmailStatus(QStringLiteral("Email status: ") + state);
}

// What the server said and which command went last, taken from libcurl's protocol trace. Only the verb of
// a command and the address of RCPT are kept: the trace of AUTH carries the login.
struct Trace
{
    QString lastReply;
    int lastCode = 0;
    QByteArray lastVerb;
    QString lastRecipient;
    bool greeted = false;
    bool quitting = false;
    // The server's last EHLO reply offered SMTPUTF8: addresses outside ASCII.
    bool offersUtf8 = false;
    SilenceWatch* watch = nullptr;
    // Where the states go from a session's own thread; null for the panel at once.
    std::function<void(const QString&)> report;
};

void ShowState(const Trace& trace, const QString& state)
{
    if (trace.report)
        trace.report(state);
    else
        ShowState(state);
}

// A line break or tab inside a reply would spoil the one-line status text. Trimming removes those
// at the ends, the loop blanks the rest, and bytes that are not valid UTF-8 become replacement
// characters.
QString PrintableText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes).trimmed();
    for (QChar& c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

void TraceServerReply(Trace& trace, const QByteArray& lines)
{
    // The reply to the QUIT that closes a failed transfer must not hide the reply that failed it.
    if (trace.quitting)
        return;
    for (const QByteArray& line : lines.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("250") && text.mid(4).trimmed().toUpper() == "SMTPUTF8")
            trace.offersUtf8 = true;
    }
    const QByteArray all = lines.trimmed();
    const QByteArray last = all.mid(all.lastIndexOf('\n') + 1).trimmed();
    if (last.size() < 3)
        return;
    trace.lastReply = PrintableText(last);
    trace.lastCode = last.left(3).toInt();
    if (!trace.greeted) {
        trace.greeted = true;
        ShowState(trace, QStringLiteral("Connected"));
    }
}

void TraceCommand(Trace& trace, const QByteArray& line)
{
    static const char* const verbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA"};
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != ':' && line[end] != '\r' && line[end] != '\n')
        ++end;
    const QByteArray verb = line.left(end).toUpper();
    if (verb == "QUIT") {
        trace.quitting = true;
        return;
    }
    for (const char* known : verbs) {
        if (verb != known)
            continue;
        trace.lastVerb = verb;
        if (verb == "STARTTLS") {
            // The extensions offered before the upgrade count no more.
            trace.offersUtf8 = false;
            ShowState(trace, QStringLiteral("Securing the connection"));
        } else if (verb == "AUTH")
            ShowState(trace, QStringLiteral("Authenticating"));
        else if (verb == "MAIL")
            ShowState(trace, QStringLiteral("Sending"));
        else if (verb == "RCPT") {
            const qsizetype open = line.indexOf('<'), close = line.indexOf('>', open);
            trace.lastRecipient
                = open >= 0 && close > open ? PrintableText(line.mid(open + 1, close - open - 1)) : QString();
        }
        return;
    }
}

int OnTrace(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* trace = static_cast<Trace*>(user);
    if (!trace)
        return 0;
    if (trace->watch && type != CURLINFO_TEXT)
        trace->watch->Heard();
    if (type == CURLINFO_HEADER_IN)
        TraceServerReply(*trace, QByteArray(data, qsizetype(size)));
    else if (type == CURLINFO_HEADER_OUT)
        TraceCommand(*trace, QByteArray::fromRawData(data, qsizetype(size)));
    return 0;
}

struct Upload
{
    QByteArray data;
    // Transfer also reads this to decide about a reconnect: at 0 libcurl has taken none of the
    // message.
    qsizetype offset = 0;
};

// Hands libcurl the next slice of the message. With 20000 bytes left and room for 16384, the calls
// return 16384, then 3616, then 0, which means the end of the data.
size_t OnRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t n = qMin(size * count, size_t(upload->data.size() - upload->offset));
    memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

// The server text of an account: "host", "host:port", "smtp://..." or "smtps://...".
struct ServerUrl
{
    QByteArray url;
    bool implicitTls = false;
    bool loopback = false;
};

// This computer: the name localhost or a literal loopback address (127.0.0.0/8, ::1). A name that merely looks like
// one, such as 127.mail.example.test, is another computer.
bool IsLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return ntohl(v4.s_addr) >> 24 == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool ParseServer(const QString& text, ServerUrl* server)
{
    QString written = text.trimmed();
    if (written.isEmpty())
        return false;
    for (const QChar c : written) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    }
    if (!written.contains(QLatin1String("://"))) {
        // A bare IPv6 address: more than one colon and no brackets.
        if (written.count(QLatin1Char(':')) > 1 && !written.startsWith(QLatin1Char('[')))
            written = QLatin1Char('[') + written + QLatin1Char(']');
        written = QStringLiteral("smtp://") + written;
    }
    const QUrl url(written, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.query().isEmpty()
        || !url.fragment().isEmpty() || (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")))
        return false;
    const QString host = url.host().toLower();
    server->implicitTls = scheme == QLatin1String("smtps");
    server->loopback = IsLoopbackHost(host);
    server->url = url.toEncoded();
    return true;
}

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// The local static runs curl_global_init before the first handle is made and the cleanup at
// program exit, once each. The result is null if libcurl cannot create a handle.
CURL* NewHandle()
{
    static CurlGlobal global;
    return curl_easy_init();
}

// What goes into MAIL FROM and RCPT TO, without the angle brackets, which Transfer adds. The
// recipients include those of BCC, which are not put into the MailContent.
struct Envelope
{
    QByteArray from;
    QStringList recipients;
};

MailFailure Fail(qint32 number, const QString& step, const QString& text)
{
    return {number, step, text, QString(), QString(), QString()};
}

QString StepOf(const Trace& trace, CURLcode code)
{
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR || code == CURLE_USE_SSL_FAILED
        || code == CURLE_SSL_CACERT_BADFILE || trace.lastVerb == "STARTTLS")
        return QStringLiteral("TLS");
    if (trace.lastVerb == "AUTH")
        return QStringLiteral("login");
    if (trace.lastVerb == "MAIL")
        return QStringLiteral("sender");
    if (trace.lastVerb == "RCPT")
        return QStringLiteral("recipient");
    if (trace.lastVerb == "DATA")
        return QStringLiteral("data");
    return QStringLiteral("connect");
}

MailFailure
DescribeFailure(CURLcode code, const Trace& trace, const char* curlText, bool loginNeedsTls, const Envelope& envelope)
{
    const QString step = StepOf(trace, code);
    const QString detail = *curlText ? QString::fromUtf8(curlText) : QString::fromUtf8(curl_easy_strerror(code));
    if (trace.lastCode >= 400 && trace.lastCode <= 599) {
        const QString reply = trace.lastReply;
        QString text;
        if (step == QLatin1String("recipient"))
            text = QStringLiteral("The mail server refused the recipient %1: %2").arg(trace.lastRecipient, reply);
        else if (step == QLatin1String("sender"))
            text = QStringLiteral("The mail server refused the sender %1: %2")
                       .arg(QString::fromUtf8(envelope.from), reply);
        else if (step == QLatin1String("login"))
            text = QStringLiteral("The mail server refused the login: %1").arg(reply);
        else if (step == QLatin1String("data"))
            text = QStringLiteral("The mail server refused the message: %1").arg(reply);
        else
            text = QStringLiteral("The mail server refused the connection: %1").arg(reply);
        return Fail(trace.lastCode, step, text);
    }
    const qint32 number = qint32(kMailErrorTransport) + qint32(code);
    if (code == CURLE_USE_SSL_FAILED && loginNeedsTls)
        return Fail(kMailErrorTlsRequired,
                    step,
                    QStringLiteral("The mail server offers no secure connection (STARTTLS), so the login was not "
                                   "sent"));
    // The silence watch measures every step once connected; the connect time-out covers the greeting and the
    // login too, and applies when it runs out first.
    if (code == CURLE_OPERATION_TIMEDOUT && trace.watch->Silent())
        return Fail(number,
                    step,
                    QStringLiteral("The mail server stopped answering (nothing for %1 seconds during the %2 step)")
                        .arg(gMailTransport().responseTimeoutSeconds)
                        .arg(step));
    if (code == CURLE_OPERATION_TIMEDOUT) {
        if (!trace.greeted && trace.lastVerb.isEmpty())
            return Fail(number,
                        step,
                        QStringLiteral("The mail server could not be reached within %1 seconds")
                            .arg(gMailTransport().connectTimeoutSeconds));
        return Fail(number,
                    step,
                    QStringLiteral("The mail server stopped answering (the %2 step was not done within %1 seconds "
                                   "of connecting)")
                        .arg(gMailTransport().connectTimeoutSeconds)
                        .arg(step));
    }
    if (step == QLatin1String("TLS"))
        return Fail(number, step, QStringLiteral("The secure connection to the mail server failed: ") + detail);
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
        return Fail(number, step, QStringLiteral("Could not connect to the mail server: ") + detail);
    return Fail(number,
                step,
                QStringLiteral("The connection to the mail server failed during the %1 step: %2").arg(step, detail));
}

// A login in plain text is refused, unless it goes to this computer (and the settings allow it there).
bool LoginNeedsTls(const ServerUrl& server, const MailAccount& account)
{
    return account.authentication && !server.implicitTls && !(server.loopback && gMailTransport().plainLoginToLoopback);
}

// The options of the connection itself: the server, its TLS and the login, the connect time-out. Returns the list
// of names given addresses, which the caller frees after the transfer.
curl_slist* SetConnectionOptions(CURL* curl, const ServerUrl& server, const MailAccount& account)
{
    const MailTransportSettings& settings = gMailTransport();
    struct curl_slist* resolve = nullptr;
    for (const QString& entry : settings.resolve)
        resolve = curl_slist_append(resolve, entry.toUtf8().constData());
    const QByteArray caFile = QFile::encodeName(account.caFile.isEmpty() ? settings.caFile : account.caFile);
    const QByteArray user = account.userName.toUtf8(), secret = account.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(curl, CURLOPT_URL, server.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(LoginNeedsTls(server, account) ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's bundle unless the account or the settings name another: a null here would drop the bundle
    // altogether. CURLOPT_CAPATH stays the system's.
    curl_easy_setopt(
        curl, CURLOPT_CAINFO, caFile.isEmpty() ? curl_version_info(CURLVERSION_NOW)->cainfo : caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSeconds));
    // libcurl keeps copies of the texts.
    curl_easy_setopt(curl, CURLOPT_USERNAME, account.authentication ? user.constData() : nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, account.authentication ? secret.constData() : nullptr);
    return resolve;
}

// Whether the server takes addresses with letters outside ASCII before the at sign (its EHLO reply offers
// SMTPUTF8, which libcurl then uses), asked on a connection of its own that ends after the login. False when
// that connection fails; the message's own transfer then says why.
bool ServerTakesUtf8(const ServerUrl& server, const MailAccount& account)
{
    CURL* curl = NewHandle();
    Trace trace;
    struct curl_slist* resolve = SetConnectionOptions(curl, server, account);
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(gMailTransport().responseTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &trace);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_cleanup(curl);
    curl_slist_free_all(resolve);
    return code == CURLE_OK && trace.offersUtf8;
}

// A message composed and checked, ready for a session.
struct PreparedMail
{
    ServerUrl server;
    Envelope envelope;
    QByteArray message;
    bool loginNeedsTls = false;
    // In debug mode, the addresses the default address stands in for, joined by semicolons.
    QString wouldGoTo;
};

// Composes the message and checks what can be checked before connecting; a failure has a number.
MailFailure PrepareMail(const MailAccount& account, const OutgoingMail& outgoing, PreparedMail* prepared)
{
    QString fields[3] = {outgoing.to, outgoing.cc, outgoing.bcc};
    const SystemSettings& settings = gSystemSettings();
    QStringList wouldGoTo;
    if (settings.gDebugMode == 1 && outgoing.debugRouting) {
        for (QString& field : fields) {
            wouldGoTo << SplitRecipients(field);
            if (!field.isEmpty())
                field = settings.gDefaultEmailAddress;
        }
    }
    MailContent mail;
    Envelope& envelope = prepared->envelope;
    QStringList* const headerLists[3] = {&mail.to, &mail.cc, nullptr};
    for (int i = 0; i < 3; ++i) {
        for (const QString& address : SplitRecipients(fields[i])) {
            if (!IsMailboxAddress(address))
                return Fail(kMailErrorBadAddress,
                            QString(),
                            QStringLiteral("Not a valid email address: %1").arg(CleanHeaderValue(address)));
            envelope.recipients << address;
            if (headerLists[i])
                *headerLists[i] << address;
        }
    }
    if (envelope.recipients.isEmpty())
        return Fail(kMailErrorNoRecipient, QString(), QStringLiteral("There is no recipient to send the message to"));
    if (!IsMailboxAddress(account.address))
        return Fail(kMailErrorBadAddress,
                    QString(),
                    QStringLiteral("The sender's address is not a valid email address: %1")
                        .arg(CleanHeaderValue(account.address)));
    ServerUrl& server = prepared->server;
    if (!ParseServer(account.server, &server))
        return Fail(kMailErrorBadServer,
                    QString(),
                    QStringLiteral("The mail server \"%1\" is not a server name, host:port or smtp:// address")
                        .arg(CleanHeaderValue(account.server)));
    envelope.from = EnvelopeAddress(account.address);
    // Letters outside ASCII before an at sign go only to a server that says it takes them.
    QStringList foreign;
    for (const QString& address : envelope.recipients + QStringList{account.address}) {
        if (!HasPlainLocalPart(address))
            foreign << CleanHeaderValue(address);
    }
    if (!foreign.isEmpty() && !ServerTakesUtf8(server, account))
        return Fail(kMailErrorBadAddress,
                    QString(),
                    QStringLiteral("The mail server does not take addresses with letters outside ASCII before the @ "
                                   "(it offers no SMTPUTF8): %1")
                        .arg(foreign.join(QStringLiteral(", "))));

    mail.fromName = account.name;
    mail.fromAddress = account.address;
    mail.subject = outgoing.subject;
    mail.body = outgoing.body;
    mail.date = CurrentLocalTime();
    mail.messageId = NewMessageId(account.address);
    if (const QString& attachment = outgoing.attachment; !attachment.isEmpty()) {
        // A backslash separates folders as a slash does.
        QFile file(QString(attachment).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!file.open(QIODevice::ReadOnly))
            return Fail(kMailErrorAttachment,
                        QString(),
                        QStringLiteral("The attachment cannot be read: %1 (%2)").arg(file.errorString(), attachment));
        const QFileInfo info(file);
        mail.attachments << MailAttachment{info.fileName(),
                                           QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name(),
                                           file.readAll()};
    }
    prepared->message = ComposeMessage(mail);
    prepared->loginNeedsTls = LoginNeedsTls(server, account);
    prepared->wouldGoTo = wouldGoTo.join(QLatin1Char(';'));
    return MailFailure();
}

} // namespace

// One SMTP session: its handle, whose connection stays open for the next message, and the message in flight. Its
// transfers run on a thread of its own: libcurl waits for the reply to a message's end without returning, even in
// its multi interface, and so one thread could not keep several sessions waiting on the network side by side.
// Only the transfer runs there; the outcome is taken, shown and written on the caller's thread.
struct MailSessions::Session
{
    CURL* curl = nullptr;
    // The socket of the connection in use, shut from the caller's thread when the sessions end.
    std::atomic<curl_socket_t> socket = CURL_SOCKET_BAD;
    bool busy = false;
    qint64 tag = 0;
    PreparedMail mail;
    Trace trace;
    std::optional<SilenceWatch> watch;
    Upload upload;
    char curlText[CURL_ERROR_SIZE] = {};
    curl_slist* recipients = nullptr;
    curl_slist* resolve = nullptr;
    // Between the threads, under State::mutex: a message handed over, its transfer done with `result`, and the
    // states to show meanwhile.
    bool go = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    QStringList states;
    std::thread worker;
};

struct MailSessions::State
{
    std::vector<std::unique_ptr<Session>> sessions;
    // Outcomes not handed back yet.
    std::vector<Finished> finished;
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
};

namespace {

using Session = MailSessions::Session;
using State = MailSessions::State;

int OnSocketOpened(void* session, curl_socket_t socket, curlsocktype)
{
    static_cast<Session*>(session)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// Forgets a closed socket, whose number the system may give to another connection (the database's).
int OnSocketClosed(void* session, curl_socket_t socket)
{
    auto* owner = static_cast<Session*>(session);
    curl_socket_t open = socket;
    owner->socket.compare_exchange_strong(open, CURL_SOCKET_BAD);
    return close(socket);
}

// libcurl's progress report, made again and again while a transfer waits on the server.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* session = static_cast<Session*>(user);
    return session->watch->Check(uploaded, session->socket) ? 0 : 1;
}

// The message's transfer, on the session's thread. A connection kept from an earlier message that turns out to be
// closed is opened once more, as long as none of the message's data went out.
CURLcode Transfer(Session& session)
{
    CURL* curl = session.curl;
    CURLcode code = curl_easy_perform(curl);
    long newConnections = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
    // A server that went silent is not tried again: that would double the wait the guide gives.
    const Trace& trace = session.trace;
    const bool closedByServer = trace.lastCode == 421
        || ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING)
            && trace.lastCode < 400);
    if (code != CURLE_OK && newConnections == 0 && session.upload.offset == 0 && closedByServer) {
        auto report = std::move(session.trace.report);
        session.trace = Trace();
        session.trace.watch = &*session.watch;
        session.trace.report = std::move(report);
        session.curlText[0] = 0;
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        ShowState(session.trace, QStringLiteral("Reconnecting"));
        code = curl_easy_perform(curl);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && session.watch->Silent())
        code = CURLE_OPERATION_TIMEDOUT;
    return code;
}

// A session's thread: each message handed over is transferred, until the sessions end.
void RunSession(State& state, Session& session)
{
    for (;;) {
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(lock, [&] { return session.go || state.ending; });
            if (state.ending)
                return;
            session.go = false;
        }
        const CURLcode code = Transfer(session);
        {
            const std::lock_guard lock(state.mutex);
            session.result = code;
            session.done = true;
        }
        state.changed.notify_all();
    }
}

} // namespace

MailSessions::MailSessions(int count)
    : m_state(std::make_unique<State>())
{
    // The zone is read once per run: each message's Date and log time take their offset from these rules.
    tzset();
    for (int i = 0; i < qMax(1, count); ++i) {
        auto session = std::make_unique<Session>();
        session->curl = NewHandle();
        curl_easy_setopt(session->curl, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
        curl_easy_setopt(session->curl, CURLOPT_SOCKOPTDATA, session.get());
        curl_easy_setopt(session->curl, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosed);
        curl_easy_setopt(session->curl, CURLOPT_CLOSESOCKETDATA, session.get());
        m_state->sessions.push_back(std::move(session));
    }
    for (const std::unique_ptr<Session>& session : m_state->sessions)
        session->worker = std::thread(RunSession, std::ref(*m_state), std::ref(*session));
}

// The connections end quietly: the QUITs are not traced into the panel, and their answers are not waited for (the
// sockets' reading sides are shut first), so that a server that no longer answers costs nothing here. A transfer
// still running (the run was cut short) has its connection shut.
MailSessions::~MailSessions()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
        for (const std::unique_ptr<Session>& session : m_state->sessions) {
            if (session->busy && !session->done && session->socket != CURL_SOCKET_BAD)
                shutdown(session->socket, SHUT_RDWR);
        }
    }
    m_state->changed.notify_all();
    for (const std::unique_ptr<Session>& session : m_state->sessions) {
        session->worker.join();
        curl_easy_setopt(session->curl, CURLOPT_DEBUGDATA, nullptr);
        if (session->socket != CURL_SOCKET_BAD)
            shutdown(session->socket, SHUT_RD);
        curl_easy_cleanup(session->curl);
        curl_slist_free_all(session->recipients);
        curl_slist_free_all(session->resolve);
    }
}

bool MailSessions::HasFree() const
{
    // An outcome not handed back yet comes first: a message that failed before connecting stops a run at once.
    return m_state->finished.empty()
        && std::any_of(m_state->sessions.begin(), m_state->sessions.end(), [](const auto& s) { return !s->busy; });
}

int MailSessions::InFlight() const
{
    return int(m_state->finished.size())
        + int(std::count_if(m_state->sessions.begin(), m_state->sessions.end(), [](const auto& s) { return s->busy; }));
}

void MailSessions::Start(const MailAccount& account, const OutgoingMail& mail, qint64 tag)
{
    const auto free
        = std::find_if(m_state->sessions.begin(), m_state->sessions.end(), [](const auto& s) { return !s->busy; });
    Q_ASSERT(free != m_state->sessions.end());
    Session& session = **free;
    session.mail = PreparedMail();
    const MailFailure failure = PrepareMail(account, mail, &session.mail);
    if (failure.number != 0) {
        m_state->finished.push_back({tag, failure});
        return;
    }
    session.busy = true;
    session.tag = tag;
    Begin(session, account);
    {
        const std::lock_guard lock(m_state->mutex);
        session.go = true;
    }
    m_state->changed.notify_all();
}

// The message's options, set on the caller's thread while the session's thread waits.
void MailSessions::Begin(Session& session, const MailAccount& account)
{
    CURL* curl = session.curl;
    const PreparedMail& mail = session.mail;
    for (const QString& address : mail.envelope.recipients)
        session.recipients = curl_slist_append(session.recipients, ('<' + EnvelopeAddress(address) + '>').constData());
    const QByteArray from = '<' + mail.envelope.from + '>';
    session.trace = Trace();
    session.trace.report = [state = m_state.get(), owner = &session](const QString& text) {
        {
            const std::lock_guard lock(state->mutex);
            owner->states << text;
        }
        state->changed.notify_all();
    };
    session.upload = Upload{mail.message, 0};
    session.curlText[0] = 0;
    session.resolve = SetConnectionOptions(curl, mail.server, account);
    // The silence watch fails a silent step; libcurl's own reply time-out, which runs from the last write and so
    // would fail a message still draining into a slow server, only stops a transfer that never ends.
    session.watch.emplace(qint64(gMailTransport().responseTimeoutSeconds) * 1000);
    session.trace.watch = &*session.watch;
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kBackstopSeconds));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &session);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, session.recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &session.upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.message.size()));
    // The least: with the 64 KB default, the buffer and SMTP's dot-escaping buffer of twice its size were taken
    // from the system and given back for every message, and their fresh pages faulted in each time.
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session.curlText);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &session.trace);
    ShowState(QStringLiteral("Connecting"));
}

// The message's outcome, taken on the caller's thread once the session's thread is done with it.
void MailSessions::Finish(Session& session, int result)
{
    const auto code = CURLcode(result);
    CURL* curl = session.curl;
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
    curl_slist_free_all(std::exchange(session.recipients, nullptr));
    curl_slist_free_all(std::exchange(session.resolve, nullptr));
    const PreparedMail& mail = session.mail;
    const Trace& trace = session.trace;
    MailFailure outcome = code == CURLE_OK
        ? MailFailure()
        : DescribeFailure(code, trace, session.curlText, mail.loginNeedsTls, mail.envelope);
    outcome.serverReply = trace.lastReply;
    outcome.recipients = mail.envelope.recipients.join(QLatin1Char(';'));
    outcome.debugWouldGoTo = mail.wouldGoTo;
    session.busy = false;
    session.mail = PreparedMail();
    m_state->finished.push_back({session.tag, outcome});
}

std::vector<MailSessions::Finished> MailSessions::Wait(const std::function<void()>& whileWaiting)
{
    for (;;) {
        std::vector<Session*> done;
        QStringList states;
        {
            const std::lock_guard lock(m_state->mutex);
            for (const std::unique_ptr<Session>& session : m_state->sessions) {
                states << std::exchange(session->states, {});
                if (std::exchange(session->done, false))
                    done.push_back(session.get());
            }
        }
        for (const QString& state : states)
            ShowState(state);
        for (Session* session : done)
            Finish(*session, session->result);
        if (!m_state->finished.empty() || InFlight() == 0)
            return std::exchange(m_state->finished, {});
        if (whileWaiting)
            whileWaiting();
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, std::chrono::milliseconds(kWaitStepMs), [this] {
            return std::any_of(m_state->sessions.begin(), m_state->sessions.end(), [](const auto& s) {
                return s->done || !s->states.isEmpty();
            });
        });
    }
}

MailTransportSettings& gMailTransport()
{
    // Transfer reads these settings at its start, so a change takes effect with the next message.
    static MailTransportSettings settings;
    return settings;
}

void ShowSendOutcome(const MailFailure& outcome)
{
    if (outcome.number == 0) {
        mailHost().ShowEmailStatus(
            outcome.debugWouldGoTo.isEmpty()
                ? QStringLiteral("Email status: idle")
                : QStringLiteral("Email status: idle (debug: would go to %1)").arg(outcome.debugWouldGoTo));
        return;
    }
    // The component's Done event with its error, then the failure course's own text, which stays.
    mailHost().ShowEmailStatus(QStringLiteral("Email status: Error (%1): %2").arg(outcome.number).arg(outcome.text));
    mailHost().ShowEmailStatus(QStringLiteral("Email status: Error (%1) %2").arg(outcome.number).arg(outcome.text));
}

qint32 Send(const MailAccount& account, const OutgoingMail& mail)
{
    gLastFailure = {};
    if (mail.to.isEmpty() && mail.cc.isEmpty() && mail.bcc.isEmpty())
        return 0;
    std::optional<MailSessions> own;
    MailSessions& sessions = gSharedSessions ? *gSharedSessions : own.emplace(1);
    sessions.Start(account, mail, 0);
    gLastFailure = sessions.Wait().front().outcome;
    ShowSendOutcome(gLastFailure);
    return gLastFailure.number;
}

MailFailure LastMailFailure()
{
    return gLastFailure;
}

MailSessionScope::MailSessionScope()
    : m_sessions(gSharedSessions ? nullptr : new MailSessions(1))
{
    if (m_sessions)
        gSharedSessions = m_sessions;
}

MailSessionScope::~MailSessionScope()
{
    if (!m_sessions)
        return;
    gSharedSessions = nullptr;
    delete m_sessions;
}
