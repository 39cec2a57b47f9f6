#pragma once

#include "data/Database.h"

#include <QByteArray>
#include <QString>

// A statement of the program's dialect prepared once and run many times with new values, on either engine
// (Database::Prepare). Parameters are written ?1, ?2, ... and count from 1; one that is not bound is Null.
// A failing bind is reported by the next Run or Key.
class PreparedStatement
{
public:
    virtual ~PreparedStatement() = default;

    // UTF-8 text; an empty text is an empty text, not Null. The statement keeps a shallow copy of the bytes
    // until the parameter is bound again.
    virtual void BindText(int parameter, const QByteArray& utf8) = 0;
    void BindText(int parameter, const QString& text) { BindText(parameter, text.toUtf8()); }
    // UTF-8 text that the caller keeps unchanged until the parameter is bound again or the statement is gone; an
    // engine that does not bind it in place copies it.
    virtual void BindTextInPlace(int parameter, QByteArrayView utf8) { BindText(parameter, utf8.toByteArray()); }
    virtual void BindInteger(int parameter, qint64 value) = 0;
    virtual void BindReal(int parameter, double value) = 0;

    // Runs the statement to its end; false with *error on a failure.
    virtual bool Run(DbError* error) = 0;
    // Runs it for the first column of its first row: `none` without a row or without a value.
    virtual bool Key(qint64 none, qint64* key, DbError* error) = 0;
    // The statement with its last bound values written in, as it runs on the engine.
    virtual QString Expanded() const = 0;
};

// Runs of prepared statements sent to the server together and answered together, one round trip for all
// (Database::NewBatch; PostgreSQL only). Outside a transaction the runs of one batch are one transaction of
// their own, all or nothing.
class StatementBatch
{
public:
    virtual ~StatementBatch() = default;

    // A run of the statement with the values bound now; its index in the batch. The statement must be one of
    // the batch's connection and must outlive the batch's Run.
    virtual int Add(PreparedStatement& statement) = 0;
    // Sends every run and reads every answer. False with *error and *failedRun on the first run that failed:
    // the runs after it are not made; a failure on the server has failed the open transaction (only a
    // rollback is taken), a value that cannot be sent has not. A COMMIT the server made a rollback is a failure.
    virtual bool Run(DbError* error, int* failedRun) = 0;
    // The rows of a run after Run, and a whole number of one: `none` for a row or column it lacks or a Null.
    virtual int Rows(int run) const = 0;
    virtual qint64 Integer(int run, int row, int column, qint64 none) const = 0;
    virtual int Size() const = 0;
    // Empties the batch for new runs.
    virtual void Clear() = 0;
};
