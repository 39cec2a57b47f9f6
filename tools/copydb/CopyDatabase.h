#pragma once

#include <QString>

// Copies a whole Velmora database between the engines: from a Velmora.mdb file (SQLite) to a PostgreSQL
// database (a libpq connection string, or a Velmora.connection file holding one), or back. SOURCE is read in
// one transaction and DEST written in one, every row of every table with its key (the send log's when SOURCE has
// one); on PostgreSQL each key's sequence is set past the highest key. DEST must be new: a file that does not exist
// yet, or an empty PostgreSQL database. A value DEST cannot hold (an impossible date, a text with a NUL) stops the copy
// with a message naming the table and the row's key, and DEST is left as it was (a new file is removed).
bool CopyDatabase(const QString& source, const QString& dest, QString* message);
