#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps two runs of velmora-cli on one database from interleaving: a second one waits for the first to end, up to
// a time, and then fails. On SQLite it is a lock file beside Velmora.mdb, which the system frees with the process
// that holds it. On PostgreSQL it is a session-level advisory lock on the server, held by the run's connection: runs
// on several computers that share the server exclude each other too, and the server frees it when the connection
// ends, however the run ended.
class RunLock
{
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock of gDatabase, in the folder `folder`, waiting up to `waitSeconds`; false with *reason.
    bool Take(const QString& folder, int waitSeconds, QString* reason);

private:
    std::unique_ptr<QLockFile> m_file;
};

// The lock file of the database in `folder`.
QString RunLockPath(const QString& folder);
// The PostgreSQL advisory lock's key: the letters "velmora" read as a number.
inline constexpr qint64 kRunLockKey = 33325563618751073;
