#pragma once

#include "data/Database.h"

// Velmora.connection: a libpq connection string (keywords or a URI) that puts the program on a PostgreSQL
// server in place of Velmora.mdb. Blank lines and lines starting with # are left out; the other lines are
// read as one string.
inline const char* kConnectionFileName = "Velmora.connection";

// The connection string of the file, once it keeps the rules: it holds no password (that belongs in
// ~/.pgpass, readable by the user only, or in a service file), and a server on another machine is reached
// with sslmode=verify-full. False with *error, the message the user sees, otherwise.
bool ReadConnectionFile(const QString& path, QString* conninfo, DbError* error);

// Connects as the file says to a database that holds Velmora's tables; null with *error (naming the file) on
// any failure.
std::unique_ptr<Database> ConnectAsFileSays(const QString& path, DbError* error);
