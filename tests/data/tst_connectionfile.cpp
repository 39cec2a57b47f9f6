#include "data/ConnectionFile.h"
#include "data/PgDriver.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A listener on a free loopback port that tells whether anything connected to it: the kernel completes a
// connection into the backlog whether or not it is accepted.
class RecordingListener
{
public:
    RecordingListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_socket, 8) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RecordingListener() { close(m_socket); }
    int Port() const { return m_port; }
    bool WasConnected() const
    {
        const int accepted = accept(m_socket, nullptr, nullptr);
        if (accepted < 0)
            return false;
        close(accepted);
        return true;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class TestConnectionFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Read only: none of these cases connects to anything.
    void settingsAreCheckedBeforeConnecting_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("keywords, socket") << QByteArray("dbname=velmora") << "";
        QTest::newRow("loopback addresses") << QByteArray("host=127.0.0.1,localhost,::1,/run/postgresql") << "";
        QTest::newRow("lines and comments")
            << QByteArray("# the office server\nhost=db.example.com\n\n  sslmode=verify-full dbname=velmora\n") << "";
        QTest::newRow("byte-order mark, CR LF") << QByteArray("\xEF\xBB\xBFhost=127.0.0.1\r\ndbname=velmora\r\n") << "";
        QTest::newRow("URI, remote, verified")
            << QByteArray("postgresql://anna@db.example.com/velmora?sslmode=verify-full") << "";
        QTest::newRow("password keyword") << QByteArray("host=127.0.0.1 password=s3cret") << "holds a password";
        QTest::newRow("password in a URI")
            << QByteArray("postgresql://anna:s3cret@127.0.0.1/velmora") << "holds a password";
        QTest::newRow("remote, default sslmode") << QByteArray("host=db.example.com") << "db.example.com";
        QTest::newRow("remote, require") << QByteArray("host=10.1.2.3 sslmode=require") << "10.1.2.3";
        QTest::newRow("loopback name, remote address")
            << QByteArray("host=localhost hostaddr=192.0.2.7") << "192.0.2.7";
        QTest::newRow("second host remote") << QByteArray("host=127.0.0.1,db.example.com") << "db.example.com";
        QTest::newRow("unknown option") << QByteArray("host=127.0.0.1 colour=blue") << "keyword=value";
        QTest::newRow("unterminated quote") << QByteArray("dbname='velmora") << "no connection string";
        // libpq's reason quotes the words it could not read: a password written without its keyword.
        QTest::newRow("a bare word") << QByteArray("host=127.0.0.1 s3cret") << "keyword=value";
        QTest::newRow("a URI that does not parse")
            << QByteArray("postgresql://anna:s3cret@[::1/velmora") << "no connection string";
        QTest::newRow("bad percent-encoding in a URI's password")
            << QByteArray("postgresql://anna:s3cret%ZZpw@127.0.0.1/velmora") << "keyword=value";
        QTest::newRow("comments only") << QByteArray("# nothing here\n\n") << "holds no connection string";
        // libpq takes what the string leaves out from the environment.
        QTest::newRow("remote host from PGHOST")
            << QByteArray("PGHOST=db.example.com\ndbname=velmora") << "db.example.com";
        QTest::newRow("PGHOST overridden") << QByteArray("PGHOST=db.example.com\nhost=127.0.0.1") << "";
    }
    void settingsAreCheckedBeforeConnecting()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, refusal);
        const QByteArray environment = "PGHOST=db.example.com\n";
        if (content.startsWith(environment)) {
            qputenv("PGHOST", "db.example.com");
            content.remove(0, environment.size());
        }
        const auto restore = qScopeGuard([] { qunsetenv("PGHOST"); });
        QTemporaryDir dir;
        const QString path = dir.filePath(kConnectionFileName);
        WriteFile(path, content);
        QString conninfo;
        DbError error;
        const bool read = ReadConnectionFile(path, &conninfo, &error);
        QCOMPARE(read, refusal.isEmpty());
        if (read)
            return;
        QVERIFY2(error.text.contains(refusal), qPrintable(error.text));
        QVERIFY2(error.text.contains(QDir::toNativeSeparators(path)), qPrintable(error.text));
        QVERIFY2(!error.text.contains("s3cret"), qPrintable(error.text));
        QVERIFY(error.number != 0);
    }

    // 127.1 is the loopback address written as no address parser but the resolver's takes it: the rule counts
    // it as another machine, and a connection to it reaches the listener.
    void aRemoteHostReceivesNothingBeforeTheRefusal_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QByteArray>("pghost");
        QTest::addColumn<QByteArray>("serviceFile");
        QTest::newRow("in the string") << "host=127.1 port=PORT dbname=velmora" << QByteArray() << QByteArray();
        QTest::newRow("in a service file")
            << "service=velmora dbname=velmora" << QByteArray() << QByteArray("[velmora]\nhost=127.1\nport=PORT\n");
        QTest::newRow("PGSERVICE names it")
            << "dbname=velmora" << QByteArray() << QByteArray("[velmora]\nhost=127.1\nport=PORT\n");
        QTest::newRow("in the environment") << "port=PORT dbname=velmora" << QByteArray("127.1") << QByteArray();
    }
    void aRemoteHostReceivesNothingBeforeTheRefusal()
    {
        QFETCH(QString, conninfo);
        QFETCH(QByteArray, pghost);
        QFETCH(QByteArray, serviceFile);
        RecordingListener listener;
        QVERIFY(listener.Port() != 0);
        const QByteArray port = QByteArray::number(listener.Port());
        QTemporaryDir dir;
        const QString services = dir.filePath("pg_service.conf");
        WriteFile(services, serviceFile.replace("PORT", port));
        qputenv("PGSERVICEFILE", services.toUtf8());
        if (!pghost.isEmpty())
            qputenv("PGHOST", pghost);
        if (!serviceFile.isEmpty() && !conninfo.contains("service="))
            qputenv("PGSERVICE", "velmora");
        const auto restore = qScopeGuard([] {
            for (const char* name : {"PGSERVICEFILE", "PGHOST", "PGSERVICE"})
                qunsetenv(name);
        });
        DbError error;
        QVERIFY(!Database::Connect(conninfo.replace("PORT", QString::fromLatin1(port)), &error));
        QVERIFY2(error.text.contains("127.1") && error.text.contains("verify-full"), qPrintable(error.text));
        QVERIFY(!listener.WasConnected());
    }

    // libpq's reason for a string it cannot read quotes the string.
    void anUnreadableStringIsNotShown()
    {
        DbError error;
        QVERIFY(!Database::Connect("postgresql://anna:s3cret%ZZpw@127.0.0.1/velmora", &error));
        QVERIFY2(error.text.contains("keyword=value") && !error.text.contains("s3cret"), qPrintable(error.text));
    }

    void aServerThatCannotBeUsedFailsOnce_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("reason");
        // Nothing listens on port 1 of the loopback address.
        QTest::newRow("unreachable") << "host=127.0.0.1 port=1 dbname=velmora"
                                     << "Connection refused. Is the server running";
        QTest::newRow("no such database") << "*dbname=velmora_nowhere"
                                          << "velmora_nowhere";
        QTest::newRow("empty database") << "*"
                                        << "The database is not a Velmora database";
    }
    void aServerThatCannotBeUsedFailsOnce()
    {
        QFETCH(QString, conninfo);
        QFETCH(QString, reason);
        if (conninfo.startsWith('*'))
            conninfo = CreateScratchPgDatabase() + ' ' + conninfo.mid(1);
        QTemporaryDir dir;
        WriteFile(dir.filePath(kConnectionFileName), conninfo.toUtf8());
        int failures = 0;
        const DbError error = FailureOfOpening(dir.path(), &failures);
        QCOMPARE(failures, 1);
        QVERIFY2(error.text.startsWith(QStringLiteral("The database of the connection file %1 cannot be opened: ")
                                           .arg(QDir::toNativeSeparators(dir.filePath(kConnectionFileName)))),
                 qPrintable(error.text));
        QVERIFY2(error.text.contains(reason), qPrintable(error.text));
        QVERIFY(error.number != 0);
        QCOMPARE(gDatabase, nullptr);
    }

    // The file wins over a Velmora.mdb beside it; the bound grids' second connection goes to the same server.
    void theFileSelectsPostgres()
    {
        ThrowOnDatabaseFailure();
        const QString conninfo = CreateScratchPgDatabase();
        {
            DbError error;
            auto setup = Database::Connect(conninfo, &error);
            QVERIFY2(setup, qPrintable(error.text));
            QVERIFY2(setup->ExecuteScript("CREATE TABLE users (id int); CREATE TABLE orders (id int); CREATE TABLE "
                                          "products (id int); CREATE TABLE preferences (id int); CREATE TABLE "
                                          "resellers (id int); INSERT INTO resellers VALUES (7);",
                                          &error),
                     qPrintable(error.text));
        }
        QTemporaryDir dir;
        WriteFile(dir.filePath("Velmora.mdb"), QByteArray());
        WriteFile(dir.filePath(kConnectionFileName), conninfo.toUtf8() + '\n');
        OpenProgramDatabase(dir.path());
        QVERIFY(gDatabase);
        QCOMPARE(gDatabase->Engine(), SqlEngine::Postgres);
        QCOMPARE(gDatabase->Handle(), nullptr);
        DbError error;
        std::unique_ptr<Database> second = OpenSecondConnection(&error);
        QVERIFY2(second, qPrintable(error.text));
        QCOMPARE(second->OpenRecordset("SELECT id FROM resellers").Fields(0).value, QVariant(qint64(7)));
        CloseProgramDatabase();
    }
};

VELMORA_TEST(TestConnectionFile)
#include "tst_connectionfile.moc"
