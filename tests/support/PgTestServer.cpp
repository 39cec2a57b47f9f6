/*
 * Makes uniquely named PostgreSQL databases for a test process and drops them when it exits. The
 * server is found through an environment variable, which can be filled from a state file
 * beforehand. Each new database is created over a short-lived connection and its name entered in a
 * list under a mutex; the caller gets the server's connection string with the database replaced.
 * An exit handler then works through the list.
 */
#include "support/PgTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>
#include <QtGlobal>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <utility>
#include <vector>

namespace {
const char kVariable[] = "VELMORA_TEST_PG";

// Owns one libpq connection. A failed attempt still yields an object that must be finished, so the
// destructor runs in either case and users check PQstatus first.
struct Connection
{
    explicit Connection(const QString& conninfo)
        : conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
    }
    ~Connection() { PQfinish(conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    PGconn* conn;
};

QString ErrorText(PGconn* conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// Runs one statement on the server's maintenance database; the server's message when it fails.
QString ExecOnServer(const QString& sql)
{
    Connection c(TestPgConnInfo());
    if (PQstatus(c.conn) != CONNECTION_OK)
        return ErrorText(c.conn);
    PGresult* result = PQexec(c.conn, sql.toUtf8().constData());
    // This is the status of a command that returns no rows, such as CREATE DATABASE; a SELECT
    // would not match it.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    // The message belongs to the connection and not to the result, so it can be read after
    // PQclear.
    return ok ? QString() : ErrorText(c.conn);
}

QMutex gScratchMutex;
QStringList gScratchDatabases;

// Each DROP DATABASE waits for a checkpoint; drops sent together on connections of their own share one, so that a
// test process that made a hundred databases ends in a second rather than in half a minute.
void DropScratchDatabases()
{
    const QMutexLocker lock(&gScratchMutex);
    constexpr qsizetype kAtOnce = 16;
    // With 40 names the batches start at 0, 16 and 32 and hold 16, 16 and 8, because mid() stops
    // at the end of the list.
    for (qsizetype first = 0; first < gScratchDatabases.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<Connection>> sent;
        for (const QString& name : gScratchDatabases.mid(first, kAtOnce)) {
            auto c = std::make_unique<Connection>(TestPgConnInfo());
            const QByteArray drop = QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name).toUtf8();
            // PQsendQuery does not wait for the server, so the drops of a batch run side by side.
            // A name whose connection or send fails is passed over and the rest go on.
            if (PQstatus(c->conn) == CONNECTION_OK && PQsendQuery(c->conn, drop.constData()))
                sent.push_back(std::move(c));
        }
        // Reading until PQgetResult returns null waits for each drop to finish before its
        // connection is closed.
        for (const auto& c : sent)
            while (PGresult* result = PQgetResult(c->conn))
                PQclear(result);
    }
    gScratchDatabases.clear();
}

// A value of a connection string in single quotes, as libpq reads it.
QString QuotedConnValue(const QString& value)
{
    QString quoted = value;
    // Backslashes are doubled first; in the other order the backslash put before a quote would be
    // doubled too. The value a'b becomes 'a\'b'.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The keywords of a connection string (keywords or a URI) that have a value, with their values.
QList<std::pair<QString, QString>> ConnOptions(const QString& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options)
        qFatal("Not a connection string: %s", error ? error : "out of memory");
    QList<std::pair<QString, QString>> values;
    // The array ends with a null keyword. It also lists keywords the string did not give, so those
    // without a value are left out.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            values.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(options);
    return values;
}

// The connection string with its database replaced, written as keywords.
QString WithDatabase(const QString& conninfo, const QString& dbname)
{
    QStringList parts;
    // For example, host=h dbname=postgres with the new name x becomes host='h' dbname='x'.
    for (const auto& [keyword, value] : ConnOptions(conninfo))
        if (keyword != QLatin1String("dbname"))
            parts.append(keyword + QLatin1Char('=') + QuotedConnValue(value));
    parts.append(QStringLiteral("dbname=") + QuotedConnValue(dbname));
    return parts.join(QLatin1Char(' '));
}

QString DatabaseOf(const QString& conninfo)
{
    for (const auto& [keyword, value] : ConnOptions(conninfo))
        if (keyword == QLatin1String("dbname"))
            return value;
    qFatal("A scratch database's connection string names no database");
}

QString NewScratchDatabase(const QString& templateName)
{
    // A static's initialiser runs once, so the handler is registered with the first database only.
    // The list and mutex already exist by then, so at exit the handler runs before they are
    // destroyed.
    static const bool dropAtExit = [] { return std::atexit(DropScratchDatabases) == 0; }();
    Q_UNUSED(dropAtExit);
    // The random part is padded to 16 hex digits, so 0xab ends the name with 00000000000000ab; the
    // process number keeps parallel test programs apart.
    const QString name = QStringLiteral("velmora_test_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString error = ExecOnServer(
        QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\" ENCODING 'UTF8'").arg(name, templateName));
    if (!error.isEmpty())
        qFatal("Could not create the scratch database %s: %s", qPrintable(name), qPrintable(error));
    {
        // The name is entered only once the database exists, and the lock is not held while the
        // server creates it.
        const QMutexLocker lock(&gScratchMutex);
        gScratchDatabases.append(name);
    }
    return WithDatabase(TestPgConnInfo(), name);
}
} // namespace

void ExportTestPgConnInfo()
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return;
    QFile file(QStringLiteral(VELMORA_TEST_PG_STATE "/conninfo"));
    // If the file cannot be opened the variable stays unset, and TestPgConnInfo stops the run when
    // a test first asks for the server.
    if (file.open(QIODevice::ReadOnly))
        qputenv(kVariable, file.readAll().trimmed());
}

QString TestPgConnInfo()
{
    const QString conninfo = qEnvironmentVariable(kVariable).trimmed();
    if (conninfo.isEmpty())
        qFatal("No PostgreSQL test server: run the tests with ctest (ctest --test-dir build), which starts one, or "
               "set VELMORA_TEST_PG to the libpq connection string of a superuser on a server you started");
    return conninfo;
}

QString CreateScratchPgDatabase()
{
    // template0 accepts UTF8 whatever encoding the server defaults to; template1 would refuse one
    // that differs from its own.
    return NewScratchDatabase(QStringLiteral("template0"));
}

QString CopyScratchPgDatabase(const QString& templateConnInfo)
{
    return NewScratchDatabase(DatabaseOf(templateConnInfo));
}
