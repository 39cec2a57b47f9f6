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

// The writes of a long run (an import's lines, a mail run's log rows and "sent" marks) grouped in one
// transaction, so that the disk flushes of a commit are paid once per group and not once per line or message.
// The run commits the group when it is due, and before it shows, asks or logs anything and at its end, so that a
// kill loses only the work since the last commit, which a rerun completes.
//
// The cadence: a group is due once it is max(kLeastAgeMs, kCommitShare x the last commit's time) old, and at the
// latest kMostAgeMs old. Commits so take about a tenth of the run on any disk, a fast one or one whose every
// flush takes tens of milliseconds, and a kill loses at most the last max(100 ms, 10 commits' time) of work.
class WriteGroup
{
public:
    static constexpr qint64 kLeastAgeMs = 100;
    static constexpr qint64 kCommitShare = 9;
    static constexpr qint64 kMostAgeMs = 2000;
    // On SQLite a group leaves the file free this long after the commit before it, so that another connection
    // waiting to write gets its turn between two groups instead of failing as busy.
    static constexpr qint64 kTurnUs = 2000;

    // A group's transaction opens with BEGIN.
    WriteGroup();
    // `begin` opens a group's transaction; `lock` follows it when it is not empty.
    WriteGroup(QString begin, QString lock);
    // Commits what is still open.
    ~WriteGroup();
    WriteGroup(const WriteGroup&) = delete;
    WriteGroup& operator=(const WriteGroup&) = delete;

    bool IsOpen() const { return m_open; }
    // Opens the group's transaction unless one is open; false with *error when it cannot be opened.
    bool Open(DbError* error);
    // The caller opened the group's transaction itself, or committed it, in a batch of its own statements.
    void Opened();
    void Closed();
    // True when the open group is due to be committed.
    bool IsDue() const;
    // Commits the open group; true when its writes were kept or none was open. A commit that fails (a lock held
    // too long by another program, a full disk, a failing disk) is rolled back, so that no transaction is left
    // open, with the failure in *error; the writes kept by the caller are then its to make again.
    bool CommitWrites(DbError* error);
    // Ends the open group and drops its writes; for paths that must not fail themselves.
    void RollBack();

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
    // that the claims stay held throughout and no other run can take a claimed order in between. There the claim
    // of `key` also takes a lock of the session's (which a claim of another run's group must get too), held until
    // a commit lets it go.
    bool Lock(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error);
    // Commits the open group as CommitWrites does; after a failed commit each of the writes made through Write is
    // run once more on its own: the keys of those that fail again are added to *lost, with the failure in *error.
    // The claims are let go.
    bool Commit(QList<qint32>* lost, DbError* error);
    // Commits as Commit does while the work of the claims of `keep` is still on its way (messages the server has
    // not taken yet): those claims stay held by their session locks, so that no other run takes them meanwhile.
    bool CommitHoldingClaims(const QList<qint32>& keep, QList<qint32>* lost, DbError* error);
    // The first failure of a write that marks nothing (a log row), which the run reports; number 0 when none.
    const DbError& UnkeyedFailure() const { return m_unkeyedFailure; }

private:
    struct Statement
    {
        QString sql;
        QList<SqlValue> values;
        qint32 key = 0;
    };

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
    // row's loss is kept for UnkeyedFailure.
    void Lost(const Statement& write, const DbError& failure, QList<qint32>* failed, DbError* error);
    // Runs each write on its own, outside a group; the keys of those that fail are added to *failed, with the last
    // failure in *error.
    void RunEachAlone(const QList<Statement>& writes, QList<qint32>* failed, DbError* error);
    // Takes the session lock of `key`, runs the claim and then sets the savepoint, as one batch; false with *error
    // when the batch failed.
    bool ClaimWithSavepoint(StatementBatch& batch, PreparedStatement& claim, qint32 key, bool* claimed, DbError* error);
    // Lets go of the session locks of the claims but those of `keep`.
    void ReleaseClaims(const QList<qint32>& keep);
    // The statement prepared (at its first use) and bound to the write's values; null when it cannot be prepared.
    PreparedStatement* Bound(const Statement& write, DbError* error);

    QString m_begin;
    QString m_lock;
    bool m_open = false;
    DbError m_unkeyedFailure;
    // The writes in the open transaction, in their order.
    QList<Statement> m_writes;
    // The index in m_writes of the first write after the savepoint (set after the last claim); -1 without one.
    qsizetype m_savepoint = -1;
    // The keys whose session locks the claims hold (PostgreSQL), once for each time one was taken.
    QList<qint32> m_claimLocks;
    std::map<QString, std::unique_ptr<PreparedStatement>> m_prepared;
    QElapsedTimer m_age;
    qint64 m_lastCommitNs = 0;
    // Since the end of the last commit; invalid before the first.
    QElapsedTimer m_sinceCommit;
};
