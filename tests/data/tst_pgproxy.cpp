/*
 * Starts the pgproxy command of the bench program and talks to a PostgreSQL server through it with
 * libpq. One test checks that data arrives intact, that two clients can be connected at once and
 * that termination ends open connections; the other checks that targets outside the loopback range
 * are refused. Both learn what the proxy did from its printed output and its exit code.
 */
#include "support/PgTestServer.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <memory>

namespace {

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The value of one keyword of a libpq connection string.
QString ConnValue(const QString& conninfo, const char* keyword)
{
    // A string that does not parse gives null, which the loop and PQconninfoFree both accept; the
    // result is then empty, as it is for a keyword without a value.
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    QString value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

struct Proxy
{
    QProcess process;
    int port = 0;
    QString output;

    explicit Proxy(const QString& target)
    {
        // Both channels end up in one text, so the listening line and an error message can be
        // found in the same place.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VELMORA_BENCH),
                      {QStringLiteral("pgproxy"),
                       QStringLiteral("--to"),
                       target,
                       QStringLiteral("--delay-ms"),
                       QStringLiteral("1")});
        const QRegularExpression listening(QStringLiteral("listening=127\\.0\\.0\\.1:(\\d+)"));
        // Output is collected across reads because the line may come in pieces. The loop ends once
        // a port is found, or when the process exits or stays silent for 30 seconds; port is then
        // still 0, which callers must check.
        while (port == 0 && process.waitForReadyRead(30000)) {
            output += QString::fromUtf8(process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch())
                port = match.captured(1).toInt();
        }
    }
    ~Proxy()
    {
        process.terminate();
        process.waitForFinished(30000);
    }
};

} // namespace

class TestPgProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forwardsBothWaysAndStopsWithConnectionsOpen()
    {
        const QString database = CreateScratchPgDatabase();
        Proxy proxy(ConnValue(database, "host") + QLatin1Char(':') + ConnValue(database, "port"));
        QVERIFY2(proxy.port > 0, qPrintable(proxy.output));
        // In a libpq connection string the later of two equal keywords wins, so the appended port
        // replaces the server's own and the rest stays unchanged.
        const QString throughProxy = database + QStringLiteral(" port=%1").arg(proxy.port);
        PgConn conn(PQconnectdb(throughProxy.toUtf8().constData()), &PQfinish);
        QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));

        // A result of several hundred kilobytes arrives in many packets, in order and whole.
        PgResult rows(
            PQexec(conn.get(), "SELECT i, repeat(chr(246), i % 300) || '|''' FROM generate_series(1, 3000) AS i"),
            &PQclear);
        QCOMPARE(PQresultStatus(rows.get()), PGRES_TUPLES_OK);
        QCOMPARE(PQntuples(rows.get()), 3000);
        for (int row = 0; row < 3000; ++row) {
            // The row number fixes the expected text: i = 299 has 299 letters, i = 300 has none
            // and leaves only "|'", and i = 301 has one. Lost, repeated or reordered bytes would
            // therefore show up.
            const int i = row + 1;
            QCOMPARE(QByteArray(PQgetvalue(rows.get(), row, 0)), QByteArray::number(i));
            QCOMPARE(QString::fromUtf8(PQgetvalue(rows.get(), row, 1)),
                     QString(i % 300, QChar(0xF6)) + QStringLiteral("|'"));
        }

        // A second client at the same time.
        PgConn other(PQconnectdb(throughProxy.toUtf8().constData()), &PQfinish);
        PgResult one(PQexec(other.get(), "SELECT current_database()"), &PQclear);
        QCOMPARE(QString::fromUtf8(PQgetvalue(one.get(), 0, 0)), ConnValue(database, "dbname"));

        // Ending the proxy closes the open connections instead of waiting for them.
        proxy.process.terminate();
        QVERIFY(proxy.process.waitForFinished(30000));
        QCOMPARE(proxy.process.exitCode(), 0);
        PgResult after(PQexec(conn.get(), "SELECT 1"), &PQclear);
        // PQresultStatus also reports a fatal error for a null result, so this holds whichever way
        // libpq signals the lost connection.
        QCOMPARE(PQresultStatus(after.get()), PGRES_FATAL_ERROR);
    }

    void refusesTargetsOffThisMachine_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("private range") << QStringLiteral("10.1.2.3:5432");
        QTest::newRow("public") << QStringLiteral("192.0.2.7:5432");
        QTest::newRow("IPv6") << QStringLiteral("[2001:db8::1]:5432");
    }
    void refusesTargetsOffThisMachine()
    {
        QFETCH(QString, target);
        Proxy proxy(target);
        proxy.process.waitForFinished(30000);
        // The state is tested instead of the result of waitForFinished, which is false if the
        // process had already ended while the constructor was reading.
        QCOMPARE(proxy.process.state(), QProcess::NotRunning);
        // The constructor may have read part or all of the message already, so the remainder is
        // appended before the text is searched.
        proxy.output += QString::fromUtf8(proxy.process.readAll());
        QCOMPARE(proxy.port, 0);
        QCOMPARE(proxy.process.exitCode(), 1);
        QVERIFY2(proxy.output.contains(QStringLiteral("is not a loopback address")), qPrintable(proxy.output));
    }
};

VELMORA_TEST(TestPgProxy)
#include "tst_pgproxy.moc"
