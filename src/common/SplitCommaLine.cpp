#include "common/SplitCommaLine.h"

qsizetype SplitCommaLine(const QString& line, QStringList& fields)
{
    // The work text frames the line with commas so that every field ends at a comma.
    QString work;
    work.reserve(line.size() + 2);
    work += QLatin1Char(',');
    work += line;
    work += QLatin1Char(',');
    const QChar comma(QLatin1Char(','));
    const QChar quote(QLatin1Char('"'));

    qsizetype fieldStart = 1;
    qsizetype slot = 0;
    for (;;) {
        qsizetype fieldEnd = work.indexOf(comma, fieldStart);
        if (fieldEnd < 0)
            return slot;
        QString field = work.mid(fieldStart, fieldEnd - fieldStart);
        if (!field.isEmpty() && field.front() == quote) {
            field.remove(0, 1);
            const qsizetype closing = work.indexOf(quote, fieldStart + 1);
            // The quoted text runs over commas: they stay in the field, and whatever follows the closing
            // quote is taken as the separator.
            if (closing > fieldEnd) {
                field += QStringView(work).sliced(fieldEnd, closing - fieldEnd);
                fieldEnd = closing + 1;
                // The separator is one character, which may take two UTF-16 units.
                if (work[fieldEnd].isHighSurrogate() && fieldEnd + 1 < work.size()
                    && work[fieldEnd + 1].isLowSurrogate())
                    ++fieldEnd;
            }
        }
        if (!field.isEmpty() && field.back() == quote)
            field.chop(1);
        if (slot >= fields.size())
            throw SubscriptOutOfRange();
        fields[slot++] = std::move(field);
        fieldStart = fieldEnd + 1;
    }
}
