#pragma once

#include "data/Database.h"

// The schema of an empty Velmora database, with the seeded rows of the lookup tables.
QString DatabaseSchema();
// Writes an empty database at `path`; refuses when a file is there already.
bool CreateEmptyDatabase(const QString& path, DbError* error);
