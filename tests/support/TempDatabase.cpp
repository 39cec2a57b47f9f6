/*
 * Sets up the database that a test runs on and turns reported database failures into exceptions.
 * The TempDatabase constructor installs the throwing handler first, then creates the database for
 * its engine and opens it as gDatabase through the temporary folder; the destructor closes it
 * again. On PostgreSQL the schema script runs once, and the databases handed out are copies of its
 * result.
 */
#include "support/TempDatabase.h"

#include "data/ConnectionFile.h"
#include "data/Schema.h"
#include "support/PgTestServer.h"

#include <QDir>
#include <QFile>

void ThrowOnDatabaseFailure()
{
    SetDatabaseFailureHandler([](const DbError& error) { throw DatabaseFailure(error); });
}

DbError FailureOfOpening(const QString& folder, int* failures)
{
    *failures = 0;
    // Counts before it throws, so the count is right even though the exception leaves the opening
    // at once.
    SetDatabaseFailureHandler([failures](const DbError& error) {
        ++*failures;
        throw DatabaseFailure(error);
    });
    // Stays as constructed when the opening succeeds; *failures is then 0.
    DbError seen;
    try {
        OpenProgramDatabase(folder);
    } catch (const DatabaseFailure& failure) {
        seen = failure.error;
    }
    ThrowOnDatabaseFailure();
    return seen;
}

namespace {

// A scratch database holding the schema, made once per process: each TempDatabase is a copy of it.
QString SchemaTemplate()
{
    // If this initializer throws, the static stays unset and the next call tries again.
    static const QString conninfo = [] {
        const QString made = CreateScratchPgDatabase();
        DbError error;
        const std::unique_ptr<Database> db = Database::Connect(made, &error);
        if (!db || !db->ExecuteScript(DatabaseSchema(SqlEngine::Postgres), &error))
            throw DatabaseFailure(error);
        return made;
    }();
    return conninfo;
}

bool CreatePgDatabase(const QString& folder, DbError* error)
{
    const QString conninfo = CopyScratchPgDatabase(SchemaTemplate());
    QFile file(QDir(folder).filePath(QLatin1String(kConnectionFileName)));
    // The folder gets only the conninfo as UTF-8 text; the data itself stays on the server.
    if (!file.open(QIODevice::WriteOnly) || file.write(conninfo.toUtf8()) < 0) {
        *error = {1, file.errorString()};
        return false;
    }
    return true;
}

} // namespace

TempDatabase::TempDatabase(SqlEngine engine)
{
    ThrowOnDatabaseFailure();
    DbError error;
    if (!(engine == SqlEngine::Sqlite ? CreateEmptyDatabase(FilePath(), &error)
                                      : CreatePgDatabase(m_dir.path(), &error)))
        throw DatabaseFailure(error);
    OpenProgramDatabase(m_dir.path());
}

TempDatabase::~TempDatabase()
{
    CloseProgramDatabase();
}

QString TempDatabase::FilePath() const
{
    return m_dir.path() + QStringLiteral("/Velmora.mdb");
}

void TempDatabase::Exec(const QString& sql) const
{
    gDatabase->Execute(sql);
}

QVariant TempDatabase::Scalar(const QString& sql) const
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    return rs.Fields(0).value;
}
