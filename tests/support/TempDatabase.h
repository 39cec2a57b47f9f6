#pragma once

#include "data/Database.h"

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

// A fresh database from the schema in a temporary folder, opened as gDatabase; a failing statement throws.
class TempDatabase
{
public:
    TempDatabase();
    ~TempDatabase();
    QString Dir() const { return m_dir.path(); }
    QString FilePath() const;
    // Runs a statement or fetches one value, for arranging and checking tests.
    void Exec(const QString& sql) const;
    QVariant Scalar(const QString& sql) const;

private:
    QTemporaryDir m_dir;
};

// Makes the database failure course throw DatabaseFailure for the rest of the test run.
void ThrowOnDatabaseFailure();
