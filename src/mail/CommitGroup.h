#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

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

    // Runs a statement in the group. `key` is what it marks (an order), 0 for a write whose loss stops nothing
    // (a log row). A failing statement may take the whole transaction with it (PostgreSQL drops it, SQLite does
    // on a full disk), so the group is then rolled back and each of its statements run once more on its own.
    // The keys of the statements that fail are added to *failed, with the failure in *error.
    void Write(const QString& sql, qint32 key, QList<qint32>* failed, DbError* error);
    // Runs a query in the group, opening it: a SELECT ... FOR UPDATE, whose row locks last until the group ends.
    // True when it gave a row. A failing query ends the group as a failing Write does, with the failure in *error.
    bool Lock(const QString& sql, QList<qint32>* failed, DbError* error);
    // True when the open group is due to be committed.
    bool IsDue() const;
    // Commits the open group; true when it was committed or none was open. A failed commit is rolled back: the
    // keys of the group's writes are added to *lost, with the failure in *error.
    bool Commit(QList<qint32>* lost, DbError* error);

private:
    void OpenGroup();
    // Rolls the open group back and runs each of its writes once more on its own.
    void RollBackAndReplay(QList<qint32>* failed, DbError* error);

    struct Statement
    {
        QString sql;
        qint32 key = 0;
    };

    bool m_open = false;
    QList<Statement> m_writes;
    QElapsedTimer m_age;
    // Until a commit has been timed, the first group is due at once.
    qint64 m_lastCommitNs = 0;
};
