/*
 * Keeps two runs off the same database, with a means that depends on its engine. On Postgres the
 * server holds an advisory lock, which is asked for again and again until the deadline; otherwise
 * a lock file in the given folder does the work and QLockFile does the waiting. Either way a
 * failure leaves a reason that includes the time waited, if there was any.
 */
#include "cli/RunLock.h"

#include "data/Database.h"
#include "data/FieldReaders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace {

QString HeldBy(const QLockFile& file)
{
    qint64 pid = 0;
    QString host;
    QString application;
    // The holder's details can be unreadable, for example when it has just let go of the file.
    if (!file.getLockInfo(&pid, &host, &application))
        return QStringLiteral("another velmora-cli run");
    return QStringLiteral("%1 (process %2 on %3)").arg(application).arg(pid).arg(host);
}

QString WaitedFor(int waitSeconds)
{
    return waitSeconds == 0 ? QString() : QStringLiteral("; waited %1 s").arg(waitSeconds);
}

bool TryAdvisoryLock()
{
    RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT pg_try_advisory_lock(%1)").arg(kRunLockKey));
    return !rs.Eof() && GetFieldBool(rs.Fields(0));
}

} // namespace

QString RunLockPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("velmora-cli.lock"));
}

bool RunLock::Take(const QString& folder, int waitSeconds, QString* reason)
{
    if (gDatabase->Engine() == SqlEngine::Postgres) {
        const QDeadlineTimer deadline{std::chrono::seconds(waitSeconds)};
        // Tried before the deadline is looked at, so a wait of 0 still gets one attempt.
        while (!TryAdvisoryLock()) {
            if (deadline.hasExpired()) {
                *reason = QStringLiteral("another velmora-cli run holds the database's lock on the server%1")
                              .arg(WaitedFor(waitSeconds));
                return false;
            }
            QThread::msleep(200);
        }
        // The lock belongs to the database session and lasts until that ends or unlocks it.
        return true;
    }
    // Kept in a member because QLockFile unlocks when destroyed.
    m_file = std::make_unique<QLockFile>(RunLockPath(folder));
    // A lock is stale only when its process is gone, however long a run takes.
    m_file->setStaleLockTime(0);
    if (m_file->tryLock(waitSeconds * 1000))
        return true;
    if (m_file->error() == QLockFile::LockFailedError)
        *reason = QStringLiteral("%1 holds the lock %2%3")
                      .arg(HeldBy(*m_file), QDir::toNativeSeparators(RunLockPath(folder)), WaitedFor(waitSeconds));
    else
        *reason = QStringLiteral("the lock %1 cannot be written").arg(QDir::toNativeSeparators(RunLockPath(folder)));
    return false;
}
