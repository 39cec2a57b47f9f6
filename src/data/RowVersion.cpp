/*
 * Writes rows so that a later save can tell whether another connection wrote the row in between.
 * On PostgreSQL the version goes round: VersionedRowSql selects it, ReadRowVersion parses it, and
 * UpdateUnchangedRow compares it in the WHERE and takes the new one from RETURNING. On the other
 * engine the statements run as they are.
 */
#include "data/RowVersion.h"

namespace {

const QString kVersionField = QStringLiteral("RowVersion");

bool Versioned(const Database& db)
{
    return db.Engine() == SqlEngine::Postgres;
}

QString KeyCondition(const RowKey& row)
{
    return QStringLiteral("%1 WHERE %2=%3").arg(QLatin1String(row.table), QLatin1String(row.column)).arg(row.key);
}

// Tells a row another connection wrote from one that is gone, after an update that met neither.
RowWrite Missed(Database& db, const RowKey& row, DbError* error)
{
    // Looks by the key alone, without the version: a row found here was missed only for its xmin.
    RecordSet records;
    if (!db.TryOpenRecordset(QStringLiteral("SELECT 1 FROM ") + KeyCondition(row), &records, error))
        return RowWrite::Failed;
    return records.Eof() ? RowWrite::Gone : RowWrite::Changed;
}

} // namespace

QString VersionedRowSql(const Database& db, const RowKey& row)
{
    // xmin is a system column that * does not include, so it has to be named.
    const QString version = Versioned(db) ? QStringLiteral("xmin AS %1, ").arg(kVersionField) : QString();
    return QStringLiteral("SELECT ") + version + QStringLiteral("* FROM ") + KeyCondition(row);
}

RowVersion ReadRowVersion(const RecordSet& records)
{
    // xmin comes as its decimal text.
    return {records.Fields(kVersionField).value.toString().toLongLong()};
}

RowWrite UpdateUnchangedRow(Database& db, const QString& update, const RowKey& row, RowVersion* version, DbError* error)
{
    // With no version to compare, the count of changed rows alone tells a missing row from a
    // written one.
    if (!Versioned(db) || version->xmin == 0) {
        if (!db.TryExecute(update, error))
            return RowWrite::Failed;
        return db.ChangedRows() == 0 ? RowWrite::Gone : RowWrite::Written;
    }
    RecordSet written;
    // The text is appended, so `update` has to end in its WHERE clause. Check and write are one
    // statement, which leaves no gap between them for another writer.
    if (!db.TryOpenRecordset(
            update + QStringLiteral(" AND xmin = '%1' RETURNING xmin AS %2").arg(version->xmin).arg(kVersionField),
            &written,
            error))
        return RowWrite::Failed;
    if (written.Eof())
        return Missed(db, row, error);
    *version = ReadRowVersion(written);
    return RowWrite::Written;
}

bool InsertVersionedRow(
    Database& db, const QString& insert, const char* keyColumn, qint64* key, RowVersion* version, DbError* error)
{
    if (!Versioned(db)) {
        if (!db.TryExecute(insert, error))
            return false;
        *key = db.LastInsertRowId();
        *version = {};
        return true;
    }
    RecordSet inserted;
    if (!db.TryOpenRecordset(
            insert + QStringLiteral(" RETURNING %1, xmin AS %2").arg(QLatin1String(keyColumn), kVersionField),
            &inserted,
            error))
        return false;
    *key = inserted.Fields(0).value.toLongLong();
    *version = ReadRowVersion(inserted);
    return true;
}
