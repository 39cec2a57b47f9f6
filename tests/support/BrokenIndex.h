#pragma once

#include <QString>

// Writes a few users to the database at `path` through a connection whose NOCASE sorts the other way round,
// as another program might: the name index then disagrees with the program's collation, a corruption that
// PRAGMA integrity_check reports.
void WriteUsersUnderAForeignCollation(const QString& path);
