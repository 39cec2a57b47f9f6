#pragma once

#include "data/DbDriver.h"

// The SQLite driver: the program's file, with the Access functions and collation registered.
std::unique_ptr<DbConnection> OpenSqliteConnection(const QString& path, DbError* error);
