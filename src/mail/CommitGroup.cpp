/*
 * Runs writes in a shared transaction and remembers them in m_writes, so that they can be made
 * again when the transaction is lost. Write passes through Add, which opens the group, records the
 * statement and runs it; Lock runs a claim and, where batches are available, sets a savepoint
 * behind it. After a failure RollBackAndReplay first tries to go back to that savepoint only, and
 * otherwise gives up the transaction and runs each write alone, as Commit does when COMMIT fails.
 * Claims are not recorded, so no replay repeats them.
 */
#include "mail/CommitGroup.h"

#include "common/Prompter.h"
#include "data/Database.h"

#include <limits>
#include <utility>

CommitGroup::~CommitGroup()
{
    // The keys lost here reach nobody, so a caller who needs them must call Commit beforehand.
    QList<qint32> lost;
    DbError ignored;
    Commit(&lost, &ignored);
}

void CommitGroup::OpenGroup()
{
    if (m_open)
        return;
    DbError ignored;
    // When BEGIN fails m_open stays false, and Add then lets each write commit alone.
    m_open = gDatabase->TryExecute(QStringLiteral("BEGIN"), &ignored);
    // An index left from the last group would point into a list that has since been emptied.
    m_savepoint = -1;
    m_age.start();
}

// The return value speaks of the transaction, *ran of the write: a write that fails but is undone
// gives true with *ran false.
bool CommitGroup::RunAlone(const Statement& write, bool* ran, DbError* failure)
{
    DbError ignored;
    if (!gDatabase->TryExecute(QStringLiteral("SAVEPOINT replay"), &ignored))
        return false;
    *ran = Run(write, failure);
    return gDatabase->TryExecute(
        *ran ? QStringLiteral("RELEASE SAVEPOINT replay") : QStringLiteral("ROLLBACK TO SAVEPOINT replay"), &ignored);
}

bool CommitGroup::ReplayAfterSavepoint(QList<qint32>* failed, DbError* error)
{
    DbError ignored;
    if (m_savepoint < 0 || !gDatabase->TryExecute(QStringLiteral("ROLLBACK TO SAVEPOINT claimed"), &ignored))
        return false;
    // With five writes and m_savepoint 3, writes 0 to 2 still stand and only 3 and 4 are run
    // again. The savepoint outlives the rollback to it, so m_savepoint stays valid for a later
    // failure.
    const QList<Statement> again = m_writes.mid(m_savepoint);
    m_writes.resize(m_savepoint);
    DbError failure;
    for (qsizetype i = 0; i < again.size(); ++i) {
        bool ran = false;
        if (!RunAlone(again[i], &ran, &failure)) {
            // The rest go with the whole group's replay.
            m_writes.append(again.mid(i));
            return false;
        }
        if (ran)
            m_writes.append(again[i]);
        else
            Lost(again[i], failure, failed, error);
    }
    return true;
}

void CommitGroup::RollBackAndReplay(QList<qint32>* failed, DbError* error)
{
    if (ReplayAfterSavepoint(failed, error))
        return;
    DbError ignored;
    // The failure may have ended the transaction already, so the result of this does not matter.
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    m_open = false;
    RunEachAlone(std::exchange(m_writes, {}), failed, error);
}

void CommitGroup::RunEachAlone(const QList<Statement>& writes, QList<qint32>* failed, DbError* error)
{
    DbError failure;
    for (const Statement& write : writes)
        if (!Run(write, &failure))
            Lost(write, failure, failed, error);
}

void CommitGroup::Lost(const Statement& write, const DbError& failure, QList<qint32>* failed, DbError* error)
{
    if (write.key != 0) {
        failed->append(write.key);
        *error = failure;
    } else if (!std::exchange(m_logLossShown, true)) {
        prompter().Message(QStringLiteral("The send log cannot be written: %1. The messages are sent all the same; "
                                          "the log lacks them.")
                               .arg(DatabaseErrorText(failure)),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
    }
}

PreparedStatement* CommitGroup::Bound(const Statement& write, DbError* error)
{
    std::unique_ptr<PreparedStatement>& statement = m_prepared[write.sql];
    // Prepared at its first write: on PostgreSQL too it outlasts the rollback of the group it was prepared in.
    if (!statement && !(statement = gDatabase->Prepare(write.sql, error)))
        return nullptr;
    // Parameters count from 1 and the list from 0. The statement is shared by all writes with the
    // same SQL, so binding replaces the values of the one before.
    for (int parameter = 1; parameter <= write.values.size(); ++parameter) {
        const SqlValue& value = write.values[parameter - 1];
        if (const qint64* number = std::get_if<qint64>(&value))
            statement->BindInteger(parameter, *number);
        else
            statement->BindText(parameter, std::get<QString>(value));
    }
    return statement.get();
}

bool CommitGroup::Run(const Statement& write, DbError* error)
{
    PreparedStatement* statement = Bound(write, error);
    return statement && statement->Run(error);
}

void CommitGroup::Add(Statement write, QList<qint32>* failed, DbError* error)
{
    OpenGroup();
    if (!m_open) {
        // Where no transaction can be opened, each write commits alone.
        RunEachAlone({std::move(write)}, failed, error);
        return;
    }
    // Recorded before it runs, so that a failing write is itself part of the replay and gets its
    // second try there.
    m_writes.append(std::move(write));
    DbError failure;
    if (!Run(m_writes.constLast(), &failure))
        RollBackAndReplay(failed, error);
}

void CommitGroup::Write(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error)
{
    Add({sql, std::move(values), key}, failed, error);
}

bool CommitGroup::ClaimWithSavepoint(StatementBatch& batch, PreparedStatement& claim, bool* claimed, DbError* error)
{
    PreparedStatement* savepoint = Bound({QStringLiteral("SAVEPOINT claimed"), {}}, error);
    // One savepoint at a time: the one before it is merged into the group.
    PreparedStatement* release
        = m_savepoint < 0 ? nullptr : Bound({QStringLiteral("RELEASE SAVEPOINT claimed"), {}}, error);
    if (!savepoint || (m_savepoint >= 0 && !release))
        return false;
    batch.Add(claim);
    if (release)
        batch.Add(*release);
    // The savepoint must follow the claim: rolling back to it then keeps the row locks, which a
    // savepoint set earlier would give up.
    batch.Add(*savepoint);
    int failedRun = -1;
    if (!batch.Run(error, &failedRun))
        return false;
    *claimed = batch.Rows(0) > 0;
    // The writes so far lie before the savepoint: with four recorded, the next one gets index 4
    // and is the first to be replayed.
    m_savepoint = m_writes.size();
    return true;
}

bool CommitGroup::Lock(const QString& sql, QList<SqlValue> values, QList<qint32>* failed, DbError* error)
{
    OpenGroup();
    if (PreparedStatement* claim = Bound({sql, std::move(values)}, error)) {
        const std::unique_ptr<StatementBatch> batch = m_open ? gDatabase->NewBatch() : nullptr;
        bool claimed = false;
        if (batch && ClaimWithSavepoint(*batch, *claim, &claimed, error))
            return claimed;
        // Stands for "no row" when the claim runs without a batch, so it must be a value that no
        // real key has.
        constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        qint64 key = kNone;
        if (!batch && claim->Key(kNone, &key, error))
            return key != kNone;
    }
    if (m_open)
        RollBackAndReplay(failed, error);
    // False means either no row or a failure; a failed claim is not tried again here.
    return false;
}

bool CommitGroup::IsDue() const
{
    // Both limits are in nanoseconds and the smaller one counts: after a commit of 2 ms the group
    // is due at 40 ms, after one of 8 ms at 100 ms instead of 160.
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
    DbError failure;
    const bool committed = gDatabase->TryExecute(QStringLiteral("COMMIT"), &failure);
    m_lastCommitNs = took.nsecsElapsed();
    if (committed)
        return true;
    // A failed COMMIT can leave the transaction open, and the writes below would then run inside
    // it instead of committing one by one.
    DbError ignored;
    gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    // The marks are of messages that have left: a mark lost here would let a later run send its order again, so
    // each write is made once more on its own and only those that fail again are lost.
    const qsizetype lostBefore = lost->size();
    RunEachAlone(writes, lost, error);
    // The caller's list may hold earlier keys, so only its growth counts. A lost log row has key 0
    // and adds none, so it does not turn the result false.
    return lost->size() == lostBefore;
}
