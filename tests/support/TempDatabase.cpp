#include "support/TempDatabase.h"

#include "data/Schema.h"

void ThrowOnDatabaseFailure()
{
    SetDatabaseFailureHandler([](const DbError& error) { throw DatabaseFailure(error); });
}

TempDatabase::TempDatabase()
{
    ThrowOnDatabaseFailure();
    DbError error;
    if (!CreateEmptyDatabase(FilePath(), &error))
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
