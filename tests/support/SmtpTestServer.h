#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// The test SMTP server (smtp_test_server.py, aiosmtpd run by /usr/bin/python3) on a free loopback port, with
// the messages it accepted parsed by Python's email package. Nothing is ever sent anywhere but 127.0.0.1.
class SmtpTestServer
{
public:
    struct Options
    {
        QString auth; // "USER:PASSWORD" the server requires; empty for none
        QString tls = QStringLiteral("none"); // "none", "starttls" or "implicit"
        bool untrustedCertificate = false; // a certificate that the CA handed to the client did not sign
        QStringList faults; // STAGE:ACTION[:ADDRESS], see the script
        bool faultOnce = false;
        bool quiet = false; // report messages without parsing them
        bool smtpUtf8 = false; // offer SMTPUTF8: addresses with letters outside ASCII
        int readRate = 0; // bytes a second the server reads from each client; 0 for as fast as it can
    };

    explicit SmtpTestServer(const Options& options);
    SmtpTestServer();
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // False when the server did not start; Error() says why.
    bool IsRunning() const { return m_port > 0; }
    QString Error() const { return m_error; }
    int Port() const { return m_port; }
    // "127.0.0.1:PORT", as a mail account's server text holds it.
    QString Address() const;
    // The CA certificate that signed the server's certificate ("" without TLS).
    QString CaFile() const { return m_caFile; }

    // Everything the server saw so far: it answers a sync request after all it printed before.
    QList<QJsonObject> Messages();
    int Connections();
    // Waits on the server's output until it has accepted `count` messages in all; false when it does not.
    bool WaitForMessages(int count);
    // The AUTH, STARTTLS and QUIT commands received, in order.
    QStringList Commands();
    // Client connections that have ended.
    int Disconnections();
    // Waits on the server's output until every connection so far has ended, so that all a killed client sent is
    // counted; false when one stays open.
    bool WaitForAllDisconnected();

private:
    void Sync();
    bool ReadEvent(QJsonObject* event, int timeoutMs);
    void Record(const QJsonObject& event);

    QProcess m_process;
    int m_port = 0;
    QString m_caFile;
    QString m_error;
    QList<QJsonObject> m_messages;
    int m_connections = 0;
    int m_disconnections = 0;
    QStringList m_commands;
};

// The raw bytes of an attachment or message the server reported in base64.
QByteArray FromBase64Field(const QJsonObject& object, const char* name);
