#include "data/AccessDialect.h"

#include <QStringList>
#include <sqlite3.h>

namespace {

bool IsIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Reads #d-m-yyyy# at `pos` (on the first #); on success appends 'yyyy-mm-dd' and moves `pos` past it.
bool TranslateDateLiteral(const QString& sql, qsizetype& pos, QString& out)
{
    static const QLatin1Char hash('#');
    const qsizetype end = sql.indexOf(hash, pos + 1);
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
    out += QStringLiteral("'%1-%2-%3'")
               .arg(numbers[2], 4, 10, QLatin1Char('0'))
               .arg(numbers[1], 2, 10, QLatin1Char('0'))
               .arg(numbers[0], 2, 10, QLatin1Char('0'));
    pos = end + 1;
    return true;
}

QString BooleanWord(QStringView word)
{
    if (word.compare(u"yes", Qt::CaseInsensitive) == 0 || word.compare(u"true", Qt::CaseInsensitive) == 0)
        return QStringLiteral("1");
    if (word.compare(u"no", Qt::CaseInsensitive) == 0 || word.compare(u"false", Qt::CaseInsensitive) == 0)
        return QStringLiteral("0");
    return {};
}

bool IsAscii(const unsigned char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

int AsciiCompareNoCase(const unsigned char* a, int na, const unsigned char* b, int nb)
{
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        const int ca = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : a[i];
        const int cb = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : b[i];
        if (ca != cb)
            return ca - cb;
    }
    return na - nb;
}

int NoCaseCollation(void*, int na, const void* a, int nb, const void* b)
{
    const auto* ua = static_cast<const unsigned char*>(a);
    const auto* ub = static_cast<const unsigned char*>(b);
    if (IsAscii(ua, na) && IsAscii(ub, nb))
        return AsciiCompareNoCase(ua, na, ub, nb);
    return CompareNoCase(QString::fromUtf8(reinterpret_cast<const char*>(ua), na),
                         QString::fromUtf8(reinterpret_cast<const char*>(ub), nb));
}

// Access wildcards on already case-folded texts: * any run, ? one character; backtracks to the last *.
template <typename Text>
bool WildcardMatch(const Text& pattern, const Text& text)
{
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    const qsizetype np = pattern.size(), nt = text.size();
    while (t < nt) {
        if (p < np && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < np && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < np && pattern[p] == '*')
        ++p;
    return p == np;
}

void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    const auto* pattern = sqlite3_value_text(argv[0]);
    const int np = sqlite3_value_bytes(argv[0]);
    const auto* text = sqlite3_value_text(argv[1]);
    const int nt = sqlite3_value_bytes(argv[1]);
    bool match;
    if (IsAscii(pattern, np) && IsAscii(text, nt)) {
        QByteArray p(reinterpret_cast<const char*>(pattern), np);
        QByteArray t(reinterpret_cast<const char*>(text), nt);
        match = WildcardMatch(p.toLower(), t.toLower());
    } else {
        match = AccessLike(QString::fromUtf8(reinterpret_cast<const char*>(pattern), np),
                           QString::fromUtf8(reinterpret_cast<const char*>(text), nt));
    }
    sqlite3_result_int(context, match ? 1 : 0);
}

} // namespace

QString TranslateAccessSql(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype stop = j < n ? j + 1 : n;
            for (qsizetype k = i; k < stop; ++k) {
                // SQLite ends a statement at a NUL, so a NUL in a text is spliced in as char(0) to keep the
                // text whole. Elsewhere it stays, and the one-statement check refuses what follows it.
                if (sql[k] == QChar(0) && c == QLatin1Char('\''))
                    out += QLatin1String("'||char(0)||'");
                else
                    out += sql[k];
            }
            i = stop;
        } else if (c == QLatin1Char('#')) {
            if (!TranslateDateLiteral(sql, i, out)) {
                out += c;
                ++i;
            }
        } else if (IsIdentifierChar(c)) {
            qsizetype j = i;
            while (j < n && IsIdentifierChar(sql[j]))
                ++j;
            const QStringView word = QStringView(sql).mid(i, j - i);
            const bool qualified = i > 0 && sql[i - 1] == QLatin1Char('.');
            const QString boolean = (qualified || word[0].isDigit()) ? QString() : BooleanWord(word);
            if (boolean.isEmpty())
                out += word;
            else
                out += boolean;
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

int CompareNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

bool AccessLike(const QString& pattern, const QString& text)
{
    return WildcardMatch(pattern.toCaseFolded(), text.toCaseFolded());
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
