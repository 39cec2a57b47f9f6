/*
 * Turns a MailContent into the bytes of a mail message, and checks and converts mail addresses.
 * ComposeMessage writes the headers first, then the body as quoted-printable text; attachments
 * make it a multipart message, with the text as first part and the files after it in base64. The
 * subject and the sender's name are folded or encoded when plain ASCII cannot carry them, and
 * addresses pass through EnvelopeAddress, which gives a domain its ASCII form. Nothing is kept
 * between calls.
 */
#include "mail/MailMessage.h"

#include <QUrl>
#include <QUuid>
#include <algorithm>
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
        // A word that would end inside a character is cut back to that character's start, as each
        // word must decode by itself. With one ASCII letter followed by three-byte characters,
        // byte 39 lies inside the character begun at 37, so the word takes 37 bytes.
        qsizetype end = qMin(start + 39, utf8.size());
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xc0) == 0x80)
            --end;
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    // Readers drop the line break and blank between two encoded words, so the text joins up again
    // without a gap.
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
    // "Büro.pdf" becomes UTF-8''B%C3%BCro.pdf; percent-encoding also leaves no blank or quote that
    // could end the parameter.
    return QByteArray(name) + "*=UTF-8''" + QUrl::toPercentEncoding(fileName);
}

// The text folded before blanks so that its lines stay short: unfolded, it reads as it was. False when a line
// without blanks stays too long for a header (998 characters).
bool FoldAtBlanks(const QByteArray& text, QByteArray* folded)
{
    folded->clear();
    qsizetype width = 0;
    for (const char c : text) {
        // The blank itself opens the new line and counts towards its width, since unfolding
        // removes only the CR LF.
        if (c == ' ' && width > 70) {
            *folded += "\r\n";
            width = 0;
        }
        *folded += c;
        if (++width > 990)
            return false;
    }
    return true;
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    // Room for the line breaks too, so that a large attachment is not copied again as it grows:
    // 100 characters make lines of 76 and 24, and 100 + 2 + 2 = 104 bytes.
    lines.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + kCrLf;
    return lines;
}

QByteArray AddressList(const QStringList& addresses)
{
    QByteArrayList list;
    for (const QString& address : addresses)
        list << EnvelopeAddress(address);
    return list.join(",\r\n ");
}

} // namespace

namespace {

// Letters of other scripts are allowed too, which only a server that offers SMTPUTF8 takes.
bool IsAtomText(QChar c)
{
    // Marks are let in because a letter may come as a base letter and a combining accent. The test
    // sees one UTF-16 unit at a time, so a character made of a surrogate pair is refused.
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber() || c.isMark();
    return c.isLetterOrNumber() || QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

// One or more runs of the allowed characters joined by single dots.
bool IsDotAtom(QStringView text, bool (*allowed)(QChar))
{
    // The dots are settled here, so that the test below can let every dot pass.
    if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.'))
        || text.contains(QLatin1String("..")))
        return false;
    return std::all_of(text.begin(), text.end(), [allowed](QChar c) { return c == QLatin1Char('.') || allowed(c); });
}

bool IsQuotedLocalPart(QStringView text)
{
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return false;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c > 0x7e)
            return false;
        if (c == '\\' && ++i == text.size() - 1)
            return false;
        if (c == '"')
            return false;
    }
    return true;
}

// A domain's letters: ASCII ones and hyphens, and letters of other scripts, which the envelope carries in their
// ASCII (punycode) form.
bool IsDomainText(QChar c)
{
    return c == QLatin1Char('-') || (c.unicode() < 0x80 ? c.isLetterOrNumber() : c.isLetterOrNumber() || c.isMark());
}

} // namespace

bool IsMailboxAddress(const QString& address)
{
    // The last at sign is the divider, because a quoted local part may hold one itself. Of two
    // addresses joined by a comma, everything before the last at sign becomes the local part, and
    // the at sign inside it fails the dot-atom test. A position of 0 means an empty local part, -1
    // no at sign.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || address.size() > 254)
        return false;
    const QStringView local = QStringView(address).left(at), domain = QStringView(address).mid(at + 1);
    if (local.size() > 64 || !(IsDotAtom(local, IsAtomText) || IsQuotedLocalPart(local)))
        return false;
    if (domain.startsWith(QLatin1Char('[')))
        return domain.endsWith(QLatin1Char(']')) && domain.size() > 2
            && std::all_of(domain.begin() + 1, domain.end() - 1, [](QChar c) {
                   return c.unicode() > 0x20 && c.unicode() < 0x7f && c != QLatin1Char('[') && c != QLatin1Char(']')
                       && c != QLatin1Char('\\');
               });
    // Allowed letters alone do not make a domain: one that cannot be converted has an empty
    // envelope form and is refused here, before a run tries to send to it.
    return IsDotAtom(domain, IsDomainText) && !EnvelopeAddress(address).isEmpty();
}

QByteArray EnvelopeAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = address.mid(at + 1);
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QByteArray ace = ascii ? domain.toLatin1() : QUrl::toAce(domain, QUrl::AceTransitionalProcessing);
    return ace.isEmpty() ? QByteArray() : address.left(at).toUtf8() + '@' + ace;
}

bool HasPlainLocalPart(const QString& address)
{
    const QStringView local = QStringView(address).left(address.lastIndexOf(QLatin1Char('@')));
    return std::all_of(local.begin(), local.end(), [](QChar c) { return c.unicode() < 0x80; });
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
    const QString clean = CleanHeaderValue(value);
    // Plain text stays readable; a very long line is encoded, which folds it.
    if (IsPlainAscii(clean) && clean.size() <= 900)
        return clean.toLatin1();
    return EncodedWords(clean);
}

QByteArray FormatMailbox(const QString& displayName, const QString& address)
{
    const QString name = CleanHeaderValue(displayName);
    // The address is not checked here, so it is cleaned as the name is: a CR LF in it would start
    // a new header line.
    const QByteArray mailbox = '<' + EnvelopeAddress(CleanHeaderValue(address)) + '>';
    if (name.isEmpty())
        return mailbox;
    // A long name is folded at its blanks, or encoded, which folds it: a header line may not pass 998 characters.
    QByteArray folded;
    if (IsPlainAscii(name) && FoldAtBlanks(QuotedString(name), &folded))
        return folded + ' ' + mailbox;
    // The mailbox gets a line of its own, since the last encoded word may already fill most of
    // one.
    return EncodedWords(name) + "\r\n " + mailbox;
}

QByteArray FormatMailDate(const QDateTime& when)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!when.isValid())
        return QByteArray();
    const QDate date = when.date();
    const QTime time = when.time();
    // Whole minutes from UTC. The sign is printed apart from the digits: -12600 seconds give -210
    // minutes, hence '-', 03 and 30. Without qAbs the hours and minutes would carry signs of their
    // own.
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
    // Division rounds towards zero, but the second must be rounded down for instants before 1970:
    // -1500 ms gives -1, and the negative remainder takes it to -2.
    const time_t seconds = time_t(msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0));
    tm local{};
    if (!localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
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
        // True for the final byte of a line. A blank or tab there is written as =20 or =09,
        // because trailing blanks may be stripped on the way.
        const bool last = in + 1 == inEnd || in[1] == '\r' || in[1] == '\n';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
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
    // The buffer was sized for the worst case; without this cut its uninitialized tail would go
    // out with the text.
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
    // Without an at sign the loop has gathered letters from the whole text, which is no domain, so
    // that result is replaced as well.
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
    // A message with BCC recipients alone still gets a To header, as an empty group that names
    // nobody.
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
    // Added even when the text already ends with a line break: this one is read as part of the
    // boundary, so the text keeps its own.
    const QByteArray body = text + kCrLf;

    // The "=_" at the start cannot occur in the encoded parts: quoted-printable follows '=' with
    // hex digits or a line break, and base64 has no underscore.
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
        // The last base64 line brings its own CR LF, so the next boundary starts at the beginning
        // of a line, as it must to be recognized.
        message += Base64Lines(attachment.data);
    }
    return message + "--" + boundary + "--" + kCrLf;
}
