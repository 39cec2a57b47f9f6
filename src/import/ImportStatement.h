#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One statement of the import, prepared once and run for every line. Any failure throws ImportFailure
// with SQLite's extended result code and message.
class ImportStatement
{
public:
    ImportStatement() = default;
    ~ImportStatement();
    ImportStatement(const ImportStatement&) = delete;
    ImportStatement& operator=(const ImportStatement&) = delete;

    void Prepare(sqlite3* db, const QString& sql);
    bool IsPrepared() const { return m_statement != nullptr; }

    // Parameters count from 1.
    void BindText(int parameter, const QString& text);
    // UTF-8 bytes; the statement keeps a shallow copy of them until the parameter is bound again.
    void BindBytes(int parameter, const QByteArray& bytes);
    void BindInteger(int parameter, qint64 value);
    void BindReal(int parameter, double value);

    // Runs the statement to its end.
    void Run();
    // The first column of the first row as a whole number; `none` without a row or without a value.
    int Key(int none);
    // The statement with its bound values written in, as it runs.
    QString Expanded() const;

private:
    [[noreturn]] void Fail() const;
    // Resets the statement after a step that gave `rc`; throws unless it was SQLITE_DONE or `expected`.
    void Finish(int rc, int expected);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<QByteArray> m_texts;
};
