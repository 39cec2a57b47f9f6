// The date and number conversions on any text, in three regional settings: a date read back is in the
// years the database form can hold, shows and reads back as itself, and its database form is rewritten
// into its ISO text; a whole number is within its type.
#include "FuzzInput.h"
#include "common/Globals.h"
#include "data/AccessDialect.h"
#include "data/DateText.h"

#include <QLocale>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QLocale locales[] = {QLocale::c(), QLocale(QStringLiteral("en_US")), QLocale(QStringLiteral("de_DE"))};
    QLocale::setDefault(locales[data[0] % 3]);
    const QString text = TextOf(data + 1, size - 1);

    QDate date;
    if (ParseDateText(text, &date)) {
        FUZZ_CHECK(date.isValid() && date.year() >= 100 && date.year() <= 9999);
        QDate back;
        FUZZ_CHECK(ParseDateText(FormatShortDate(date), &back) && back == date);
        const QString literal = QLatin1Char('#') + DatabaseDateForm(date) + QLatin1Char('#');
        FUZZ_CHECK(TranslateAccessSql(literal) == QLatin1Char('\'') + date.toString(Qt::ISODate) + QLatin1Char('\''));
    }
    double number = 0;
    if (ReadNumberText(text, &number))
        FUZZ_CHECK(std::isfinite(number));
    qint32 whole = 0;
    int error = 0;
    if (!ConvertToLong(text, &whole, &error))
        FUZZ_CHECK(error == kErrorTypeMismatch || error == kErrorOverflow);
    qint16 small = 0;
    if (!ConvertToInteger16(text, &small, &error))
        FUZZ_CHECK(error == kErrorTypeMismatch || error == kErrorOverflow);
    return 0;
}
