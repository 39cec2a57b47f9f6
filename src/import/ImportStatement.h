#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class Database;
class PreparedStatement;
class StatementBatch;

// One statement of the import, prepared once and run for every line, on either engine. Any failure throws
// ImportFailure with the engine's error number and message.
class ImportStatement
{
public:
    ImportStatement();
    ~ImportStatement();
    ImportStatement(const ImportStatement&) = delete;
    ImportStatement& operator=(const ImportStatement&) = delete;

    void Prepare(Database& db, const QString& sql);
    // An insert of one row whose Key() is the key it made. On SQLite that is the row's rowid, read after the
    // insert: RETURNING would build a temporary table on every run of the statement. PostgreSQL returns it.
    void PrepareInsert(Database& db, const QString& insert, const QString& keyColumn);
    bool IsPrepared() const { return m_statement != nullptr; }

    // Parameters count from 1.
    void BindText(int parameter, const QString& text);
    // UTF-8 bytes; the statement keeps a shallow copy of them until the parameter is bound again.
    void BindBytes(int parameter, const QByteArray& bytes);
    // UTF-8 bytes that lie in `owner`: bound in place, the statement keeping `owner` (one for all such parameters)
    // until they are bound from another. Every such parameter is to be bound again before a run with another owner.
    void BindBytesOf(int parameter, const QByteArray& owner, QByteArrayView bytes);
    void BindInteger(int parameter, qint64 value);
    void BindReal(int parameter, double value);

    // Runs the statement to its end.
    void Run();
    // The first column of the first row as a whole number; `none` without a row or without a value.
    int Key(int none);
    // Adds a run with the values bound now to a batch (data/PreparedStatement.h); its index there.
    int AddTo(StatementBatch& batch);
    // The statement with its bound values written in, as it runs.
    QString Expanded() const;

private:
    std::unique_ptr<PreparedStatement> m_statement;
    QByteArray m_owner;
    // Set for an insert on SQLite: the connection that knows the key it made.
    Database* m_insertKeyFrom = nullptr;
};
