#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The message as it goes on the wire: RFC 5322 headers, a UTF-8 text body, attachments in base64.
// Nothing here talks to a server.

// One bare address, as it can stand in an envelope command and a header alike: a local part (dot-atom or quoted
// string of ASCII; a dot-atom may hold letters of other scripts), an at sign, and a domain (dot-atom, letters of
// any script allowed, or an address literal). No list ("a@x,b@y"), route ("@route:bob@x"), display name or blank.
bool IsMailboxAddress(const QString& address);
// False when the part before the at sign holds letters outside ASCII, which needs a server offering SMTPUTF8.
bool HasPlainLocalPart(const QString& address);
// The address as the envelope and the headers carry it: a domain of other scripts in its ASCII (punycode) form.
// "" when the domain has none.
QByteArray EnvelopeAddress(const QString& address);
// The addresses of a recipient text, split at semicolons and trimmed; empty pieces are dropped.
QStringList SplitRecipients(const QString& recipients);

// A header value with CR, LF and NUL taken out, so that no data can start a header of its own.
QString CleanHeaderValue(const QString& value);
// The value as it may stand in a header: as it is when it is printable ASCII, otherwise as RFC 2047 encoded
// words of UTF-8, folded so that no line grows long.
QByteArray EncodeHeaderText(const QString& value);
// "Name" <address>, the name quoted or encoded; <address> alone for an empty name.
QByteArray FormatMailbox(const QString& displayName, const QString& address);
// The date as a Date header has it: English names and the zone ("Sun, 20 Dec 2026 09:15:10 +0100").
QByteArray FormatMailDate(const QDateTime& when);
// The local time at an instant, with the zone's offset at that instant, from the system's zone rules as they were
// last read (tzset(), which a mail session calls once). Qt's local time reads the zone again on every call.
QDateTime LocalTimeAt(qint64 msecsSinceEpoch);
QDateTime CurrentLocalTime();
// The body text with every line break made CR LF, as quoted-printable lines of at most 76 characters.
QByteArray EncodeQuotedPrintable(const QString& text);

struct MailAttachment
{
    QString fileName; // the base name the recipient sees
    QString contentType;
    QByteArray data;
};

struct MailContent
{
    QString fromName;
    QString fromAddress;
    QStringList to;
    QStringList cc; // BCC recipients never appear in the message
    QString subject;
    QString body;
    QList<MailAttachment> attachments;
    QDateTime date;
    QByteArray messageId; // without the angle brackets
};

// A fresh Message-ID for a message from `fromAddress`, unique across runs.
QByteArray NewMessageId(const QString& fromAddress);
// The whole message, headers and body, lines ending in CR LF.
QByteArray ComposeMessage(const MailContent& mail);
