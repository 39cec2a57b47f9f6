#pragma once

#include "data/DbDriver.h"

// The PostgreSQL driver (libpq): statements in the program's dialect translated for PostgreSQL, a query's rows
// read through a cursor on the server in batches, fields typed by their column's type.
std::unique_ptr<DbConnection> ConnectPostgres(const QString& conninfo, DbError* error);

// DbError's number for a SQLSTATE: its five characters read as a base-36 number (never 0).
int PgErrorNumber(const char* sqlstate);
