#pragma once

#include "data/AccessDialect.h"
#include "data/Database.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <exception>

// Thrown by the tests' database failure handler in place of ending the program.
struct DatabaseFailure : std::exception
{
    explicit DatabaseFailure(DbError e)
        : error(std::move(e))
    {
    }
    const char* what() const noexcept override { return "database failure"; }
    DbError error;
};

// A fresh database from the schema, opened as gDatabase through a temporary folder; a failing statement
// throws. On SQLite the folder holds Velmora.mdb; on PostgreSQL it holds a Velmora.connection naming a scratch
// database on the test server that holds schema-pg.sql.
class TempDatabase
{
public:
    explicit TempDatabase(SqlEngine engine = TestEngine());
    ~TempDatabase();
    QString Dir() const { return m_dir.path(); }
    // Velmora.mdb (which is not there on PostgreSQL).
    QString FilePath() const;
    // Runs a statement or fetches one value, for arranging and checking tests.
    void Exec(const QString& sql) const;
    QVariant Scalar(const QString& sql) const;

private:
    QTemporaryDir m_dir;
};

// Makes the database failure course throw DatabaseFailure for the rest of the test run.
void ThrowOnDatabaseFailure();

// What OpenProgramDatabase(folder) reports through the failure course, and how many times it did; the
// course throws DatabaseFailure again afterwards.
DbError FailureOfOpening(const QString& folder, int* failures);
