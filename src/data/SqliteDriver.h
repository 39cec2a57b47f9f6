#pragma once

#include "data/DbDriver.h"

// The SQLite driver: the program's file, with the Access functions and collation registered.
// A read-only connection changes nothing in the file, not even its journal setting or a later version's columns,
// and needs no writable folder.
enum class SqliteAccess { ReadWrite, ReadOnly };
std::unique_ptr<DbConnection>
OpenSqliteConnection(const QString& path, DbError* error, SqliteAccess access = SqliteAccess::ReadWrite);
