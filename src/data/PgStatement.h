#pragma once

#include "data/PgSession.h"
#include "data/PreparedStatement.h"

namespace pg {

// A statement prepared on the server under a name of its own; its values are sent as text and read by the
// server as the types it inferred for the parameters.
class PgStatement final : public PreparedStatement
{
public:
    PgStatement(std::shared_ptr<PgSession> session, QByteArray name, const QByteArray& text, int parameters)
        : m_session(std::move(session))
        , m_name(std::move(name))
        , m_text(text)
        , m_sql(QString::fromUtf8(text))
        , m_values(parameters)
    {
    }
    ~PgStatement() override;

    void BindText(int parameter, const QByteArray& utf8) override { Set(parameter, utf8, Kind::Text); }
    void BindInteger(int parameter, qint64 value) override { Set(parameter, QByteArray::number(value), Kind::Number); }
    void BindReal(int parameter, double value) override { Set(parameter, RealText(value), Kind::Number); }
    bool Run(DbError* error) override { return Execute(error) != nullptr; }
    bool Key(qint64 none, qint64* key, DbError* error) override;
    QString Expanded() const override;

    enum class Kind { Null, Text, Number };
    struct Value
    {
        QByteArray bytes;
        Kind kind = Kind::Null;
    };
    // The values of one run as they are bound now; a parameter bound out of range fails that run.
    struct Arguments
    {
        std::vector<Value> values;
        bool badParameter = false;
    };
    // The bound values for a run (the report of a bad parameter goes with them).
    Arguments TakeArguments() { return {m_values, std::exchange(m_badParameter, false)}; }
    // The values as libpq sends them, or false with *error for a run that cannot be sent.
    static bool Pointers(const Arguments& arguments, std::vector<const char*>* pointers, DbError* error);
    const char* Name() const { return m_name.constData(); }
    const QByteArray& Text() const { return m_text; }
    bool IsOf(const PgSession* session) const { return m_session.get() == session; }

private:
    // The shortest text that reads back as the same number; PostgreSQL's words for the values beyond numbers.
    static QByteArray RealText(double value);
    void Set(int parameter, const QByteArray& bytes, Kind kind);
    Result Execute(DbError* error);

    std::shared_ptr<PgSession> m_session;
    QByteArray m_name;
    // The statement as the server has it.
    QByteArray m_text;
    QString m_sql;
    std::vector<Value> m_values;
    bool m_badParameter = false;
};

// A field of a result as a whole number; `none` for a row or column it lacks or a Null.
qint64 IntegerOf(const PGresult* rows, int row, int column, qint64 none);

} // namespace pg
