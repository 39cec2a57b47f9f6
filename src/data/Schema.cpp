#include "data/Schema.h"

#include <QFile>

QString DatabaseSchema(SqlEngine engine)
{
    QFile file(engine == SqlEngine::Postgres ? QStringLiteral(":/schema-pg.sql") : QStringLiteral(":/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool CreateEmptyDatabase(const QString& path, DbError* error)
{
    return CreateDatabaseFile(path, DatabaseSchema(), error);
}

void AddLaterTables(Database& db)
{
    DbError error;
    RecordSet columns;
    if (db.TryOpenRecordset(TableColumnsSql(QStringLiteral("MailLog"), db.Engine()), &columns, &error) && columns.Eof())
        db.TryExecute(MailLogTableSql(), &error);
}

QString MailLogTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS MailLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "SentAt TEXT, RunKind TEXT, RunKey INTEGER, Recipients TEXT COLLATE NOCASE, "
                          "Subject TEXT COLLATE NOCASE, Result INTEGER, ServerText TEXT COLLATE NOCASE)");
}
