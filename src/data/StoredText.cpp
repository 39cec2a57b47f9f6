#include "data/StoredText.h"

#include <array>

namespace {

// Each text character and its stored form; decoding reads the table the other way round.
constexpr std::array<std::pair<char16_t, char16_t>, 4> kStoredForms = {{
    {u'\'', 0x00FF},
    {u'|', 0x00FE},
    {0x00FF, 0xE0FF}, // a genuine ÿ
    {0x00FE, 0xE0FE}, // a genuine þ
}};

template <bool encode>
QString Translate(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        for (const auto& [plain, stored] : kStoredForms) {
            if (c.unicode() == (encode ? plain : stored)) {
                c = QChar(encode ? stored : plain);
                break;
            }
        }
    }
    return result;
}

} // namespace

QString EncodeForDatabase(const QString& text)
{
    return Translate<true>(text);
}

QString DecodeFromDatabase(const QString& text)
{
    return Translate<false>(text);
}

QString QuoteForDatabase(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + result + QLatin1Char('\'');
}
