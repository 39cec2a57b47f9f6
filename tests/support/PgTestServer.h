#pragma once

#include <QString>

// The throwaway PostgreSQL server ctest starts for the tests (tests/support/pg_test_server.sh).
// The tests' main puts its connection string in VELMORA_TEST_PG, so child processes see it too.

// The libpq connection string of a superuser on the test server. Without one the test run stops with a message
// saying how to run the tests: the PostgreSQL tests never pass by being skipped.
QString TestPgConnInfo();

// A new empty UTF-8 database with a unique name on the test server; its connection string. It is dropped when
// the process ends (and with the whole server by the fixture's cleanup).
QString CreateScratchPgDatabase();
// A new scratch database that starts as a copy of the scratch database `templateConnInfo` names, to which no session
// may be connected; its connection string. A copy costs a fraction of loading a schema into an empty database.
QString CopyScratchPgDatabase(const QString& templateConnInfo);

// Sets VELMORA_TEST_PG from the file the fixture wrote, unless the caller's environment names a server already.
void ExportTestPgConnInfo();
