/*
 * Backs up, checks and compacts the SQLite file behind an open Database, using the sqlite3 handle
 * directly where the dialect has no statement for the job. The backup fills a temporary file
 * beside the target and renames it into place once complete, so a failed copy leaves an earlier
 * backup as it was. Compacting runs after the integrity check reports a sound file, with a
 * checkpoint before each size is measured. A database without a SQLite handle is refused with an
 * error.
 */
#include "data/Maintenance.h"

#include "data/FieldReaders.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <sqlite3.h>

namespace {

QString FileOf(Database& database)
{
    return database.Handle() ? QString::fromUtf8(sqlite3_db_filename(database.Handle(), "main")) : QString();
}

// Backup and compacting work on SQLite's file; a PostgreSQL server has tools of its own for both.
bool IsFileDatabase(Database& database, DbError* error)
{
    if (database.Handle())
        return true;
    *error = {SQLITE_MISUSE, QString::fromLatin1(kServerDatabaseTools)};
    return false;
}

// Brings the write-ahead log (when there is one) into the file, so that the file on disk holds every
// committed change and its size is the database's size.
bool Checkpoint(Database& database, DbError* error)
{
    return database.TryExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), error);
}

bool CopyInto(sqlite3* source, const QString& path, DbError* error)
{
    sqlite3* copy = nullptr;
    // Opened without the create flag, so the file must already exist; BackUpDatabase makes it
    // beforehand.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &copy, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(copy, 5000);
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
        if (backup) {
            // All pages in one step: one read transaction on the source, so the copy is one snapshot.
            rc = sqlite3_backup_step(backup, -1);
            // Has to come before sqlite3_close, which refuses to close a connection with an
            // unfinished backup. Errors of the backup are read from `copy`, the destination, where
            // SQLite records them.
            sqlite3_backup_finish(backup);
        }
        if (!backup || rc != SQLITE_DONE)
            *error = {sqlite3_extended_errcode(copy), QString::fromUtf8(sqlite3_errmsg(copy))};
        else
            rc = SQLITE_OK;
    } else {
        *error = {rc, QString::fromUtf8(sqlite3_errstr(rc))};
    }
    // Also runs after a failed open, since SQLite usually hands out a handle even then. A failure
    // to close is reported only when nothing failed earlier, so the first error is kept.
    if (sqlite3_close(copy) != SQLITE_OK && rc == SQLITE_OK) {
        *error = {sqlite3_extended_errcode(copy), QString::fromUtf8(sqlite3_errmsg(copy))};
        rc = SQLITE_ERROR;
    }
    return rc == SQLITE_OK;
}

} // namespace

bool IsDatabaseFile(Database& database, const QString& path)
{
    const QFileInfo target(path);
    // Canonical paths resolve links and relative parts, so another spelling of the same file is
    // recognised. The existence test is needed because a missing file has an empty canonical path.
    return database.Handle() && target.exists()
        && target.canonicalFilePath() == QFileInfo(FileOf(database)).canonicalFilePath();
}

bool BackUpDatabase(Database& database, const QString& path, DbError* error)
{
    const QFileInfo target(path);
    if (!IsFileDatabase(database, error))
        return false;
    // Without this test the rename below would replace the file that the open connection is using.
    if (IsDatabaseFile(database, path)) {
        *error = {SQLITE_CANTOPEN, QStringLiteral("The backup cannot be written over the open database")};
        return false;
    }
    // Created in the target's own folder so that the rename stays within one file system; the X
    // characters become a unique suffix.
    QTemporaryFile partial(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!partial.open()) {
        *error = {SQLITE_CANTOPEN, partial.errorString()};
        return false;
    }
    // Closes the handle but keeps the file and its name, which SQLite then opens by path.
    partial.close();
    if (!CopyInto(database.Handle(), partial.fileName(), error))
        return false;
    std::error_code renameError;
    // Replaces an existing backup of that name, which QFile::rename would refuse to do.
    std::filesystem::rename(QFile::encodeName(partial.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(),
                            renameError);
    if (renameError) {
        *error = {SQLITE_CANTOPEN, QString::fromLocal8Bit(renameError.message())};
        return false;
    }
    // Until this point an early return lets the destructor delete the partial file; after the
    // rename that name is no longer this object's to remove.
    partial.setAutoRemove(false);
    return true;
}

bool CheckAndCompactDatabase(Database& database, CheckAndCompactResult* result, DbError* error)
{
    *result = {};
    if (!IsFileDatabase(database, error))
        return false;
    const QString file = FileOf(database);
    if (!Checkpoint(database, error))
        return false;
    result->sizeBefore = QFileInfo(file).size();
    RecordSet findings;
    if (!database.TryOpenRecordset(QStringLiteral("PRAGMA integrity_check"), &findings, error))
        return false;
    for (; !findings.Eof(); findings.MoveNext())
        result->findings << GetFieldString(findings.Fields(0), QString());
    // VACUUM fails while another statement on the connection is still active, so the cursor is
    // released first.
    findings.Close();
    result->sizeAfter = result->sizeBefore;
    // A sound database yields the single row "ok". Other findings still return true, with
    // `compacted` false and both sizes equal, so the caller must look at the findings and not just
    // at the return value.
    if (result->findings != QStringList{QStringLiteral("ok")})
        return true;
    // With a write-ahead log, VACUUM writes its result there first; the second checkpoint brings
    // it into the file, so that sizeAfter shows the reduced size.
    if (!database.TryExecute(QStringLiteral("VACUUM"), error) || !Checkpoint(database, error))
        return false;
    result->compacted = true;
    result->sizeAfter = QFileInfo(file).size();
    return true;
}
