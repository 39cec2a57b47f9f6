#include "data/StoredText.h"

#include <algorithm>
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
    const auto formOf = [](char16_t c) -> char16_t {
        // The stored forms themselves, typed as private-use characters, would come back as ÿ and þ.
        if (encode && (c == 0xE0FF || c == 0xE0FE))
            return QChar::ReplacementCharacter;
        for (const auto& [plain, stored] : kStoredForms)
            if (c == (encode ? plain : stored))
                return encode ? stored : plain;
        return c;
    };
    // Most texts hold none of the characters: they come back shared, without a copy.
    const qsizetype first
        = std::find_if(text.cbegin(), text.cend(), [&](QChar c) { return formOf(c.unicode()) != c.unicode(); })
        - text.cbegin();
    if (first == text.size())
        return text;
    QString result = text;
    for (auto c = result.begin() + first; c != result.end(); ++c)
        *c = QChar(formOf(c->unicode()));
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
