#pragma once

#include "data/Database.h"

// Which version of a row an editor loaded, so that its save refuses to overwrite what another user wrote since.
// On PostgreSQL it is the row's xmin, the transaction that wrote the row as it stands: every UPDATE gives the
// row a new one, a lock (FOR UPDATE) does not, and it needs no column of its own. On SQLite, and for a row that
// was not there when it was loaded, there is none and a save is not checked, as before.
struct RowVersion
{
    // 0: none.
    qint64 xmin = 0;
};

// One row by its key: the table, its key column and the key.
struct RowKey
{
    const char* table;
    const char* column;
    qint64 key;
};

// "SELECT * FROM table WHERE column=key", with the row's version as the field RowVersion on PostgreSQL.
QString VersionedRowSql(const Database& db, const RowKey& row);
// The version a VersionedRowSql row (or a RETURNING of it) holds; none on SQLite.
RowVersion ReadRowVersion(const RecordSet& records);

enum class RowWrite { Written, Gone, Changed, Failed };

// Runs `update`, an UPDATE whose WHERE selects the one row `row` names (its last clause), unless that row was
// written since `*version`. Written: *version is now the row as this update left it. Gone: the row is no longer
// there. Changed: another connection wrote it since. Failed: *error says why. Nothing is written but on Written.
RowWrite
UpdateUnchangedRow(Database& db, const QString& update, const RowKey& row, RowVersion* version, DbError* error);

// Runs `insert` of one row into a table whose key column is `keyColumn`: *key and *version are the new row's.
bool InsertVersionedRow(
    Database& db, const QString& insert, const char* keyColumn, qint64* key, RowVersion* version, DbError* error);
