#include "data/FieldReaders.h"

#include "data/AccessDialect.h"
#include "data/DateText.h"
#include "data/StoredText.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A value beyond 32 bits has no whole-number reading; casting it would be undefined.
qint32 ToLong(double number, qint32 defaultValue)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // gives the default.
    if (!(number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()))
        return defaultValue;
    return static_cast<qint32>(number);
}

// ASCII holds none of the stored forms, whose characters all lie above it.
bool IsAscii(QByteArrayView utf8)
{
    unsigned char all = 0;
    for (const char c : utf8)
        all |= static_cast<unsigned char>(c);
    return all < 0x80;
}

// Latin-1 bytes as the characters of `text`, in the room it has.
void WidenInto(QByteArrayView bytes, QString& text)
{
    text.resize(bytes.size());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes)
        *out++ = char16_t(static_cast<unsigned char>(c));
}

} // namespace

QString GetFieldString(const Field& field, const QString& defaultValue)
{
    const QVariant& v = field.value;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return defaultValue;
    case QMetaType::QDate:
        return FormatShortDate(v.toDate());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: {
        // Fifteen significant digits, plain up to 1E+15: a price of a million reads 1000000, not 1E+06.
        QLocale locale;
        // Without this option the locale would put group separators into larger numbers, such as
        // 1,234,567.5; the decimal separator still follows the locale.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(v.toDouble(), 'g', 15);
    }
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    default:
        return v.toString();
    }
}

qint32 GetFieldLong(const Field& field, qint32 defaultValue)
{
    const QVariant& v = field.value;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return defaultValue;
    case QMetaType::Bool:
        // True is -1 in Access, and the numeric reading keeps that value; code testing the result
        // should compare with 0, not with 1.
        return v.toBool() ? -1 : 0;
    case QMetaType::Double:
        // In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5
        // gives 4. Rounding comes first because the cast in ToLong would cut the fraction off.
        return ToLong(std::nearbyint(v.toDouble()), defaultValue);
    case QMetaType::LongLong:
        return ToLong(static_cast<double>(v.toLongLong()), defaultValue);
    default: {
        bool ok = false;
        // The whole trimmed text has to be an integer within 32 bits: " 12 " gives 12, while
        // "12a", "3.5" and an empty text give the default.
        const qint32 number = v.toString().trimmed().toInt(&ok);
        return ok ? number : defaultValue;
    }
    }
}

bool GetFieldBool(const Field& field)
{
    const QVariant& v = field.value;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        // Text that is not a whole number converts to 0 and so reads as false; "-1" and "1" read
        // as true.
        return text.toLongLong() != 0;
    }
    default:
        return v.toBool();
    }
}

QString GetDecodedFieldString(const Field& field, const QString& defaultValue)
{
    // The default goes through the decoding as well, not just the stored text.
    return DecodeFromDatabase(GetFieldString(field, defaultValue));
}

void ReadFieldString(const RecordSet& records, int index, bool decoded, QString& text)
{
    QByteArrayView utf8;
    if (!records.FieldUtf8(index, &utf8)) {
        const Field field = records.Fields(index);
        if (field.value.typeId() == QMetaType::LongLong) {
            // A key's digits, without a string made for them.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, field.value.toLongLong()).ptr;
            WidenInto(QByteArrayView(digits, end - digits), text);
            return;
        }
        text = decoded ? GetDecodedFieldString(field, QString()) : GetFieldString(field, QString());
        return;
    }
    if (!IsAscii(utf8)) {
        text = TextFromUtf8(utf8.data(), utf8.size());
        if (decoded)
            text = DecodeFromDatabase(text);
        return;
    }
    WidenInto(utf8, text);
}
