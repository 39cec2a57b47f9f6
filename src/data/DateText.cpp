#include "data/DateText.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

QString WithFourDigitYear(QString format)
{
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Parsing accepts one or two digits for day and month whatever the form shows.
QString Lenient(QString format)
{
    // Only the numeric day and month: ddd/MMM and longer are names and stay as they are.
    static const QRegularExpression numericDay(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression numericMonth(QStringLiteral("(?<!M)MM(?!M)"));
    format.replace(numericDay, QStringLiteral("d"));
    format.replace(numericMonth, QStringLiteral("M"));
    return format;
}

bool TryFormats(const QString& text, QDate* date)
{
    const QLocale locale;
    const QString fourDigit = Lenient(WithFourDigitYear(locale.dateFormat(QLocale::ShortFormat)));
    QDate parsed = locale.toDate(text, fourDigit);
    if (!parsed.isValid()) {
        QString twoDigit = fourDigit;
        twoDigit.replace(QLatin1String("yyyy"), QLatin1String("yy"));
        parsed = locale.toDate(text, twoDigit);
        // A two-digit year means 1930 to 2029, as the platforms' date conversions read it.
        if (parsed.isValid() && parsed.year() < 1930)
            parsed = parsed.addYears(100);
    }
    if (!parsed.isValid())
        parsed = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    // A year outside 100..9999 has no four-digit database form (a negative one would break the statement).
    if (!parsed.isValid() || parsed.year() < 100 || parsed.year() > 9999)
        return false;
    *date = parsed;
    return true;
}

} // namespace

QString ShortDateFormat()
{
    return WithFourDigitYear(QLocale().dateFormat(QLocale::ShortFormat));
}

QString FormatShortDate(const QDate& date)
{
    return QLocale().toString(date, ShortDateFormat());
}

bool ParseDateText(const QString& text, QDate* date)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (TryFormats(trimmed, date))
        return true;
    // A time of day after the date: drop it and read the date alone.
    static const QRegularExpression time(
        QStringLiteral("[\\sT]+\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(\\s*([AaPp]\\.?[Mm]\\.?))?$"));
    const QRegularExpressionMatch match = time.match(trimmed);
    if (match.hasMatch() && match.capturedStart() > 0)
        return TryFormats(trimmed.left(match.capturedStart()), date);
    return false;
}

QString DatabaseDateForm(const QDate& date)
{
    return date.toString(QStringLiteral("dd-MM-yyyy"));
}
