#include "import/ImportStatement.h"

#include "import/Import.h"

#include <sqlite3.h>

ImportStatement::~ImportStatement()
{
    sqlite3_finalize(m_statement);
}

void ImportStatement::Prepare(sqlite3* db, const QString& sql)
{
    m_db = db;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr)
        != SQLITE_OK)
        Fail();
}

void ImportStatement::Fail() const
{
    throw ImportFailure{sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))};
}

void ImportStatement::Finish(int rc, int expected)
{
    if (rc == SQLITE_DONE || rc == expected) {
        sqlite3_reset(m_statement);
        return;
    }
    // The failure is read before the reset, which would report it again under a vaguer message.
    const ImportFailure failure{sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))};
    sqlite3_reset(m_statement);
    throw failure;
}

void ImportStatement::BindText(int parameter, const QString& text)
{
    BindBytes(parameter, text.toUtf8());
}

void ImportStatement::BindBytes(int parameter, const QByteArray& text)
{
    // The bytes stay in the statement's buffer until the parameter is bound again, so SQLite need not copy
    // them; UTF-8 is the database's own form, so it need not translate them either.
    if (parameter > int(m_texts.size()))
        m_texts.resize(parameter);
    QByteArray& bytes = m_texts[parameter - 1];
    bytes = text;
    // An empty field is an empty text, not NULL.
    if (sqlite3_bind_text(
            m_statement, parameter, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_STATIC)
        != SQLITE_OK)
        Fail();
}

void ImportStatement::BindInteger(int parameter, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, parameter, value) != SQLITE_OK)
        Fail();
}

void ImportStatement::BindReal(int parameter, double value)
{
    if (sqlite3_bind_double(m_statement, parameter, value) != SQLITE_OK)
        Fail();
}

void ImportStatement::Run()
{
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_statement);
    Finish(rc, SQLITE_DONE);
}

int ImportStatement::Key(int none)
{
    const int rc = sqlite3_step(m_statement);
    int key = none;
    if (rc == SQLITE_ROW && sqlite3_column_type(m_statement, 0) != SQLITE_NULL)
        key = sqlite3_column_int(m_statement, 0);
    Finish(rc, SQLITE_ROW);
    return key;
}

QString ImportStatement::Expanded() const
{
    char* sql = sqlite3_expanded_sql(m_statement);
    const QString text = QString::fromUtf8(sql ? sql : sqlite3_sql(m_statement));
    sqlite3_free(sql);
    return text;
}
