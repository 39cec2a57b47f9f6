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
    virtual void BindInteger(int parameter, qint64 value) = 0;
    virtual void BindReal(int parameter, double value) = 0;

    // Runs the statement to its end; false with *error on a failure.
    virtual bool Run(DbError* error) = 0;
    // Runs it for the first column of its first row: `none` without a row or without a value.
    virtual bool Key(qint64 none, qint64* key, DbError* error) = 0;
    // The statement with its last bound values written in, as it runs on the engine.
    virtual QString Expanded() const = 0;
};
