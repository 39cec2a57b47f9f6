#include "data/AccessDialect.h"

#include "data/StoredText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>
#include <string_view>
#include <vector>

namespace {

bool IsAscii(const unsigned char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

// The stored forms of an apostrophe and a bar are U+00FF and U+00FE, the codes of ÿ and þ, whose own stored
// forms are private-use characters. The comparison exchanges the two pairs, so that the letters fold with their
// capitals (Ÿ, Þ) and the apostrophe's and bar's forms equal nothing but themselves.
constexpr std::pair<char16_t, char16_t> kComparedForms[]
    = {{0x00FF, 0xE0FF}, {0xE0FF, 0x00FF}, {0x00FE, 0xE0FE}, {0xE0FE, 0x00FE}};
// A column stored as typed holds the letters themselves; the stored forms of the letters, should one be typed,
// read as the letters too, as in every other column.
constexpr std::pair<char16_t, char16_t> kTypedForms[] = {{0xE0FF, 0x00FF}, {0xE0FE, 0x00FE}};

// The character a table of pairs gives `c`; `c` itself when the table holds none for it.
template <size_t N>
QChar FormIn(const std::pair<char16_t, char16_t> (&pairs)[N], QChar c)
{
    for (const auto& [from, to] : pairs)
        if (c.unicode() == from)
            return QChar(to);
    return c;
}

QChar ComparedForm(QChar c)
{
    return FormIn(kComparedForms, c);
}

// A typed text in the stored forms of the two letters, which NOCASE and like() exchange back: so they read a
// column stored as typed with its letters as letters.
QString TypedAsStored(const QString& text)
{
    QString stored = text;
    for (QChar& c : stored)
        for (const auto& [form, letter] : kTypedForms)
            if (c.unicode() == letter)
                c = QChar(form);
    return stored;
}

// The columns stored as typed, by bare name or, where the bare name is also an encoded column's, qualified.
constexpr const char* kTypedColumns[] = {"resellerorderid",
                                         "regcode",
                                         "devicetype",
                                         "fieldname",
                                         "resellers.name",
                                         "orderstatuses.name",
                                         "userstatuses.name"};

// Each Latin-1 character as the full comparison reads it (µ folds outside Latin-1, to μ). No Latin-1 character
// changes in composed form, nor composes with another.
const std::array<char16_t, 256>& Latin1Folded()
{
    static const std::array<char16_t, 256> folded = [] {
        std::array<char16_t, 256> table{};
        for (char16_t c = 0; c < 256; ++c)
            table[c] = ComparedForm(QChar(c)).toCaseFolded().unicode();
        return table;
    }();
    return folded;
}

// The next character of UTF-8 text that holds only Latin-1 characters; -1 at anything else (a longer or an
// invalid sequence), where only the full comparison knows the answer.
int NextLatin1(const unsigned char* s, int n, int& i)
{
    const unsigned char lead = s[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
        const int c = ((lead & 0x1F) << 6) | (s[i + 1] & 0x3F);
        i += 2;
        return c;
    }
    return -1;
}

// Whether the character at s[i] may compose with the one before it: anything outside Latin-1 may.
bool MayCompose(const unsigned char* s, int n, int i)
{
    return i < n && s[i] >= 0x80 && s[i] != 0xC2 && s[i] != 0xC3;
}

// The length of a whole, well-formed UTF-8 character at s (of at most n bytes); 0 for anything else.
int WellFormedLength(const unsigned char* s, int n)
{
    const auto continuation = [&](int k) { return k < n && (s[k] & 0xC0) == 0x80; };
    const unsigned char lead = s[0];
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 80..9F) and no encoded surrogates (ED A0..BF): the decoder rejects both.
        const bool second = n > 1 && (lead == 0xE0 ? s[1] >= 0xA0 : lead == 0xED ? s[1] <= 0x9F : true);
        return second && continuation(1) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool second = n > 1 && (lead == 0xF0 ? s[1] >= 0x90 : lead == 0xF4 ? s[1] <= 0x8F : true);
        return second && continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The place of the first byte marked in a word of eight, in the order memory holds them.
int FirstMarkedByte(uint64_t marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(marks) / 8;
    else
        return std::countl_zero(marks) / 8;
}

// How many leading bytes two texts share as whole, well-formed characters. Case folding reads one character at
// a time (a low surrogate with its high one, both inside one UTF-8 character), and decoding starts afresh after a
// well-formed character, so the texts compare as the rests after that start do.
int CommonStart(const unsigned char* a, const unsigned char* b, int n)
{
    int i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            // Eight bytes at a time up to the first that differs or is not ASCII.
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            const uint64_t marks = (x ^ y) | (x & 0x8080808080808080ULL);
            if (!marks) {
                i += 8;
                continue;
            }
            i += FirstMarkedByte(marks);
        }
        if (a[i] != b[i])
            break;
        if (a[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = WellFormedLength(a + i, n - i);
        int k = 1;
        while (k < length && a[i + k] == b[i + k])
            ++k;
        if (length == 0 || k < length)
            break;
        i += length;
    }
    return i;
}

int CompareFolded(const unsigned char* a, int na, const unsigned char* b, int nb)
{
    return CompareNoCase(TextFromUtf8(reinterpret_cast<const char*>(a), na),
                         TextFromUtf8(reinterpret_cast<const char*>(b), nb));
}

int NoCaseCollation(void*, int na, const void* a, int nb, const void* b)
{
    return CompareNoCaseUtf8(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// What the collation and like() compare: the exchanged stored forms, in composed form (NFC), case folded.
// The stored forms are exchanged first: the composed form of y and a diaeresis is U+00FF, which is a genuine ÿ.
QString NoCaseKey(const QString& text)
{
    QString key = text;
    for (QChar& c : key)
        c = ComparedForm(c);
    return key.normalized(QString::NormalizationForm_C).toCaseFolded();
}

std::u32string Folded(const QString& text)
{
    const QList<uint> ucs4 = NoCaseKey(text).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

char AsciiLower(unsigned char c)
{
    return char(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// A text's unit as a folded pattern meets it: ASCII bytes are lower-cased as they are read, so that a row's
// text is matched without a copy; characters come folded already.
char FoldedUnit(char c)
{
    return AsciiLower(static_cast<unsigned char>(c));
}

char32_t FoldedUnit(char32_t c)
{
    return c;
}

// An Access pattern prepared once for a statement: the runs between its stars, in which ? stands for any one
// character. Matching places the first run at the start, the last at the end and each other run at its
// leftmost place after the one before, which is linear in the text for a given pattern and never backtracks.
template <typename Char>
class WildcardPattern
{
public:
    explicit WildcardPattern(std::basic_string_view<Char> pattern)
    {
        size_t start = 0;
        for (;;) {
            const size_t star = pattern.find(Char('*'), start);
            m_runs.emplace_back(pattern.substr(start, star == pattern.npos ? pattern.npos : star - start));
            m_minLength += m_runs.back().size();
            if (star == pattern.npos)
                break;
            start = star + 1;
        }
    }

    bool Matches(std::basic_string_view<Char> text) const
    {
        if (text.size() < m_minLength)
            return false;
        if (m_runs.size() == 1)
            return text.size() == m_runs[0].size() && RunAt(m_runs[0], text, 0);
        const auto& first = m_runs.front();
        const auto& last = m_runs.back();
        if (!RunAt(first, text, 0) || !RunAt(last, text, text.size() - last.size()))
            return false;
        size_t pos = first.size();
        const size_t end = text.size() - last.size();
        for (size_t r = 1; r + 1 < m_runs.size(); ++r) {
            const auto& run = m_runs[r];
            for (;;) {
                if (pos + run.size() > end)
                    return false;
                if (RunAt(run, text, pos))
                    break;
                ++pos;
            }
            pos += run.size();
        }
        return true;
    }

private:
    static bool RunAt(const std::basic_string<Char>& run, std::basic_string_view<Char> text, size_t at)
    {
        for (size_t i = 0; i < run.size(); ++i)
            if (run[i] != Char('?') && run[i] != FoldedUnit(text[at + i]))
                return false;
        return true;
    }

    std::vector<std::basic_string<Char>> m_runs;
    size_t m_minLength = 0;
};

// A like() pattern as the statement's rows meet it: lower-cased bytes when it is ASCII, and folded characters.
struct PreparedLike
{
    explicit PreparedLike(const unsigned char* pattern, int size)
        : ascii(IsAscii(pattern, size))
        , bytes(ascii ? LowerAscii(pattern, size) : std::string())
        , characters(Folded(TextFromUtf8(reinterpret_cast<const char*>(pattern), size)))
    {
    }

    static std::string LowerAscii(const unsigned char* text, int size)
    {
        std::string lower(size_t(size), '\0');
        std::transform(text, text + size, lower.begin(), AsciiLower);
        return lower;
    }

    bool Matches(const unsigned char* text, int size) const
    {
        if (ascii && IsAscii(text, size))
            return bytePattern.Matches(std::string_view(reinterpret_cast<const char*>(text), size_t(size)));
        return characterPattern.Matches(Folded(TextFromUtf8(reinterpret_cast<const char*>(text), size)));
    }

    const bool ascii;
    const std::string bytes;
    const std::u32string characters;
    const WildcardPattern<char> bytePattern{bytes};
    const WildcardPattern<char32_t> characterPattern{characters};
};

void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    // The pattern of a statement is prepared on its first row and kept for the others.
    auto* pattern = static_cast<PreparedLike*>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        pattern = new PreparedLike(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]));
        sqlite3_set_auxdata(context, 0, pattern, [](void* prepared) { delete static_cast<PreparedLike*>(prepared); });
        // SQLite may drop the data at once when the pattern is no constant: then it is fetched again.
        pattern = static_cast<PreparedLike*>(sqlite3_get_auxdata(context, 0));
        if (!pattern) {
            const PreparedLike once(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]));
            sqlite3_result_int(context, once.Matches(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1])));
            return;
        }
    }
    sqlite3_result_int(context, pattern->Matches(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1])) ? 1 : 0);
}

} // namespace

namespace {

// One piece of a statement as the dialect reads it; every character of the statement is in exactly one.
struct SqlToken
{
    enum class Kind { Text, QuotedName, Date, Word, Parameter, Other };
    Kind kind = Kind::Other;
    QStringView source;
    bool closed = false; // a text or quoted name with its closing quote
    bool qualified = false; // a word after a dot
    int year = 0, month = 0, day = 0;
};

bool IsIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Reads #d-m-yyyy# at `pos` (on the first #) into `token`.
bool ReadDateLiteral(const QString& sql, qsizetype pos, SqlToken& token)
{
    const qsizetype end = sql.indexOf(QLatin1Char('#'), pos + 1);
    if (end < 0 || end - pos > 12)
        return false;
    const QStringList parts = sql.mid(pos + 1, end - pos - 1).split(QLatin1Char('-'));
    if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() != 4)
        return false;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok || parts[i].startsWith(QLatin1Char('+')) || parts[i].startsWith(QLatin1Char('-')))
            return false;
    }
    token.kind = SqlToken::Kind::Date;
    token.source = QStringView(sql).sliced(pos, end + 1 - pos);
    token.day = numbers[0];
    token.month = numbers[1];
    token.year = numbers[2];
    return true;
}

// The one lexer of the dialect. Text between apostrophes, double quotes or brackets is one token, a doubled
// quote inside it included; an unclosed one runs to the end.
class SqlLexer
{
public:
    explicit SqlLexer(const QString& sql)
        : m_sql(sql)
    {
    }

    bool Next(SqlToken& token)
    {
        const qsizetype n = m_sql.size();
        if (m_pos >= n)
            return false;
        token = SqlToken();
        const QChar c = m_sql[m_pos];
        qsizetype stop = m_pos + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = m_pos + 1;
            while (j < n) {
                if (m_sql[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && m_sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            token.kind = c == QLatin1Char('\'') ? SqlToken::Kind::Text : SqlToken::Kind::QuotedName;
            token.closed = j < n;
            stop = j < n ? j + 1 : n;
        } else if (c == QLatin1Char('#') && ReadDateLiteral(m_sql, m_pos, token)) {
            m_pos += token.source.size();
            return true;
        } else if (IsIdentifierChar(c)) {
            while (stop < n && IsIdentifierChar(m_sql[stop]))
                ++stop;
            token.kind = SqlToken::Kind::Word;
            token.qualified = m_pos > 0 && m_sql[m_pos - 1] == QLatin1Char('.');
        } else if (c == QLatin1Char('?')) {
            while (stop < n && m_sql[stop] >= QLatin1Char('0') && m_sql[stop] <= QLatin1Char('9'))
                ++stop;
            token.kind = SqlToken::Kind::Parameter;
        }
        token.source = QStringView(m_sql).sliced(m_pos, stop - m_pos);
        m_pos = stop;
        return true;
    }

private:
    const QString& m_sql;
    qsizetype m_pos = 0;
};

// A closed text token's value: the quotes taken off, doubled apostrophes made single.
QString TextValue(const SqlToken& token)
{
    return token.source.sliced(1, token.source.size() - 2).toString().replace(QLatin1String("''"), QLatin1String("'"));
}

QString IsoDate(const SqlToken& token)
{
    return QStringLiteral("'%1-%2-%3'")
        .arg(token.year, 4, 10, QLatin1Char('0'))
        .arg(token.month, 2, 10, QLatin1Char('0'))
        .arg(token.day, 2, 10, QLatin1Char('0'));
}

// Yes/True or No/False as a bare word: 1 or 0; -1 for any other word.
int BooleanWord(const SqlToken& token)
{
    const QStringView word = token.source;
    if (token.qualified || word[0].isDigit())
        return -1;
    if (word.compare(u"yes", Qt::CaseInsensitive) == 0 || word.compare(u"true", Qt::CaseInsensitive) == 0)
        return 1;
    if (word.compare(u"no", Qt::CaseInsensitive) == 0 || word.compare(u"false", Qt::CaseInsensitive) == 0)
        return 0;
    return -1;
}

// CAST(X'hex' AS TEXT): the text, NULs included, as one literal expression.
QString TextAsBytes(const QString& text)
{
    return QStringLiteral("CAST(X'") + QString::fromLatin1(StoredUtf8(text).toHex()) + QStringLiteral("' AS TEXT)");
}

// The name a LIKE may follow, with the table before its dot, as its place in the statement written so far.
class LikeSubject
{
public:
    // Before `token`, a word that is no keyword, is written at the end of `out`.
    void Word(const SqlToken& token, const QString& out)
    {
        if (!(token.qualified && m_end == out.size() - 1))
            m_start = out.size();
        m_end = out.size() + token.source.size();
    }

    // At a LIKE: whether the name stands right before it (a NOT between them allowed), and where; forgotten after.
    bool Take(const QString& out, qsizetype* start, qsizetype* end)
    {
        const QStringView between = m_start < 0 ? QStringView() : QStringView(out).sliced(m_end).trimmed();
        const bool found = m_start >= 0 && (between.isEmpty() || between.compare(u"not", Qt::CaseInsensitive) == 0);
        *start = m_start;
        *end = m_end;
        m_start = m_end = -1;
        return found;
    }

private:
    qsizetype m_start = -1;
    qsizetype m_end = -1;
};

bool IsWord(const SqlToken& token, QStringView word)
{
    return !token.qualified && token.source.compare(word, Qt::CaseInsensitive) == 0;
}

// A text as SQLite reads it whole: between apostrophes, or as its bytes when it holds a NUL.
QString SqliteText(const QString& value)
{
    return value.contains(QChar(0)) ? TextAsBytes(value) : QuoteForDatabase(value);
}

QString SqliteForm(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    SqlLexer lexer(sql);
    SqlToken token;
    LikeSubject subject;
    // A LIKE on a column stored as typed reads the column and its pattern with the letters in their stored forms.
    bool typedPattern = false;
    while (lexer.Next(token)) {
        if (typedPattern && !token.source.trimmed().isEmpty()) {
            typedPattern = false;
            if (token.kind == SqlToken::Kind::Text && token.closed) {
                out += SqliteText(TypedAsStored(TextValue(token)));
                continue;
            }
        }
        switch (token.kind) {
        case SqlToken::Kind::Text:
            // SQLite ends a statement at a NUL: a text holding any is written as the bytes of its UTF-8 form,
            // one expression however many NULs it holds. Elsewhere a NUL stays, and the one-statement check
            // refuses what follows it.
            if (token.closed && token.source.contains(QChar(0)))
                out += TextAsBytes(TextValue(token));
            else
                out += token.source;
            break;
        case SqlToken::Kind::Date:
            out += IsoDate(token);
            break;
        case SqlToken::Kind::Word:
            if (const int boolean = BooleanWord(token); boolean >= 0) {
                out += QLatin1Char(boolean ? '1' : '0');
                break;
            }
            if (IsWord(token, u"like")) {
                qsizetype start, end;
                if (subject.Take(out, &start, &end)
                    && StoredFormOf(QStringView(out).sliced(start, end - start)) == StoredForm::AsTyped) {
                    out.replace(start, end - start, SqliteTypedTextSql(out.sliced(start, end - start)));
                    typedPattern = true;
                }
            } else if (!IsWord(token, u"not")) {
                subject.Word(token, out);
            }
            out += token.source;
            break;
        default:
            out += token.source;
        }
    }
    return out;
}

} // namespace

const QString& NulRefusal()
{
    static const QString text = QStringLiteral("A text holding a NUL character cannot be sent to PostgreSQL");
    return text;
}

namespace {

// What our LIKE reads as another letter than ILIKE, which lowers its texts, does, and that letter: the characters
// whose case folding is not their lower case; and a capital sigma, which lower() makes ς at a word's end or before
// a wildcard. Both sides of ILIKE get the letter. İ folds to itself, and lower() would make it i and a combining
// dot, which our LIKE tells from İ: it gets a private-use character that lower() keeps.
constexpr std::pair<char16_t, char16_t> kLikeLetters[]
    = {{0x03A3, 0x03C3}, {0x03C2, 0x03C3}, {0x00B5, 0x03BC}, {0x0130, 0xE130}, {0x017F, 0x0073}, {0x0345, 0x03B9},
       {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA}, {0x03F1, 0x03C1},
       {0x03F5, 0x03B5}, {0x1C80, 0x0432}, {0x1C81, 0x0434}, {0x1C82, 0x043E}, {0x1C83, 0x0441}, {0x1C84, 0x0442},
       {0x1C85, 0x0442}, {0x1C86, 0x044A}, {0x1C87, 0x0463}, {0x1C88, 0xA64B}, {0x1E9B, 0x1E61}, {0x1FBE, 0x03B9}};

QChar LikeLetter(QChar c)
{
    return FormIn(kLikeLetters, c);
}

// ", 'from', 'to')": the rest of a translate() by a table of pairs.
template <size_t N>
QString TranslateArguments(const std::pair<char16_t, char16_t> (&pairs)[N])
{
    QString from, to;
    for (const auto& [a, b] : pairs) {
        from += QChar(a);
        to += QChar(b);
    }
    return QStringLiteral(", '%1', '%2')").arg(from, to);
}

// The two ends of the expression that gives a text what our NOCASE and like() read, short of the case: the
// exchanged stored forms (or, in a column stored as typed, the letters), the composed form, the letters of
// kLikeLetters.
const QString& ComparableStart()
{
    static const QString start = QStringLiteral("translate(normalize(translate(");
    return start;
}

const QString& ComparableEnd(StoredForm form)
{
    static const QString rest = QStringLiteral(", NFC)") + TranslateArguments(kLikeLetters);
    static const QString encoded = TranslateArguments(kComparedForms) + rest;
    static const QString typed = TranslateArguments(kTypedForms) + rest;
    return form == StoredForm::Encoded ? encoded : typed;
}

// A LIKE pattern's text as ComparableEnd leaves a column's.
QString ComparableText(const QString& text, StoredForm form)
{
    QString exchanged = text;
    for (QChar& c : exchanged)
        c = form == StoredForm::Encoded ? ComparedForm(c) : FormIn(kTypedForms, c);
    QString comparable = exchanged.normalized(QString::NormalizationForm_C);
    for (QChar& c : comparable)
        c = LikeLetter(c);
    return comparable;
}

class PostgresEmitter
{
public:
    void Emit(const SqlToken& token)
    {
        if (m_likePattern) {
            if (token.source.trimmed().isEmpty()) {
                out += token.source;
                return;
            }
            m_likePattern = false;
            if (token.kind != SqlToken::Kind::Text || !token.closed) {
                Fail(LikeRefusal());
                return;
            }
            // No text on PostgreSQL holds a NUL, so a pattern with one, which could not be sent, matches none:
            // it becomes Null, which lists no row (with NOT as well).
            out += token.source.contains(QChar(0)) ? QStringLiteral("NULL") : LikePattern(TextValue(token), m_likeForm);
            return;
        }
        if (token.source.contains(QChar(0)))
            Fail(NulRefusal());
        switch (token.kind) {
        case SqlToken::Kind::Text:
            if (token.closed && token.source.contains(QLatin1Char('\\')))
                out += TextLiteral(TextValue(token));
            else
                out += token.source;
            break;
        case SqlToken::Kind::Date:
            out += QStringLiteral("DATE ") + IsoDate(token);
            break;
        case SqlToken::Kind::Word:
            EmitWord(token);
            break;
        case SqlToken::Kind::Parameter:
            EmitParameter(token.source.sliced(1));
            break;
        default:
            out += token.source;
        }
    }

    void Finish()
    {
        if (m_likePattern)
            Fail(LikeRefusal());
    }

    QString out;
    QString error;

private:
    static QString LikeRefusal()
    {
        return QStringLiteral("LIKE on PostgreSQL takes its pattern as a text between apostrophes");
    }

    void Fail(const QString& text)
    {
        if (error.isEmpty())
            error = text;
    }

    void EmitWord(const SqlToken& token)
    {
        if (const int boolean = BooleanWord(token); boolean >= 0) {
            out += boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            return;
        }
        if (IsWord(token, u"like")) {
            EmitLike();
            return;
        }
        if (IsWord(token, u"autoincrement") && EmitIdentity())
            return;
        if (!IsWord(token, u"not"))
            m_subject.Word(token, out);
        out += token.source;
    }

    // ?N is $N; a bare ? is numbered after the highest number so far, as SQLite numbers it.
    void EmitParameter(QStringView number)
    {
        int n = number.isEmpty() ? m_lastParameter + 1 : number.toInt();
        m_lastParameter = std::max(m_lastParameter, n);
        out += QLatin1Char('$') + QString::number(n);
    }

    // A key that SQLite numbers without reusing a number: an identity column.
    bool EmitIdentity()
    {
        static const QRegularExpression key(QStringLiteral("\\bINTEGER\\s+PRIMARY\\s+KEY\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = key.match(out);
        if (!match.hasMatch())
            return false;
        out.replace(match.capturedStart(),
                    match.capturedLength(),
                    QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
        return true;
    }

    // The column is read as our LIKE reads it (ComparableStart), and the pattern as its column is.
    void EmitLike()
    {
        qsizetype start, end;
        m_likeForm = StoredForm::Encoded;
        if (m_subject.Take(out, &start, &end)) {
            m_likeForm = StoredFormOf(QStringView(out).sliced(start, end - start));
            out.insert(end, ComparableEnd(m_likeForm));
            out.insert(start, ComparableStart());
        }
        out += QStringLiteral("ILIKE");
        m_likePattern = true;
    }

    // A text with a backslash is written in the escape form, which reads the same whatever the server's
    // standard_conforming_strings says.
    static QString TextLiteral(const QString& value)
    {
        QString literal = value;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        if (!literal.contains(QLatin1Char('\\')))
            return QLatin1Char('\'') + literal + QLatin1Char('\'');
        return QStringLiteral("E'") + literal.replace(QLatin1Char('\\'), QLatin1String("\\\\")) + QLatin1Char('\'');
    }

    // PostgreSQL refuses LIKE under a nondeterministic collation: ILIKE under the ICU root collation matches as
    // our like() does. Its wildcards and its escape (a backslash) are written as plain characters.
    static QString LikePattern(const QString& access, StoredForm form)
    {
        QString pattern;
        for (const QChar c : ComparableText(access, form)) {
            switch (c.unicode()) {
            case '*':
                pattern += QLatin1Char('%');
                break;
            case '?':
                pattern += QLatin1Char('_');
                break;
            case '%':
            case '_':
            case '\\':
                pattern += QLatin1Char('\\');
                pattern += c;
                break;
            default:
                pattern += c;
            }
        }
        return TextLiteral(pattern) + QStringLiteral(" COLLATE \"und-x-icu\"");
    }

    LikeSubject m_subject;
    StoredForm m_likeForm = StoredForm::Encoded;
    bool m_likePattern = false;
    int m_lastParameter = 0;
};

} // namespace

bool TranslateAccessSql(const QString& sql, SqlEngine engine, QString* translated, QString* error)
{
    if (engine == SqlEngine::Sqlite) {
        *translated = SqliteForm(sql);
        return true;
    }
    PostgresEmitter emitter;
    SqlLexer lexer(sql);
    SqlToken token;
    while (lexer.Next(token))
        emitter.Emit(token);
    emitter.Finish();
    *translated = emitter.out;
    *error = emitter.error;
    return emitter.error.isEmpty();
}

QString TranslateAccessSql(const QString& sql, SqlEngine engine)
{
    QString translated, error;
    if (TranslateAccessSql(sql, engine, &translated, &error))
        return translated;
    // A statement that cannot be sent as written still fails on the server, with the reason.
    return QStringLiteral("DO $velmora$BEGIN RAISE EXCEPTION '%1'; END$velmora$")
        .arg(error.replace(QLatin1Char('\''), QLatin1String("''")).replace(QLatin1Char('%'), QLatin1String("%%")));
}

QString TableColumnsSql(const QString& table, SqlEngine engine)
{
    if (engine == SqlEngine::Sqlite)
        return QStringLiteral("SELECT name, type, pk FROM pragma_table_info(%1)").arg(QuoteForDatabase(table));
    return QStringLiteral(
               "SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type, "
               "CASE WHEN EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
               "AND a.attnum = ANY (i.indkey)) THEN 1 ELSE 0 END AS pk FROM pg_attribute a "
               "WHERE a.attrelid = to_regclass(%1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum")
        .arg(QuoteForDatabase(table));
}

StoredForm StoredFormOf(QStringView column)
{
    const QStringView bare = column.sliced(column.lastIndexOf(QLatin1Char('.')) + 1);
    for (const char* typed : kTypedColumns) {
        const QLatin1StringView name(typed);
        if ((name.contains(QLatin1Char('.')) ? column : bare).compare(name, Qt::CaseInsensitive) == 0)
            return StoredForm::AsTyped;
    }
    return StoredForm::Encoded;
}

QString PgTextKeySql(const QString& expression, StoredForm form)
{
    return QStringLiteral("lower(") + ComparableStart() + expression + ComparableEnd(form)
        + QStringLiteral(" COLLATE \"und-x-icu\")");
}

QString SqliteTypedTextSql(const QString& expression)
{
    QString sql = expression;
    for (const auto& [form, letter] : kTypedForms)
        sql = QStringLiteral("replace(%1, '%2', '%3')").arg(sql, QChar(letter), QChar(form));
    return sql;
}

QString SameTextSql(const QString& column, const QString& value, SqlEngine engine)
{
    const StoredForm form = StoredFormOf(column);
    if (engine == SqlEngine::Postgres)
        return PgTextKeySql(column, form) + QStringLiteral(" = ") + PgTextKeySql(value, form);
    if (form == StoredForm::Encoded)
        return column + QLatin1Char('=') + value;
    // The index of such a column is on this expression under NOCASE.
    return SqliteTypedTextSql(column) + QStringLiteral(" COLLATE NOCASE = ") + SqliteTypedTextSql(value);
}

QString SortedTextSql(const QString& column, SqlEngine engine)
{
    return engine == SqlEngine::Sqlite ? column : PgTextKeySql(column, StoredFormOf(column));
}

int CompareNoCaseUtf8(const char* a, int na, const char* b, int nb)
{
    // Neighbours in an index often share a long start, which decides nothing. The rest, when it holds Latin-1
    // characters only (nearly every stored text), is compared without decoding it into strings: each character
    // folded as the full comparison folds it, so the order is the same. The full comparison of the rests keeps
    // a byte-order mark at their start, as it does at a text's start; but texts that start with one are decoded
    // their own way (a sequence cut at the end is dropped), so their start is not skipped. Equal bytes are equal
    // texts, which an index of names meets often.
    if (na == nb && (na == 0 || std::memcmp(a, b, size_t(na)) == 0))
        return 0;
    const bool markFirst = na >= 3 && std::string_view(a, 3) == "\xEF\xBB\xBF";
    int same = markFirst ? 0
                         : CommonStart(reinterpret_cast<const unsigned char*>(a),
                                       reinterpret_cast<const unsigned char*>(b),
                                       std::min(na, nb));
    // A character after the shared start may compose with the start's last one; an ASCII character never does,
    // so the rests are compared from the last one of those in the shared start.
    const auto nonAscii
        = [](const char* s, int n, int at) { return at < n && static_cast<unsigned char>(s[at]) >= 0x80; };
    if (nonAscii(a, na, same) || nonAscii(b, nb, same)) {
        do
            --same;
        while (same > 0 && static_cast<unsigned char>(a[same]) >= 0x80);
        same = std::max(same, 0);
    }
    const auto* ua = reinterpret_cast<const unsigned char*>(a) + same;
    const auto* ub = reinterpret_cast<const unsigned char*>(b) + same;
    na -= same;
    nb -= same;
    const std::array<char16_t, 256>& folded = Latin1Folded();
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const int ca = NextLatin1(ua, na, i);
        const int cb = NextLatin1(ub, nb, j);
        if (ca < 0 || cb < 0)
            return CompareFolded(ua, na, ub, nb);
        // A character that differs decides, unless what follows it in either text may compose with it.
        if (const int diff = folded[ca] - folded[cb])
            return MayCompose(ua, na, i) || MayCompose(ub, nb, j) ? CompareFolded(ua, na, ub, nb) : diff;
    }
    // The rest of the longer text may hold characters only the full comparison reads, but the shorter text is
    // its prefix under either: the longer sorts after.
    if (i < na)
        return 1;
    return j < nb ? -1 : 0;
}

int CompareNoCase(const QString& a, const QString& b)
{
    return NoCaseKey(a).compare(NoCaseKey(b));
}

bool AccessLike(const QString& pattern, const QString& text)
{
    const std::u32string folded = Folded(pattern);
    return WildcardPattern<char32_t>(folded).Matches(Folded(text));
}

QString TextFromUtf8(const char* data, qsizetype size)
{
    // QString::fromUtf8 drops a leading byte-order mark; a stored text keeps every character it was given.
    if (size >= 3 && std::string_view(data, 3) == "\xEF\xBB\xBF") {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(data, size));
    }
    return QString::fromUtf8(data, size);
}

QByteArray StoredUtf8(const QString& text)
{
    // A lone surrogate has no UTF-8 form; the encoder would write '?', which LIKE then reads as a wildcard.
    const auto lone = [&](qsizetype i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
        return c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate());
    };
    qsizetype i = 0;
    while (i < text.size() && !lone(i))
        ++i;
    if (i == text.size())
        return text.toUtf8();
    QString whole = text;
    for (; i < whole.size(); ++i)
        if (lone(i))
            whole[i] = QChar::ReplacementCharacter;
    return whole.toUtf8();
}

int RegisterAccessFunctions(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, NoCaseCollation);
    return rc;
}
