// The Access dialect: any statement text is rewritten and handed to SQLite without harm, its PostgreSQL form holds
// no NUL, like() agrees with a plain reference matcher on any pattern and text, and NOCASE orders any two UTF-8
// texts as the comparison of the decoded texts does.
#include "FuzzInput.h"
#include "data/AccessDialect.h"

#include <QList>

#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace {

sqlite3* Connection()
{
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        RegisterAccessFunctions(opened);
        sqlite3_exec(opened,
                     "CREATE TABLE t (n TEXT COLLATE NOCASE, d DATE, b BOOLEAN); "
                     "INSERT INTO t VALUES ('Müller', '2003-02-01', 1), ('x', NULL, 0);",
                     nullptr,
                     nullptr,
                     nullptr);
        return opened;
    }();
    return db;
}

// A text as LIKE compares it: the stored forms of an apostrophe and a bar exchanged with those of ÿ and þ, composed,
// folded.
QList<uint> Compared(const QString& text)
{
    QString exchanged = text;
    for (QChar& c : exchanged) {
        const char16_t u = c.unicode();
        if (u == 0x00FF || u == 0x00FE || u == 0xE0FF || u == 0xE0FE)
            c = QChar(char16_t(u < 0x100 ? u + 0xE000 : u - 0xE000));
    }
    return exchanged.normalized(QString::NormalizationForm_C).toCaseFolded().toUcs4();
}

// * any run, ? one character, over compared characters: the textbook table of prefixes.
bool ReferenceLike(const QString& pattern, const QString& text)
{
    const QList<uint> p = Compared(pattern);
    const QList<uint> t = Compared(text);
    std::vector<char> row(size_t(t.size()) + 1, 0), next(row.size());
    row[0] = 1;
    for (qsizetype i = 0; i < p.size(); ++i) {
        next.assign(row.size(), 0);
        if (p[i] == '*') {
            char any = 0;
            for (size_t j = 0; j < row.size(); ++j)
                next[j] = any = char(any | row[j]);
        } else {
            for (size_t j = 1; j < row.size(); ++j)
                next[j] = row[j - 1] && (p[i] == '?' || p[i] == t[qsizetype(j - 1)]);
        }
        row.swap(next);
    }
    return row.back();
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The raw bytes cut at the first line break, as two texts that SQLite hands the collation.
void CheckCollation(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto cut = static_cast<const char*>(std::memchr(bytes, '\n', size));
    if (!cut)
        return;
    const int na = int(cut - bytes);
    const char* b = cut + 1;
    const int nb = int(size) - na - 1;
    const int full = Sign(CompareNoCase(TextFromUtf8(bytes, na), TextFromUtf8(b, nb)));
    FUZZ_CHECK(Sign(CompareNoCaseUtf8(bytes, na, b, nb)) == full);
    FUZZ_CHECK(Sign(CompareNoCaseUtf8(b, nb, bytes, na)) == -full);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckCollation(data, size);
    const QString input = TextOf(data, size);

    // libpq would end a statement at a NUL: the PostgreSQL form never holds one.
    FUZZ_CHECK(!TranslateAccessSql(input, SqlEngine::Postgres).contains(QChar(0)));

    const QByteArray sql = StoredUtf8(TranslateAccessSql(input));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Connection(), sql.constData(), int(sql.size()), &statement, nullptr) == SQLITE_OK
        && statement && sqlite3_stmt_readonly(statement)) {
        for (int rows = 0; rows < 100 && sqlite3_step(statement) == SQLITE_ROW; ++rows) { }
    }
    sqlite3_finalize(statement);

    // Pattern and text at the first line break; surrogates and byte-order marks left out of the comparison,
    // where the reference knows neither.
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    if (cut < 0 || input.size() > 400)
        return 0;
    const QString pattern = input.left(cut);
    const QString text = input.mid(cut + 1);
    for (QChar c : input)
        if (c.isSurrogate() || c.unicode() == 0xFEFF)
            return 0;
    FUZZ_CHECK(AccessLike(pattern, text) == ReferenceLike(pattern, text));
    return 0;
}
