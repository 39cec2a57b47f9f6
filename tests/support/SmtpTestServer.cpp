/*
 * Runs a Python SMTP server as a child process and gathers what it reports. The child writes one
 * JSON event per line to its standard output; ReadEvent takes a line and Record sorts it into
 * messages, commands and connection counts. Nothing is read in the background, so the getters call
 * Sync first to catch up.
 */
#include "support/SmtpTestServer.h"

#include <QJsonDocument>

namespace {
// Long enough for a loaded machine; the server answers within milliseconds.
constexpr int kServerTimeoutMs = 20000;
} // namespace

SmtpTestServer::SmtpTestServer()
    : SmtpTestServer(Options())
{
}

SmtpTestServer::SmtpTestServer(const Options& options)
{
    QStringList args{QStringLiteral(VELMORA_SMTP_SERVER), QStringLiteral("--tls"), options.tls};
    if (!options.auth.isEmpty())
        args << QStringLiteral("--auth") << options.auth;
    if (options.untrustedCertificate)
        args << QStringLiteral("--untrusted-cert");
    for (const QString& fault : options.faults)
        args << QStringLiteral("--fault") << fault;
    if (options.faultOnce)
        args << QStringLiteral("--fault-once");
    if (options.quiet)
        args << QStringLiteral("--quiet");
    if (options.smtpUtf8)
        args << QStringLiteral("--smtputf8");
    if (options.readRate > 0)
        args << QStringLiteral("--read-rate") << QString::number(options.readRate);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python3 has aiosmtpd; the python3 first on PATH may be another one.
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    QJsonObject ready;
    // The first line must be the ready event, which carries the port and the CA file. Otherwise
    // m_error is set and both keep their initial values.
    if (!m_process.waitForStarted(kServerTimeoutMs) || !ReadEvent(&ready, kServerTimeoutMs)
        || ready.value(QLatin1String("event")).toString() != QLatin1String("ready")) {
        m_error = QStringLiteral("the SMTP test server did not start: ") + m_process.errorString();
        return;
    }
    m_port = ready.value(QLatin1String("port")).toInt();
    m_caFile = ready.value(QLatin1String("ca")).toString();
}

SmtpTestServer::~SmtpTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input tells the server to end; it is killed only if it has not done so in time.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kServerTimeoutMs))
        m_process.kill();
    m_process.waitForFinished(kServerTimeoutMs);
}

QString SmtpTestServer::Address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool SmtpTestServer::ReadEvent(QJsonObject* event, int timeoutMs)
{
    // Output may arrive in pieces, so this waits until a whole line is there. The timeout applies
    // to each wait, not to the sum. A line that is not a JSON object gives an empty event, which
    // Record ignores.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(timeoutMs))
            return false;
    }
    *event = QJsonDocument::fromJson(m_process.readLine()).object();
    return true;
}

void SmtpTestServer::Record(const QJsonObject& event)
{
    const QString kind = event.value(QLatin1String("event")).toString();
    if (kind == QLatin1String("message"))
        m_messages << event;
    else if (kind == QLatin1String("connect"))
        ++m_connections;
    else if (kind == QLatin1String("disconnect"))
        ++m_disconnections;
    else if (kind == QLatin1String("command"))
        m_commands << event.value(QLatin1String("verb")).toString();
}

// The server's reply to "sync" marks the point up to which events are read, and those before it
// are recorded on the way. On a timeout it returns with what has been gathered.
void SmtpTestServer::Sync()
{
    if (!IsRunning())
        return;
    m_process.write("sync\n");
    QJsonObject event;
    while (ReadEvent(&event, kServerTimeoutMs)) {
        if (event.value(QLatin1String("event")).toString() == QLatin1String("sync"))
            return;
        Record(event);
    }
}

QList<QJsonObject> SmtpTestServer::Messages()
{
    Sync();
    return m_messages;
}

// `count` is the total since the start, not the number of new messages: after two, waiting for one
// more means 3.
bool SmtpTestServer::WaitForMessages(int count)
{
    QJsonObject event;
    while (m_messages.size() < count) {
        if (!ReadEvent(&event, kServerTimeoutMs))
            return false;
        Record(event);
    }
    return true;
}

bool SmtpTestServer::WaitForAllDisconnected()
{
    // Without this, connections not yet read would leave both counts at 0 and the wait would end
    // at once.
    Sync();
    QJsonObject event;
    while (m_disconnections < m_connections) {
        if (!ReadEvent(&event, kServerTimeoutMs))
            return false;
        Record(event);
    }
    return true;
}

int SmtpTestServer::Connections()
{
    Sync();
    return m_connections;
}

QStringList SmtpTestServer::Commands()
{
    Sync();
    return m_commands;
}

int SmtpTestServer::Disconnections()
{
    Sync();
    return m_disconnections;
}

// A missing field gives an empty array.
QByteArray FromBase64Field(const QJsonObject& object, const char* name)
{
    return QByteArray::fromBase64(object.value(QLatin1String(name)).toString().toLatin1());
}
