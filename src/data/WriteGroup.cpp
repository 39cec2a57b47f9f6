#include "data/WriteGroup.h"

#include "data/Database.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

namespace {

// The first number of the session locks of claims, which the claims of every run take.
constexpr int kClaimLockClass = 0x56454C4D;

} // namespace

WriteGroup::WriteGroup()
    : WriteGroup(QStringLiteral("BEGIN"), QString())
{
}

WriteGroup::WriteGroup(QString begin, QString lock)
    : m_begin(std::move(begin))
    , m_lock(std::move(lock))
{
}

WriteGroup::~WriteGroup()
{
    QList<qint32> lost;
    DbError ignored;
    Commit(&lost, &ignored);
}

bool WriteGroup::Open(DbError* error)
{
    if (m_open)
        return true;
    if (gDatabase->Engine() == SqlEngine::Sqlite && m_sinceCommit.isValid()) {
        const qint64 waitUs = kTurnUs - m_sinceCommit.nsecsElapsed() / 1000;
        if (waitUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
    }
    if (!gDatabase->TryExecute(m_begin, error))
        return false;
    if (!m_lock.isEmpty() && !gDatabase->TryExecute(m_lock, error)) {
        DbError ignored;
        gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    Opened();
    return true;
}

void WriteGroup::Opened()
{
    m_open = true;
    m_savepoint = -1;
    m_age.start();
}

void WriteGroup::Closed()
{
    m_open = false;
    m_writes.clear();
    m_sinceCommit.start();
}

bool WriteGroup::IsDue() const
{
    const qint64 dueNs = qMin(kMostAgeMs * 1000000, qMax(kLeastAgeMs * 1000000, kCommitShare * m_lastCommitNs));
    return m_open && m_age.nsecsElapsed() >= dueNs;
}

bool WriteGroup::CommitWrites(DbError* error)
{
    if (!m_open)
        return true;
    m_open = false;
    QElapsedTimer took;
    took.start();
    const bool committed = gDatabase->TryExecute(QStringLiteral("COMMIT"), error);
    m_lastCommitNs = took.nsecsElapsed();
    m_sinceCommit.start();
    // A COMMIT refused as busy leaves the transaction open; one that failed on the disk may have ended it.
    if (!committed && gDatabase->Transaction() != TransactionState::None) {
        DbError ignored;
        gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    }
    return committed;
}

void WriteGroup::RollBack()
{
    m_open = false;
    m_writes.clear();
    DbError ignored;
    if (gDatabase->Transaction() != TransactionState::None)
        gDatabase->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    ReleaseClaims({});
}

void WriteGroup::ReleaseClaims(const QList<qint32>& keep)
{
    QList<qint32> kept;
    for (const qint32 key : keep) {
        if (m_claimLocks.removeOne(key))
            kept.append(key);
    }
    if (!m_claimLocks.isEmpty()) {
        QStringList keys;
        for (const qint32 key : std::as_const(m_claimLocks))
            keys << QString::number(key);
        DbError ignored;
        Run({QStringLiteral("SELECT pg_advisory_unlock(%1, k) FROM unnest(CAST(?1 AS integer ARRAY)) AS k")
                 .arg(kClaimLockClass),
             {QLatin1Char('{') + keys.join(QLatin1Char(',')) + QLatin1Char('}')}},
            &ignored);
    }
    m_claimLocks = kept;
}

bool WriteGroup::RunAlone(const Statement& write, bool* ran, DbError* failure)
{
    DbError ignored;
    if (!gDatabase->TryExecute(QStringLiteral("SAVEPOINT replay"), &ignored))
        return false;
    *ran = Run(write, failure);
    return gDatabase->TryExecute(
        *ran ? QStringLiteral("RELEASE SAVEPOINT replay") : QStringLiteral("ROLLBACK TO SAVEPOINT replay"), &ignored);
}

bool WriteGroup::ReplayAfterSavepoint(QList<qint32>* failed, DbError* error)
{
    DbError ignored;
    if (m_savepoint < 0 || !gDatabase->TryExecute(QStringLiteral("ROLLBACK TO SAVEPOINT claimed"), &ignored))
        return false;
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

void WriteGroup::RollBackAndReplay(QList<qint32>* failed, DbError* error)
{
    if (ReplayAfterSavepoint(failed, error))
        return;
    const QList<Statement> writes = std::exchange(m_writes, {});
    RollBack();
    RunEachAlone(writes, failed, error);
}

void WriteGroup::RunEachAlone(const QList<Statement>& writes, QList<qint32>* failed, DbError* error)
{
    DbError failure;
    for (const Statement& write : writes)
        if (!Run(write, &failure))
            Lost(write, failure, failed, error);
}

void WriteGroup::Lost(const Statement& write, const DbError& failure, QList<qint32>* failed, DbError* error)
{
    if (write.key != 0) {
        failed->append(write.key);
        *error = failure;
    } else if (m_unkeyedFailure.number == 0) {
        m_unkeyedFailure = failure;
    }
}

PreparedStatement* WriteGroup::Bound(const Statement& write, DbError* error)
{
    std::unique_ptr<PreparedStatement>& statement = m_prepared[write.sql];
    // Prepared at its first write: on PostgreSQL too it outlasts the rollback of the group it was prepared in.
    if (!statement && !(statement = gDatabase->Prepare(write.sql, error)))
        return nullptr;
    for (int parameter = 1; parameter <= write.values.size(); ++parameter) {
        const SqlValue& value = write.values[parameter - 1];
        if (const qint64* number = std::get_if<qint64>(&value))
            statement->BindInteger(parameter, *number);
        else
            statement->BindText(parameter, std::get<QString>(value));
    }
    return statement.get();
}

bool WriteGroup::Run(const Statement& write, DbError* error)
{
    PreparedStatement* statement = Bound(write, error);
    return statement && statement->Run(error);
}

void WriteGroup::Add(Statement write, QList<qint32>* failed, DbError* error)
{
    DbError ignored;
    if (!Open(&ignored)) {
        // Where no transaction can be opened, each write commits alone.
        RunEachAlone({std::move(write)}, failed, error);
        return;
    }
    m_writes.append(std::move(write));
    DbError failure;
    if (!Run(m_writes.constLast(), &failure))
        RollBackAndReplay(failed, error);
}

void WriteGroup::Write(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error)
{
    Add({sql, std::move(values), key}, failed, error);
}

bool WriteGroup::ClaimWithSavepoint(
    StatementBatch& batch, PreparedStatement& claim, qint32 key, bool* claimed, DbError* error)
{
    // Claims are row locks of PostgreSQL's; SQLite's one writer needs none.
    const bool sessionLock = gDatabase->Engine() == SqlEngine::Postgres;
    PreparedStatement* hold = !sessionLock
        ? nullptr
        : Bound({QStringLiteral("SELECT CAST(pg_try_advisory_lock(%1, ?1) AS integer)").arg(kClaimLockClass),
                 {qint64{key}}},
                error);
    if (sessionLock && !hold)
        return false;
    // The row is claimed only under the session lock. A claim that went on without it would hold the row's lock
    // while leaving the order to the run with the session lock, which could then find the row locked and leave the
    // order too, so that neither run sent it.
    if (hold) {
        const std::unique_ptr<StatementBatch> first = gDatabase->NewBatch();
        first->Add(*hold);
        int failedHold = -1;
        if (!first->Run(error, &failedHold))
            return false;
        if (first->Integer(0, 0, 0, 0) != 1) {
            *claimed = false;
            return true;
        }
        // Let go at the next commit, also when the claim finds no row.
        m_claimLocks.append(key);
    }
    PreparedStatement* savepoint = Bound({QStringLiteral("SAVEPOINT claimed"), {}}, error);
    // One savepoint at a time: the one before it is merged into the group.
    PreparedStatement* release
        = m_savepoint < 0 ? nullptr : Bound({QStringLiteral("RELEASE SAVEPOINT claimed"), {}}, error);
    if (!savepoint || (m_savepoint >= 0 && !release))
        return false;
    const int claimRun = batch.Add(claim);
    if (release)
        batch.Add(*release);
    batch.Add(*savepoint);
    int failedRun = -1;
    if (!batch.Run(error, &failedRun))
        return false;
    *claimed = batch.Rows(claimRun) > 0;
    m_savepoint = m_writes.size();
    return true;
}

bool WriteGroup::Lock(const QString& sql, QList<SqlValue> values, qint32 key, QList<qint32>* failed, DbError* error)
{
    DbError ignored;
    Open(&ignored);
    if (PreparedStatement* claim = Bound({sql, std::move(values)}, error)) {
        const std::unique_ptr<StatementBatch> batch = m_open ? gDatabase->NewBatch() : nullptr;
        bool claimed = false;
        if (batch && ClaimWithSavepoint(*batch, *claim, key, &claimed, error))
            return claimed;
        constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        qint64 key = kNone;
        if (!batch && claim->Key(kNone, &key, error))
            return key != kNone;
    }
    if (m_open)
        RollBackAndReplay(failed, error);
    return false;
}

bool WriteGroup::Commit(QList<qint32>* lost, DbError* error)
{
    return CommitHoldingClaims({}, lost, error);
}

bool WriteGroup::CommitHoldingClaims(const QList<qint32>& keep, QList<qint32>* lost, DbError* error)
{
    const QList<Statement> writes = std::exchange(m_writes, {});
    DbError failure;
    const bool committed = CommitWrites(&failure);
    ReleaseClaims(keep);
    if (committed)
        return true;
    // The marks are of messages that have left: a mark lost here would let a later run send its order again, so
    // each write is made once more on its own and only those that fail again are lost.
    const qsizetype lostBefore = lost->size();
    RunEachAlone(writes, lost, error);
    return lost->size() == lostBefore;
}
