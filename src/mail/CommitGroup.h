#pragma once

#include <QElapsedTimer>

struct DbError;

// The writes of a mail run (log rows, "sent" marks) grouped in one transaction, so that the disk flushes of a
// commit are paid once per group and not once per message. The first write after a commit opens the group; the
// run commits it when it is due, checked after each message, and before it shows anything or ends, so that a kill
// loses only the writes of the messages accepted since the last commit.
class CommitGroup
{
public:
    // A group is due once it is kCostShare times as old as the last commit took, so that commits take about a
    // twentieth of the run whatever the disk, and at the latest once it is kCommitWithinMs old.
    static constexpr qint64 kCommitWithinMs = 100;
    static constexpr qint64 kCostShare = 20;

    CommitGroup() = default;
    // Commits what is still open.
    ~CommitGroup();
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;

    // Opens the group's transaction unless one is open. Where none can be opened, each write commits alone.
    void Open();
    // True when the open group is due to be committed.
    bool IsDue() const;
    // Commits the open group; true when it was committed or none was open. A failed commit is rolled back:
    // the group's writes are lost.
    bool Commit(DbError* error);

private:
    bool m_open = false;
    QElapsedTimer m_age;
    // Until a commit has been timed, the first group is due at once.
    qint64 m_lastCommitNs = 0;
};
