/*
 * Wraps a prepared statement so that the errors it reports through a DbError come out as a thrown
 * ImportFailure. Prepare or PrepareInsert has to succeed first, since binding, running, batching
 * and expanding all use the statement without checking for it. Values are then bound, and Run, Key
 * or AddTo uses them.
 */
#include "import/ImportStatement.h"

#include "data/Database.h"
#include "data/PreparedStatement.h"
#include "import/Import.h"

namespace {

[[noreturn]] void Fail(const DbError& error)
{
    throw ImportFailure{error.number, error.text};
}

} // namespace

ImportStatement::ImportStatement() = default;

ImportStatement::~ImportStatement() = default;

void ImportStatement::Prepare(Database& db, const QString& sql)
{
    DbError error;
    m_statement = db.Prepare(sql, &error);
    if (!m_statement)
        Fail(error);
}

void ImportStatement::PrepareInsert(Database& db, const QString& insert, const QString& keyColumn)
{
    if (db.Engine() == SqlEngine::Postgres) {
        // The insert then yields its key as a row, so Key() reads it just as it reads a lookup's.
        Prepare(db, insert + QStringLiteral(" RETURNING ") + keyColumn);
        return;
    }
    Prepare(db, insert);
    // Set only once the prepare has succeeded; from then on Key() runs the insert and asks this
    // connection, which must outlive the statement.
    m_insertKeyFrom = &db;
}

void ImportStatement::BindText(int parameter, const QString& text)
{
    BindBytes(parameter, text.toUtf8());
}

void ImportStatement::BindBytes(int parameter, const QByteArray& text)
{
    m_statement->BindText(parameter, text);
}

void ImportStatement::BindBytesOf(int parameter, const QByteArray& owner, QByteArrayView bytes)
{
    // One reference per line rather than one per value: the values of a line are bound from one buffer.
    if (!m_owner.isSharedWith(owner))
        m_owner = owner;
    m_statement->BindTextInPlace(parameter, bytes);
}

void ImportStatement::BindInteger(int parameter, qint64 value)
{
    m_statement->BindInteger(parameter, value);
}

void ImportStatement::BindReal(int parameter, double value)
{
    m_statement->BindReal(parameter, value);
}

void ImportStatement::Run()
{
    DbError error;
    if (!m_statement->Run(&error))
        Fail(error);
}

int ImportStatement::Key(int none)
{
    if (m_insertKeyFrom) {
        // Must come first: the changed-row count and last rowid read below are the connection's,
        // not the statement's.
        Run();
        // A trigger may have dropped the row (RAISE(IGNORE)); the last key is then another insert's.
        return m_insertKeyFrom->ChangedRows() == 1 ? int(m_insertKeyFrom->LastInsertRowId()) : none;
    }
    DbError error;
    qint64 key = none;
    if (!m_statement->Key(none, &key, &error))
        Fail(error);
    return int(key);
}

int ImportStatement::AddTo(StatementBatch& batch)
{
    return batch.Add(*m_statement);
}

QString ImportStatement::Expanded() const
{
    return m_statement->Expanded();
}
