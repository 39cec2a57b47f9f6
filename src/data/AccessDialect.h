#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// Rewrites a statement in the program's Access dialect into SQLite's: #dd-mm-yyyy# becomes the ISO date
// text, the bare words Yes/No/True/False become 1/0. Text between apostrophes, double quotes or brackets is
// left as it stands, except that a text between apostrophes that holds a NUL is written as its bytes
// (CAST(X'...' AS TEXT)) so that the statement keeps the whole text.
QString TranslateAccessSql(const QString& sql);

// Registers like() with the Access wildcards (* any run, ? one character) and the Unicode-aware NOCASE
// collation. Every connection to the file must register them: an index built under one NOCASE and read
// under another is corrupt.
int RegisterAccessFunctions(sqlite3* db);

// The letter-case-insensitive comparison and match behind NOCASE and like(), for any text.
int CompareNoCase(const QString& a, const QString& b);
// The same comparison for UTF-8 text, as NOCASE meets it.
int CompareNoCaseUtf8(const char* a, int na, const char* b, int nb);
// The stored forms of a genuine ÿ and þ count as those letters.
bool AccessLike(const QString& pattern, const QString& text);

// Text as SQLite holds it, both ways: a leading U+FEFF is kept, and a lone surrogate, which UTF-8 cannot
// hold, is written as U+FFFD.
QString TextFromUtf8(const char* data, qsizetype size);
QByteArray StoredUtf8(const QString& text);
