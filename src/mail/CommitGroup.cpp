#include "mail/CommitGroup.h"

#include "data/Database.h"

CommitGroup::~CommitGroup()
{
    DbError ignored;
    Commit(&ignored);
}

void CommitGroup::Open()
{
    if (m_open)
        return;
    DbError ignored;
    m_open = gDatabase->TryExecute(QStringLiteral("BEGIN"), &ignored);
    m_age.start();
}

bool CommitGroup::IsDue() const
{
    return m_open && m_age.nsecsElapsed() >= qMin(kCommitWithinMs * 1000000, kCostShare * m_lastCommitNs);
}

bool CommitGroup::Commit(DbError* error)
{
    if (!m_open)
        return true;
    m_open = false;
    QElapsedTimer took;
    took.start();
    const bool committed = gDatabase->TryExecute(QStringLiteral("COMMIT"), error);
    m_lastCommitNs = took.nsecsElapsed();
    if (committed)
        return true;
    DbError ignored;
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    return false;
}
