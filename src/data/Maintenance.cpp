#include "data/Maintenance.h"

#include "data/FieldReaders.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <sqlite3.h>
#include <unistd.h>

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

// The copy needs no journal: it is a file of its own until it is complete and renamed.
constexpr const char* kCopyPragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";
// Pages copied per step; between steps the step reports its progress and may be cancelled.
constexpr int kPagesPerStep = 1024;
// Virtual machine instructions between two calls of the progress handler.
constexpr int kInstructionsPerReport = 100000;

DbError ErrorOf(sqlite3* db)
{
    return {sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))};
}

DbError Cancelled()
{
    return {SQLITE_INTERRUPT, QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT))};
}

// Copies page by page within one read transaction on the source, so that the copy is one snapshot.
bool CopyPages(sqlite3* source, sqlite3* copy, WorkControl& control, DbError* error)
{
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (!backup) {
        *error = ErrorOf(copy);
        return false;
    }
    int rc = SQLITE_OK;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (control.Cancelled())
            break;
        if (rc != SQLITE_OK)
            sqlite3_sleep(10);
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(backup);
        control.Report(total > 0 ? int(100 - qint64(sqlite3_backup_remaining(backup)) * 100 / total) : 0);
    }
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        return true;
    *error = control.Cancelled() ? Cancelled() : ErrorOf(copy);
    return false;
}

bool CopyInto(sqlite3* source, const QString& path, WorkControl& control, DbError* error)
{
    sqlite3* copy = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &copy, SQLITE_OPEN_READWRITE, nullptr);
    bool copied = false;
    if (rc != SQLITE_OK) {
        *error = {rc, QString::fromUtf8(sqlite3_errstr(rc))};
    } else if (sqlite3_exec(copy, kCopyPragmas, nullptr, nullptr, nullptr) != SQLITE_OK
               || sqlite3_exec(source, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr)
                   != SQLITE_OK) {
        *error = ErrorOf(sqlite3_errcode(copy) != SQLITE_OK ? copy : source);
    } else {
        sqlite3_busy_timeout(copy, 5000);
        copied = CopyPages(source, copy, control, error);
        sqlite3_exec(source, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (sqlite3_close(copy) != SQLITE_OK && copied) {
        *error = ErrorOf(copy);
        copied = false;
    }
    return copied;
}

// The copy is on the disk before it takes the target's name.
bool Flush(const QString& path, DbError* error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0)
        return true;
    *error = {SQLITE_IOERR_FSYNC, file.errorString()};
    return false;
}

// Calls the control while a statement runs; a cancel interrupts the statement.
int OnProgress(void* control)
{
    auto* c = static_cast<WorkControl*>(control);
    c->Report(-1);
    return c->Cancelled() ? 1 : 0;
}

// Runs `step` with the control watching the connection.
template <typename Step>
bool Watched(Database& database, WorkControl& control, DbError* error, Step&& step)
{
    if (control.Cancelled()) {
        *error = Cancelled();
        return false;
    }
    sqlite3_progress_handler(database.Handle(), kInstructionsPerReport, OnProgress, &control);
    const bool ok = step();
    sqlite3_progress_handler(database.Handle(), 0, nullptr, nullptr);
    if (!ok && control.Cancelled())
        *error = Cancelled();
    return ok;
}

} // namespace

bool IsCancelled(const DbError& error)
{
    return error.number == SQLITE_INTERRUPT;
}

bool IsDatabaseFile(Database& database, const QString& path)
{
    const QFileInfo target(path);
    // Canonical paths resolve links and relative parts, so another spelling of the same file is
    // recognised. The existence test is needed because a missing file has an empty canonical path.
    return database.Handle() && target.exists()
        && target.canonicalFilePath() == QFileInfo(FileOf(database)).canonicalFilePath();
}

bool BackUpDatabase(Database& database, const QString& path, WorkControl& control, DbError* error)
{
    const QFileInfo target(path);
    if (!IsFileDatabase(database, error))
        return false;
    if (IsDatabaseFile(database, path)) {
        *error = {SQLITE_CANTOPEN, QStringLiteral("The backup cannot be written over the open database")};
        return false;
    }
    QTemporaryFile partial(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!partial.open()) {
        *error = {SQLITE_CANTOPEN, partial.errorString()};
        return false;
    }
    partial.close();
    if (!CopyInto(database.Handle(), partial.fileName(), control, error) || !Flush(partial.fileName(), error))
        return false;
    std::error_code renameError;
    std::filesystem::rename(QFile::encodeName(partial.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(),
                            renameError);
    if (renameError) {
        *error = {SQLITE_CANTOPEN, QString::fromLocal8Bit(renameError.message())};
        return false;
    }
    partial.setAutoRemove(false);
    return true;
}

bool CheckDatabase(Database& database, QStringList* findings, WorkControl& control, DbError* error)
{
    findings->clear();
    if (!IsFileDatabase(database, error))
        return false;
    return Watched(database, control, error, [&] {
        RecordSet rs;
        if (!database.TryOpenRecordset(QStringLiteral("PRAGMA integrity_check"), &rs, error))
            return false;
        for (; !rs.Eof(); rs.MoveNext())
            *findings << GetFieldString(rs.Fields(0), QString());
        return true;
    });
}

bool CompactDatabase(Database& database, qint64* sizeBefore, qint64* sizeAfter, WorkControl& control, DbError* error)
{
    if (!IsFileDatabase(database, error))
        return false;
    const QString file = FileOf(database);
    if (!Checkpoint(database, error))
        return false;
    *sizeBefore = *sizeAfter = QFileInfo(file).size();
    // An interrupted VACUUM is rolled back: the file stays as it was.
    if (!Watched(database, control, error, [&] { return database.TryExecute(QStringLiteral("VACUUM"), error); })
        || !Checkpoint(database, error))
        return false;
    *sizeAfter = QFileInfo(file).size();
    return true;
}

bool CheckAndCompactDatabase(Database& database, CheckAndCompactResult* result, WorkControl& control, DbError* error)
{
    *result = {};
    if (!CheckDatabase(database, &result->findings, control, error))
        return false;
    if (result->findings != QStringList{QStringLiteral("ok")}) {
        result->sizeBefore = result->sizeAfter = QFileInfo(FileOf(database)).size();
        return true;
    }
    if (!CompactDatabase(database, &result->sizeBefore, &result->sizeAfter, control, error))
        return false;
    result->compacted = true;
    return true;
}
