/*
 * Inserts users over a raw SQLite connection on which NOCASE has been replaced by a reversed
 * comparison.
 */
#include "support/BrokenIndex.h"

#include <QByteArray>
#include <QFile>
#include <sqlite3.h>

namespace {

// The operands are swapped: 'Bravo' sorts before 'alpha' by bytes, so here it comes after. SQLite
// passes the lengths because the text need not end in a null.
int ReversedCompare(void*, int leftSize, const void* left, int rightSize, const void* right)
{
    const QByteArray a(static_cast<const char*>(left), leftSize), b(static_cast<const char*>(right), rightSize);
    return b.compare(a);
}

} // namespace

void WriteUsersUnderAForeignCollation(const QString& path)
{
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    // This must come before the INSERT, since SQLite places index entries by the collation
    // registered on the writing connection.
    sqlite3_create_collation(other, "NOCASE", SQLITE_UTF8, nullptr, ReversedCompare);
    const int rc
        = sqlite3_exec(other,
                       "INSERT INTO Users (Name) VALUES ('alpha'), ('Bravo'), ('charlie'), ('Delta'), ('echo')",
                       nullptr,
                       nullptr,
                       nullptr);
    sqlite3_close(other);
    if (rc != SQLITE_OK)
        qFatal("cannot write to %s", qPrintable(path));
}
