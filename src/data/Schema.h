#pragma once

#include "data/AccessDialect.h"
#include "data/Database.h"

// The schema of an empty Velmora database on the engine, with the seeded rows of the lookup tables.
QString DatabaseSchema(SqlEngine engine = SqlEngine::Sqlite);
// A PostgreSQL database made before the lookups compared texts by SameTextSql's rule gets the indexes of that
// rule, where the user may make them; nothing on SQLite, whose NOCASE indexes follow the rule.
void EnsureTextKeyIndexes(Database& db);
// Writes an empty database at `path`; refuses when a file is there already.
bool CreateEmptyDatabase(const QString& path, DbError* error);
// The send log's table, made when it is first needed (EnsureMailLog) rather than by the schema, so that a file
// made before the log gets it too. In the program's dialect: either engine's connection translates it.
QString MailLogTableSql();
