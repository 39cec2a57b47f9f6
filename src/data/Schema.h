#pragma once

#include "data/AccessDialect.h"
#include "data/Database.h"

#include <QStringList>
#include <span>

// The schema of an empty Velmora database on the engine, with the seeded rows of the lookup tables.
QString DatabaseSchema(SqlEngine engine = SqlEngine::Sqlite);
// A PostgreSQL database made before the lookups compared texts by SameTextSql's rule gets the indexes of that
// rule, where the user may make them, and loses the indexes no lookup reads any more; nothing on SQLite.
void EnsureTextKeyIndexes(Database& db);
// On SQLite: the indexes of the lookups by a column stored as typed, made in place of the plain ones of a file
// made before (the upgrade of such a file runs it once); their rule is not the column's NOCASE.
QString SqliteTypedIndexesSql();
// Makes a database's folder where there is none, readable by its owner only, with the folders above it.
bool MakeDatabaseFolder(const QString& path);
// Writes an empty database at `path`, readable by its owner only; refuses when a file is there already.
bool CreateEmptyDatabase(const QString& path, DbError* error);
// The send log's table as a database made before it gets it, in the program's dialect: either engine's
// connection translates it. The schema above has it.
QString MailLogTableSql();
// The import history's tables and indexes as a database made before them gets them, in the program's dialect.
QStringList ImportHistoryTablesSql();
// A column later versions added to the schema, with its table and its declaration in the program's dialect.
struct LaterColumn
{
    const char* table;
    const char* column;
    const char* declaration;
};
// The SMTP sessions a mail account's ParallelConnections allows, and what a row that names none has.
constexpr int kLeastParallelConnections = 1;
constexpr int kMostParallelConnections = 16;
constexpr int kDefaultParallelConnections = 4;
// The columns added since the first schema; a database made before gets them when it is opened, its rows keeping
// the column's default.
std::span<const LaterColumn> LaterColumns();
// Adds the tables and columns later versions added to the schema to a database made before them. Nothing is run
// for a database that has them, so a team member who may not create tables opens an up-to-date one; where one is
// missing and cannot be made, the write that needs it fails and is reported.
void AddLaterTables(Database& db);
