#include "data/StoredText.h"

namespace {
constexpr char16_t kStoredApostrophe = 0x00FF;
constexpr char16_t kStoredBar = 0x00FE;
constexpr char16_t kStoredGenuineY = 0xE0FF;
constexpr char16_t kStoredGenuineThorn = 0xE0FE;
} // namespace

QString EncodeForDatabase(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        switch (c.unicode()) {
        case u'\'':
            c = QChar(kStoredApostrophe);
            break;
        case u'|':
            c = QChar(kStoredBar);
            break;
        case kStoredApostrophe:
            c = QChar(kStoredGenuineY);
            break;
        case kStoredBar:
            c = QChar(kStoredGenuineThorn);
            break;
        default:
            break;
        }
    }
    return result;
}

QString DecodeFromDatabase(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        switch (c.unicode()) {
        case kStoredApostrophe:
            c = QLatin1Char('\'');
            break;
        case kStoredBar:
            c = QLatin1Char('|');
            break;
        case kStoredGenuineY:
            c = QChar(kStoredApostrophe);
            break;
        case kStoredGenuineThorn:
            c = QChar(kStoredBar);
            break;
        default:
            break;
        }
    }
    return result;
}

QString QuoteForDatabase(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + result + QLatin1Char('\'');
}
