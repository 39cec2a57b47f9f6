/*
 * Installs a trigger on gDatabase for as long as the object lives and works out the text its
 * failure produces. The engine decides the syntax for creating and dropping it and the error
 * number in the text. The message given to the constructor is both raised by the trigger and used
 * by Shown, so the two agree.
 */
#include "support/RefusingTrigger.h"

#include "data/Database.h"
#include "data/PgDriver.h"
#include "support/TempDatabase.h"

namespace {

// Doubles single quotes for an SQL literal: can't becomes 'can''t'.
QString Quoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// RAISE's SQLSTATE on PostgreSQL; SQLite's RAISE(ABORT) is SQLITE_CONSTRAINT_TRIGGER.
const char kRaiseException[] = "P0001";
// The extended code is the constraint error 19 plus 7 * 256, which makes 1811.
const int kSqliteConstraintTrigger = 1811;

} // namespace

// For table Orders and event INSERT the name is refuse_orders_insert, so a second trigger for the
// same pair would clash with the first.
RefusingTrigger::RefusingTrigger(const QString& table,
                                 const QString& event,
                                 const QString& message,
                                 const QString& when)
    : m_name(QStringLiteral("refuse_%1_%2").arg(table, event).toLower())
    , m_table(table)
    , m_message(message)
{
    const QString condition = when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when);
    // The arguments are filled in one pass, so a %1 inside the message stays as it is.
    const QString script = gDatabase->Engine() == SqlEngine::Sqlite
        ? QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW%4 BEGIN SELECT RAISE(ABORT, %5); END")
              .arg(m_name, event, table, condition, Quoted(message))
        : QStringLiteral("CREATE FUNCTION %1() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION USING MESSAGE = %2; "
                         "RETURN NULL; END $$ LANGUAGE plpgsql; CREATE TRIGGER %1 BEFORE %3 ON %4 FOR EACH ROW%5 "
                         "EXECUTE FUNCTION %1();")
              .arg(m_name, Quoted(message), event, table, condition);
    DbError error;
    if (!gDatabase->ExecuteScript(script, &error))
        throw DatabaseFailure(error);
}

RefusingTrigger::~RefusingTrigger()
{
    DbError error;
    // On PostgreSQL the trigger goes first, because it depends on the function.
    const QString drop = gDatabase->Engine() == SqlEngine::Sqlite
        ? QStringLiteral("DROP TRIGGER %1").arg(m_name)
        : QStringLiteral("DROP TRIGGER %1 ON %2; DROP FUNCTION %1();").arg(m_name, m_table);
    gDatabase->ExecuteScript(drop, &error);
}

QString RefusingTrigger::Shown() const
{
    if (gDatabase->Engine() == SqlEngine::Sqlite)
        return DatabaseErrorText({kSqliteConstraintTrigger, m_message});
    return DatabaseErrorText(
        {PgErrorNumber(kRaiseException), QStringLiteral("%1 (SQLSTATE %2)").arg(m_message, kRaiseException)});
}
