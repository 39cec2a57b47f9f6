/*
 * Builds a mail message as bytes from the parts in a MailContent. ComposeMessage writes the
 * headers, then either the text alone or a multipart body with the text first and the attachments
 * after it. The helpers turn single values into their wire form: cleaned and encoded header text,
 * mailboxes, the date, quoted-printable text and base64 lines. They keep no state between calls,
 * so the caller supplies the date and the Message-ID, for which CurrentLocalTime and NewMessageId
 * are there.
 */
#include "mail/MailMessage.h"

#include <QUrl>
#include <QUuid>
#include <cstdio>
#include <ctime>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

bool IsPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    // "=?" would read as the start of an encoded word.
    return !text.contains(QLatin1String("=?"));
}

// Encoded words of at most 39 bytes of UTF-8 each (52 characters of base64), never splitting a character,
// so that a header line stays within 78 characters.
QByteArray EncodedWords(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArrayList words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = qMin(start + 39, utf8.size());
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
        // character starts. With 38 ASCII letters followed by é, byte 39 is the second byte of é:
        // the word ends at 38 and é opens the next one.
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xc0) == 0x80)
            --end;
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    // Decoders drop the white space between two encoded words, so the folds do not show up in the
    // text.
    return words.join("\r\n ");
}

QByteArray QuotedString(const QString& text)
{
    QByteArray quoted = "\"";
    for (const char c : text.toLatin1()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The file name parameters of an attachment: quoted when plain, RFC 2231 UTF-8 otherwise.
QByteArray FileNameParameter(const char* name, const QString& fileName)
{
    if (IsPlainAscii(fileName))
        return QByteArray(name) + '=' + QuotedString(fileName);
    // As an example, résumé.pdf gives filename*=UTF-8''r%C3%A9sum%C3%A9.pdf.
    return QByteArray(name) + "*=UTF-8''" + QUrl::toPercentEncoding(fileName);
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    // Room for the break after each 76 characters and after a shorter last line: 100 bytes make
    // 136 characters of base64, in lines of 76 and 60, and 140 bytes with the breaks.
    lines.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + kCrLf;
    return lines;
}

QByteArray AddressList(const QStringList& addresses)
{
    QByteArrayList list;
    for (const QString& address : addresses)
        list << address.toUtf8();
    return list.join(",\r\n ");
}

} // namespace

bool IsMailboxAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // At 0 the local part is empty, at the last position the domain; -1 means there is no at sign.
    if (at <= 0 || at == address.size() - 1)
        return false;
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('<') || c == QLatin1Char('>') || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QStringList SplitRecipients(const QString& recipients)
{
    QStringList addresses;
    for (const QString& piece : recipients.split(QLatin1Char(';'))) {
        const QString address = piece.trimmed();
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses;
}

QString CleanHeaderValue(const QString& value)
{
    QString clean = value;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    return clean;
}

QByteArray EncodeHeaderText(const QString& value)
{
    // Line breaks go before the test, since they would make it fail. The limit of 900 leaves room
    // for the header's name within the 998 characters that RFC 5322 allows a line.
    const QString clean = CleanHeaderValue(value);
    // Plain text stays readable; a very long line is encoded, which folds it.
    if (IsPlainAscii(clean) && clean.size() <= 900)
        return clean.toLatin1();
    return EncodedWords(clean);
}

QByteArray FormatMailbox(const QString& displayName, const QString& address)
{
    const QString name = CleanHeaderValue(displayName);
    const QByteArray mailbox = '<' + CleanHeaderValue(address).toUtf8() + '>';
    if (name.isEmpty())
        return mailbox;
    if (IsPlainAscii(name))
        return QuotedString(name) + ' ' + mailbox;
    return EncodedWords(name) + "\r\n " + mailbox;
}

QByteArray FormatMailDate(const QDateTime& when)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid date has day of week 0 and would index days at -1.
    if (!when.isValid())
        return QByteArray();
    const QDate date = when.date();
    const QTime time = when.time();
    // In minutes, with the sign split off below: -34200 seconds are -570 minutes and print as
    // -0930.
    const int offset = when.offsetFromUtc() / 60;
    char text[40];
    const int size = std::snprintf(text,
                                   sizeof text,
                                   "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                                   days[date.dayOfWeek() - 1],
                                   date.day(),
                                   months[date.month() - 1],
                                   date.year(),
                                   time.hour(),
                                   time.minute(),
                                   time.second(),
                                   offset < 0 ? '-' : '+',
                                   qAbs(offset) / 60,
                                   qAbs(offset) % 60);
    return QByteArray(text, qMax(0, size));
}

QDateTime LocalTimeAt(qint64 msecsSinceEpoch)
{
    // Division truncates towards zero, so an instant before 1970 with a fraction needs one more
    // taken off: -1500 ms gives -1 - 1 = -2, while -1000 ms stays at -1.
    const time_t seconds = time_t(msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0));
    tm local{};
    if (!localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    // A fixed offset, so that reading the fields or the offset later needs no zone lookup.
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, int(local.tm_gmtoff));
}

QDateTime CurrentLocalTime()
{
    return LocalTimeAt(QDateTime::currentMSecsSinceEpoch());
}

QByteArray EncodeQuotedPrintable(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    const char* in = utf8.constData();
    const char* const inEnd = in + utf8.size();
    // At most three characters per byte, a soft break per 25 of them, two for a lone CR or LF.
    QByteArray encoded(utf8.size() * 4 + 16, Qt::Uninitialized);
    char* out = encoded.data();
    qsizetype width = 0;
    for (; in != inEnd; ++in) {
        const auto c = static_cast<unsigned char>(*in);
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF each end a line.
            if (c == '\r' && in + 1 != inEnd && in[1] == '\n')
                ++in;
            *out++ = '\r';
            *out++ = '\n';
            width = 0;
            continue;
        }
        // A blank at the end of a line could be stripped on the way, so there it is written as =20
        // or =09.
        const bool last = in + 1 == inEnd || in[1] == '\r' || in[1] == '\n';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        // A character with more text after it on its line must leave a column for the '=': at
        // width 75 a letter that ends its line still fits as the 76th, any other moves to a new
        // line.
        const qsizetype size = literal ? 1 : 3;
        // A soft break keeps every line at 76 characters at most, the '=' included.
        if (width + size > (last ? 76 : 75)) {
            *out++ = '=';
            *out++ = '\r';
            *out++ = '\n';
            width = 0;
        }
        if (literal) {
            *out++ = char(c);
        } else {
            *out++ = '=';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
        width += size;
    }
    encoded.truncate(out - encoded.constData());
    return encoded;
}

QByteArray NewMessageId(const QString& fromAddress)
{
    QByteArray domain;
    for (const char c : fromAddress.mid(fromAddress.lastIndexOf(QLatin1Char('@')) + 1).toLatin1()) {
        if (QChar::isLetterOrNumber(c) || c == '.' || c == '-')
            domain += c;
    }
    // Without an at sign lastIndexOf gives -1 and the loop above took the whole text, so a domain
    // found that way is discarded too.
    if (domain.isEmpty() || !fromAddress.contains(QLatin1Char('@')))
        domain = "velmora.invalid";
    return QUuid::createUuid().toString(QUuid::Id128).toLatin1() + '@' + domain;
}

QByteArray ComposeMessage(const MailContent& mail)
{
    QByteArray message;
    message += "Date: " + FormatMailDate(mail.date) + kCrLf;
    message += "From: " + FormatMailbox(mail.fromName, mail.fromAddress) + kCrLf;
    if (!mail.to.isEmpty())
        message += "To: " + AddressList(mail.to) + kCrLf;
    if (!mail.cc.isEmpty())
        message += "Cc: " + AddressList(mail.cc) + kCrLf;
    if (mail.to.isEmpty() && mail.cc.isEmpty())
        message += "To: undisclosed-recipients:;" + kCrLf;
    message += "Subject: " + EncodeHeaderText(mail.subject) + kCrLf;
    message += "Message-ID: <" + mail.messageId + '>' + kCrLf;
    message += "MIME-Version: 1.0" + kCrLf;

    const QByteArray textHeaders
        = "Content-Type: text/plain; charset=UTF-8" + kCrLf + "Content-Transfer-Encoding: quoted-printable" + kCrLf;
    const QByteArray text = EncodeQuotedPrintable(mail.body);
    // A message ends with a line break; before a boundary the break belongs to the boundary.
    if (mail.attachments.isEmpty())
        return message + textHeaders + kCrLf + text + (text.endsWith(kCrLf) ? QByteArray() : kCrLf);
    const QByteArray body = text + kCrLf;

    // Quoted-printable follows '=' with a hex digit or a line break, and base64 has no '_', so no
    // encoded line of a part can be taken for this boundary.
    const QByteArray boundary = "=_velmora_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    message += "Content-Type: multipart/mixed;" + kCrLf + " boundary=\"" + boundary + '"' + kCrLf + kCrLf;
    message += "--" + boundary + kCrLf + textHeaders + kCrLf + body;
    for (const MailAttachment& attachment : mail.attachments) {
        const QString name = CleanHeaderValue(attachment.fileName);
        message += "--" + boundary + kCrLf;
        message += "Content-Type: " + attachment.contentType.toLatin1() + ';' + kCrLf + ' '
            + FileNameParameter("name", name) + kCrLf;
        message += "Content-Disposition: attachment;" + kCrLf + ' ' + FileNameParameter("filename", name) + kCrLf;
        message += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf;
        // Its lines each end in a break, so the next boundary starts a line, even after empty
        // data.
        message += Base64Lines(attachment.data);
    }
    return message + "--" + boundary + "--" + kCrLf;
}
