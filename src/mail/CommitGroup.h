#pragma once

#include "data/PreparedStatement.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <variant>

// A value bound to a prepared statement's parameter.
using SqlValue = std::variant<qint64, QString>;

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

    // Runs a statement with the parameters ?1, ?2, ... in the group, with `values`: it is prepared at its first
    // write and kept as long as the group, which keeps the values for a replay; one that cannot be prepared fails.
    // `key` is what it marks (an order), 0 for a write whose loss stops nothing (a log row). A failing statement
    // may take the whole transaction with it (PostgreSQL drops it, SQLite does on a full disk), so the group is
    // then rolled back and each of its statements run once more on its own. The keys of the statements that fail
    // are added to *failed, with the failure in *error.
    void Write(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error);
    // Runs a query with the parameters ?1, ?2, ... in the group, opening it: a SELECT ... FOR UPDATE, whose row
    // locks (claims) last until the group ends. True when it gave a row. A failing query undoes the group's writes
    // as a failing Write does, with the failure in *error. On PostgreSQL a savepoint follows each claim in the same
    // round trip, and a failure after it rolls back to it and runs the writes after it once more in the group, so
    // that the claims stay held throughout and no other run can take a claimed order in between.
    bool Lock(const QString& sql, QList<SqlValue> values, QList<qint32>* failed, DbError* error);
    // True when the open group is due to be committed.
    bool IsDue() const;
    // Commits the open group; true when its writes were kept or none was open. A failed commit is rolled back and
    // each of the group's writes run once more on its own: the keys of those that fail again are added to *lost,
    // with the failure in *error.
    bool Commit(QList<qint32>* lost, DbError* error);

private:
    struct Statement
    {
        QString sql;
        QList<SqlValue> values;
        qint32 key = 0;
    };

    void OpenGroup();
    // Runs a write on its own or in the open group, adding it to the group.
    void Add(Statement write, QList<qint32>* failed, DbError* error);
    bool Run(const Statement& write, DbError* error);
    // Rolls the open group back and runs each of its writes once more on its own; back to the savepoint only, and
    // the writes after it once more in the group, where there is one.
    void RollBackAndReplay(QList<qint32>* failed, DbError* error);
    // Rolls back to the savepoint and runs each write after it once more, each undone alone if it fails. False
    // when the transaction could not be kept.
    bool ReplayAfterSavepoint(QList<qint32>* failed, DbError* error);
    // Runs a write after a savepoint of its own, undoing it alone when it fails (*ran false then). False when the
    // transaction could not be kept.
    bool RunAlone(const Statement& write, bool* ran, DbError* failure);
    // A write that failed on its own: the key it marks is added to *failed, with the failure in *error; a log
    // row's loss is told the user, once per group.
    void Lost(const Statement& write, const DbError& failure, QList<qint32>* failed, DbError* error);
    // Runs each write on its own, outside a group; the keys of those that fail are added to *failed, with the last
    // failure in *error.
    void RunEachAlone(const QList<Statement>& writes, QList<qint32>* failed, DbError* error);
    // Runs the claim and then sets the savepoint, as one batch; false with *error when the batch failed.
    bool ClaimWithSavepoint(StatementBatch& batch, PreparedStatement& claim, bool* claimed, DbError* error);
    // The statement prepared (at its first use) and bound to the write's values; null when it cannot be prepared.
    PreparedStatement* Bound(const Statement& write, DbError* error);

    bool m_open = false;
    // A lost log row has been told.
    bool m_logLossShown = false;
    // The writes in the open transaction, in their order.
    QList<Statement> m_writes;
    // The index in m_writes of the first write after the savepoint (set after the last claim); -1 without one.
    qsizetype m_savepoint = -1;
    std::map<QString, std::unique_ptr<PreparedStatement>> m_prepared;
    QElapsedTimer m_age;
    // Until a commit has been timed, the first group is due at once.
    qint64 m_lastCommitNs = 0;
};
