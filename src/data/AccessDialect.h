#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

enum class SqlEngine { Sqlite, Postgres };

// Rewrites a statement in the program's Access dialect into the engine's. Text between apostrophes, double
// quotes or brackets is left as it stands, except as said below.
// SQLite: #dd-mm-yyyy# becomes the ISO date text, the bare words Yes/No/True/False become 1/0, and a text
// between apostrophes that holds a NUL is written as its bytes (CAST(X'...' AS TEXT)) so that the statement
// keeps the whole text.
// PostgreSQL: #dd-mm-yyyy# becomes DATE 'yyyy-mm-dd', Yes/No/True/False become TRUE/FALSE, and x LIKE 'p'
// becomes a case-blind ILIKE with the Access wildcards (* any run, ? one character) as PostgreSQL writes them.
// On both, x LIKE 'p' on a column stored as typed (StoredFormOf) reads x and p with ÿ and þ as the letters.
// libpq ends a statement at a NUL, so a statement holding one anywhere cannot be sent: it is refused; but a
// LIKE pattern that holds one, which no text there can match, becomes Null and lists no row.
// Returns false with *error set when the statement cannot be translated (never on SQLite).
bool TranslateAccessSql(const QString& sql, SqlEngine engine, QString* translated, QString* error);
// The same; a statement that cannot be translated comes back as one that fails on the server with the reason.
QString TranslateAccessSql(const QString& sql, SqlEngine engine = SqlEngine::Sqlite);

// Why a text holding a NUL is refused on PostgreSQL, in a statement or as a bound value.
const QString& NulRefusal();

// The one rule by which texts are the same text on either engine: both in composed form (NFC), compared without
// regard to letter case, nothing ignored; the stored forms of an apostrophe and a bar (U+00FF, U+00FE) equal
// neither ÿ nor þ, which fold with their capitals. SQLite's NOCASE follows it; on PostgreSQL, whose case-blind
// ICU collation ignores what the rule does not, `column = value` becomes a comparison of PgTextKeySql forms.
// A column stored as typed holds no stored forms: there ÿ and þ are the letters (and their private-use stored
// forms too), an apostrophe and a bar themselves; its comparisons, LIKE included, read it so on both engines.
enum class StoredForm { Encoded, AsTyped };
// How a column (a bare or a table-qualified name) holds its text: the reseller's order number, the registration
// code, the device type's and the other lookup tables' names and the preference key are stored as typed.
StoredForm StoredFormOf(QStringView column);
// `column = value` under the rule, as the column holds its text, in the engine's form.
QString SameTextSql(const QString& column, const QString& value, SqlEngine engine);
// The expression that gives a text its form under the rule on PostgreSQL; indexes are built on it.
QString PgTextKeySql(const QString& expression, StoredForm form = StoredForm::Encoded);
// On SQLite, a column stored as typed as NOCASE reads it, for an index and a comparison under NOCASE.
QString SqliteTypedTextSql(const QString& expression);
// What ORDER BY sorts a text column by under the rule.
QString SortedTextSql(const QString& column, SqlEngine engine);

// A table's columns in their order, as rows of name, declared type and pk (1 for the key column).
QString TableColumnsSql(const QString& table, SqlEngine engine);

// Registers like() with the Access wildcards (* any run, ? one character) and the Unicode-aware NOCASE
// collation. Every connection to the file must register them: an index built under one NOCASE and read
// under another is corrupt.
int RegisterAccessFunctions(sqlite3* db);

// The letter-case-insensitive comparison and match behind NOCASE and like(), for any text.
int CompareNoCase(const QString& a, const QString& b);
// The same comparison for UTF-8 text, as NOCASE meets it.
int CompareNoCaseUtf8(const char* a, int na, const char* b, int nb);
// The stored forms of a genuine ÿ and þ count as those letters; an apostrophe's and a bar's as themselves.
bool AccessLike(const QString& pattern, const QString& text);

// Text as SQLite holds it, both ways: a leading U+FEFF is kept, and a lone surrogate, which UTF-8 cannot
// hold, is written as U+FFFD.
QString TextFromUtf8(const char* data, qsizetype size);
QByteArray StoredUtf8(const QString& text);
