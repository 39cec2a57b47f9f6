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
    return m_open && m_age.elapsed() >= kCommitAfterMs;
}

bool CommitGroup::Commit(DbError* error)
{
    if (!m_open)
        return true;
    m_open = false;
    if (gDatabase->TryExecute(QStringLiteral("COMMIT"), error))
        return true;
    DbError ignored;
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    return false;
}
