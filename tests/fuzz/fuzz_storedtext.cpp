// Stored text: encoding keeps the length, leaves no apostrophe or bar and decodes to the text (the two
// private-use stored forms, typed as such, as U+FFFD); the text
// written into SQL, encoded or quoted, reads back from SQLite as written (a lone surrogate as U+FFFD) and
// equals itself under the collation.
#include "FuzzInput.h"
#include "data/AccessDialect.h"
#include "data/StoredText.h"

#include <sqlite3.h>

namespace {

sqlite3* Connection()
{
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        RegisterAccessFunctions(opened);
        return opened;
    }();
    return db;
}

// The literal as SQLite returns it, and whether it equals itself under NOCASE.
QString ReadBack(const QString& literal, bool* equal)
{
    const QString sql = QStringLiteral("SELECT %1, %1 = %1 COLLATE NOCASE").arg(literal);
    const QByteArray bytes = StoredUtf8(TranslateAccessSql(sql));
    sqlite3_stmt* statement = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(Connection(), bytes.constData(), int(bytes.size()), &statement, nullptr)
               == SQLITE_OK);
    FUZZ_CHECK(sqlite3_step(statement) == SQLITE_ROW);
    const QString text = TextFromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                      sqlite3_column_bytes(statement, 0));
    *equal = sqlite3_column_int(statement, 1) == 1;
    sqlite3_finalize(statement);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = TextOf(data, size);
    const QString encoded = EncodeForDatabase(text);
    FUZZ_CHECK(encoded.size() == text.size());
    FUZZ_CHECK(!encoded.contains(QLatin1Char('\'')) && !encoded.contains(QLatin1Char('|')));
    QString typed = text;
    for (QChar& c : typed)
        if (c.unicode() == 0xE0FE || c.unicode() == 0xE0FF)
            c = QChar::ReplacementCharacter;
    FUZZ_CHECK(DecodeFromDatabase(encoded) == typed);

    // What SQLite can hold: the text with each lone surrogate as U+FFFD, one unit for one.
    const auto held = [](const QString& written) {
        const QByteArray utf8 = StoredUtf8(written);
        return TextFromUtf8(utf8.constData(), utf8.size());
    };
    FUZZ_CHECK(held(text).size() == text.size());
    bool equal = false;
    FUZZ_CHECK(DecodeFromDatabase(ReadBack(QLatin1Char('\'') + encoded + QLatin1Char('\''), &equal)) == held(typed));
    FUZZ_CHECK(equal);
    FUZZ_CHECK(ReadBack(QuoteForDatabase(text), &equal) == held(text));
    FUZZ_CHECK(equal);
    return 0;
}
