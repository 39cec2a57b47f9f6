/*
 * Checks the PostgreSQL server that the tests run against, through libpq alone and without the
 * program's own database layer. The first test opens two scratch databases side by side and proves
 * that what is created in one does not show in the other. The second connects with the exported
 * connection text. Connect and Value carry both tests: a handle that frees itself, and a query
 * result folded into one text that QCOMPARE can take.
 */
#include "support/PgTestServer.h"
#include "support/TestMain.h"

#include <libpq-fe.h>
#include <memory>

namespace {

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

PgConn Connect(const QString& conninfo)
{
    // The UTF-8 bytes live until the end of this full expression, long enough for PQconnectdb. It
    // can return a handle for a failed connection too, so a caller checks PQstatus.
    return PgConn(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
}

// The first value of a query's result, or the server's message prefixed by "error: ".
QString Value(PGconn* conn, const char* sql)
{
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // A statement without rows gives an empty text, so comparing with QString() below proves that
    // CREATE and INSERT succeeded.
    if (status == PGRES_COMMAND_OK)
        return {};
    if (status != PGRES_TUPLES_OK)
        return QStringLiteral("error: ") + QString::fromUtf8(PQerrorMessage(conn));
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

} // namespace

class TestPgTestServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scratchDatabasesAreEmptySeparateAndUtf8()
    {
        const QString first = CreateScratchPgDatabase();
        const QString second = CreateScratchPgDatabase();
        const PgConn a = Connect(first);
        const PgConn b = Connect(second);
        QCOMPARE(PQstatus(a.get()), CONNECTION_OK);
        QCOMPARE(PQstatus(b.get()), CONNECTION_OK);
        QVERIFY(Value(a.get(), "SELECT current_database()") != Value(b.get(), "SELECT current_database()"));
        QCOMPARE(Value(a.get(), "SELECT inet_server_addr()::text"), QStringLiteral("127.0.0.1/32"));
        QCOMPARE(Value(a.get(), "SHOW server_encoding"), QStringLiteral("UTF8"));
        QCOMPARE(Value(a.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), QStringLiteral("0"));

        QCOMPARE(Value(a.get(), "CREATE TABLE t (s text)"), QString());
        QCOMPARE(Value(a.get(), "INSERT INTO t VALUES ('Müller''s | Ÿ')"), QString());
        // The doubled apostrophe comes back single, and ü becomes Ü, so upper() works beyond
        // ASCII.
        QCOMPARE(Value(a.get(), "SELECT upper(s) FROM t"), QStringLiteral("MÜLLER'S | Ÿ"));
        QVERIFY(Value(b.get(), "SELECT count(*) FROM t").startsWith(QStringLiteral("error: ")));
    }

    void serverConnInfoIsExported()
    {
        // Child processes started by a test (velmora-bench, the tools) find the server the same way.
        QCOMPARE(qEnvironmentVariable("VELMORA_TEST_PG"), TestPgConnInfo());
        const PgConn conn = Connect(TestPgConnInfo());
        QCOMPARE(Value(conn.get(), "SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user"),
                 QStringLiteral("true"));
    }
};

VELMORA_TEST(TestPgTestServer)
#include "tst_pgtestserver.moc"
