#include "mail/CommitGroup.h"

#include "data/Database.h"

#include <utility>

CommitGroup::~CommitGroup()
{
    QList<qint32> lost;
    DbError ignored;
    Commit(&lost, &ignored);
}

void CommitGroup::OpenGroup()
{
    if (m_open)
        return;
    DbError ignored;
    m_open = gDatabase->TryExecute(QStringLiteral("BEGIN"), &ignored);
    m_age.start();
}

void CommitGroup::RollBackAndReplay(QList<qint32>* failed, DbError* error)
{
    DbError ignored;
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    m_open = false;
    DbError failure;
    for (const Statement& write : std::exchange(m_writes, {})) {
        if (!gDatabase->TryExecute(write.sql, &failure) && write.key != 0) {
            failed->append(write.key);
            *error = failure;
        }
    }
}

void CommitGroup::Write(const QString& sql, qint32 key, QList<qint32>* failed, DbError* error)
{
    OpenGroup();
    DbError failure;
    if (!m_open) {
        // Where no transaction can be opened, each write commits alone.
        if (!gDatabase->TryExecute(sql, &failure) && key != 0) {
            failed->append(key);
            *error = failure;
        }
        return;
    }
    m_writes.append({sql, key});
    if (!gDatabase->TryExecute(sql, &failure))
        RollBackAndReplay(failed, error);
}

bool CommitGroup::Lock(const QString& sql, QList<qint32>* failed, DbError* error)
{
    OpenGroup();
    RecordSet rows;
    if (gDatabase->TryOpenRecordset(sql, &rows, error))
        return !rows.Eof();
    if (m_open)
        RollBackAndReplay(failed, error);
    return false;
}

bool CommitGroup::IsDue() const
{
    return m_open && m_age.nsecsElapsed() >= qMin(kCommitWithinMs * 1000000, kCostShare * m_lastCommitNs);
}

bool CommitGroup::Commit(QList<qint32>* lost, DbError* error)
{
    if (!m_open)
        return true;
    m_open = false;
    const QList<Statement> writes = std::exchange(m_writes, {});
    QElapsedTimer took;
    took.start();
    const bool committed = gDatabase->TryExecute(QStringLiteral("COMMIT"), error);
    m_lastCommitNs = took.nsecsElapsed();
    if (committed)
        return true;
    DbError ignored;
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    for (const Statement& write : writes) {
        if (write.key != 0)
            lost->append(write.key);
    }
    return false;
}
