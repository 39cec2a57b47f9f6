#pragma once

#include "data/Database.h"

#include "data/WorkControl.h"

#include <QStringList>

// Why backing up and compacting are not offered on a PostgreSQL database.
inline const char* kServerDatabaseTools = "The database is on a PostgreSQL server: back it up and compact it with "
                                          "the server's own tools (pg_dump, VACUUM)";

// True for the failure of a step that was cancelled.
bool IsCancelled(const DbError& error);

// True when `path` names the file of the open database (through any link or spelling of the path): writing
// a file there would replace the database under its connection.
bool IsDatabaseFile(Database& database, const QString& path);

// Copies the database of `database` to `path` with SQLite's online backup: one consistent snapshot of what
// was committed, taken while other connections go on writing. The copy is written beside the target and
// renamed over it once it is complete, so a failure or a cancel leaves nothing under the name. The open
// database file itself is refused as the target.
bool BackUpDatabase(Database& database, const QString& path, WorkControl& control, DbError* error);

// PRAGMA integrity_check: its findings, {"ok"} for a sound database.
bool CheckDatabase(Database& database, QStringList* findings, WorkControl& control, DbError* error);

// VACUUM, with the file's size in bytes before and after.
bool CompactDatabase(Database& database, qint64* sizeBefore, qint64* sizeAfter, WorkControl& control, DbError* error);

struct CheckAndCompactResult
{
    // The check's findings: {"ok"} for a sound database.
    QStringList findings;
    bool compacted = false;
    // The database file's size in bytes before and after (after = before when nothing was compacted).
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;
};

// The check and, when it finds the database sound, compacting. False with *error when the engine fails or the
// step is cancelled (a failing check is no such failure: it is a result that was not compacted).
bool CheckAndCompactDatabase(Database& database, CheckAndCompactResult* result, WorkControl& control, DbError* error);
