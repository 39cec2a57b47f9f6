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
        if (!Run(write, &failure) && write.key != 0) {
            failed->append(write.key);
            *error = failure;
        }
    }
}

bool CommitGroup::Run(const Statement& write, DbError* error)
{
    if (!write.prepared)
        return gDatabase->TryExecute(write.sql, error);
    std::unique_ptr<PreparedStatement>& statement = m_prepared[write.sql];
    // Prepared at its first write: on PostgreSQL too it outlasts the rollback of the group it was prepared in.
    if (!statement && !(statement = gDatabase->Prepare(write.sql, error)))
        return false;
    for (int parameter = 1; parameter <= write.values.size(); ++parameter) {
        const SqlValue& value = write.values[parameter - 1];
        if (const qint64* number = std::get_if<qint64>(&value))
            statement->BindInteger(parameter, *number);
        else
            statement->BindText(parameter, std::get<QString>(value));
    }
    return statement->Run(error);
}

void CommitGroup::Add(Statement write, QList<qint32>* failed, DbError* error)
{
    OpenGroup();
    DbError failure;
    if (!m_open) {
        // Where no transaction can be opened, each write commits alone.
        if (!Run(write, &failure) && write.key != 0) {
            failed->append(write.key);
            *error = failure;
        }
        return;
    }
    m_writes.append(std::move(write));
    if (!Run(m_writes.constLast(), &failure))
        RollBackAndReplay(failed, error);
}

void CommitGroup::Write(const QString& sql, qint32 key, QList<qint32>* failed, DbError* error)
{
    Add({sql, false, {}, key}, failed, error);
}

void CommitGroup::Write(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error)
{
    Add({sql, true, std::move(values), key}, failed, error);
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
