#include "MailFixture.h"
#include "data/WriteGroup.h"
#include "support/TestMain.h"

#include <QProcess>

namespace {

constexpr int kOrders = 1000;
constexpr int kKillAfter = 300;
// The sessions of the run, the account's default.
constexpr int kSessions = 4;

// The first column of the query's rows.
QSet<QString> Query(const QString& sql)
{
    QSet<QString> values;
    for (RecordSet rs = gDatabase->OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        values << rs.Fields(0).value.toString();
    return values;
}

QStringList AcceptedRecipients(SmtpTestServer& server)
{
    QStringList recipients;
    for (const QJsonObject& message : server.Messages())
        recipients << Recipients(message);
    return recipients;
}

// A product with one unsent order for each of `count` users user10001@example.com, user10002@example.com, ...
// (their names and addresses in the same order as numbers and as texts); its key.
int AddOrdersToSend(MailFixture& f, const SmtpTestServer& server, int count)
{
    const int product = f.AddMailProduct(QStringLiteral("Atlas"),
                                         f.WriteFile(QStringLiteral("t.txt"), "Your code is $RegCode\n"),
                                         QStringLiteral("Atlas"),
                                         f.AddAccount(server.Address()));
    const int reseller = f.AddReseller(QStringLiteral("R"));
    f.db.Exec(QStringLiteral(
                  "INSERT INTO Users (Name, Email) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                  "FROM n WHERE i < %1) SELECT 'User ' || (10000 + i), 'user' || (10000 + i) || '@example.com' FROM n")
                  .arg(count));
    f.db.Exec(QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, DeviceUniqueName, "
                             "RegCode, EmailSent) SELECT UserID, %1, %2, UserID, 'dev', 'R-' || UserID, No FROM Users")
                  .arg(product)
                  .arg(reseller));
    return product;
}

// The addresses of the marked orders, read through a connection of its own to the database in `dir`.
QSet<QString> MarkedIn(const QString& dir)
{
    DbError error;
    const std::unique_ptr<Database> db = OpenDatabaseIn(dir, &error);
    QSet<QString> marked;
    if (!db)
        return marked;
    for (RecordSet rs = db->OpenRecordset(QStringLiteral("SELECT Email FROM Orders INNER JOIN Users ON Orders.UserID = "
                                                         "Users.UserID WHERE EmailSent = Yes"));
         !rs.Eof();
         rs.MoveNext())
        marked << rs.Fields(0).value.toString();
    return marked;
}

} // namespace

class TestMailKill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedRunMarksOnlyWhatLeftAndASecondRunSendsTheRest();
    void marksAreCommittedWhileTheServerStalls();
};

// A run killed (SIGKILL) in the middle: the marks are those of messages the server accepted, each with its log row,
// none for a message that did not leave. The sessions' messages arrive side by side, so a mark may stand behind one
// accepted a moment before it but not yet marked, one per session at most; what a kill loses are accepted messages
// of the last moments, which the next run sends again, and nothing else.
void TestMailKill::killedRunMarksOnlyWhatLeftAndASecondRunSendsTheRest()
{
    SmtpTestServer::Options options;
    options.quiet = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    const int product = AddOrdersToSend(f, server, kOrders);
    const QString dir = f.db.Dir();
    CloseProgramDatabase();
    const QStringList sendreg = {"sendreg", "--dir", dir, "--product", QString::number(product)};

    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH), sendreg);
    QVERIFY(server.WaitForMessages(kKillAfter));
    bench.kill();
    QVERIFY(bench.waitForFinished(60000));
    // A message whose last bytes left before the kill may be accepted a moment after it.
    QVERIFY(server.WaitForAllDisconnected());
    const QStringList accepted = AcceptedRecipients(server);
    QVERIFY2(accepted.size() < kOrders, "the run ended before the kill");
    const QSet<QString> acceptedSet(accepted.begin(), accepted.end());
    QCOMPARE(acceptedSet.size(), accepted.size());

    OpenProgramDatabase(dir);
    // The file a kill left must still be whole; a server keeps its own.
    if (TestEngine() == SqlEngine::Sqlite)
        QCOMPARE(f.db.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    const QSet<QString> marked = Query(QStringLiteral(
        "SELECT Email FROM Orders INNER JOIN Users ON Orders.UserID = Users.UserID WHERE EmailSent = Yes"));
    const qsizetype kept = marked.size();
    const QStringList early = accepted.mid(0, kept + kSessions);
    QVERIFY(QSet<QString>(early.begin(), early.end()).contains(marked));
    QCOMPARE(Query(QStringLiteral("SELECT Recipients FROM MailLog WHERE Result = 0")), marked);
    CloseProgramDatabase();

    bench.start(QStringLiteral(VELMORA_BENCH), sendreg);
    QVERIFY(bench.waitForFinished(60000));
    QCOMPARE(bench.exitCode(), 0);
    OpenProgramDatabase(dir);
    QCOMPARE(f.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE EmailSent = No")).toInt(), 0);
    // The second run sends each unmarked order once: the accepted messages whose marks the kill took, again, and the
    // orders the first run never reached.
    const QStringList second = AcceptedRecipients(server).mid(accepted.size());
    const QSet<QString> secondSet(second.begin(), second.end());
    QCOMPARE(second.size(), kOrders - kept);
    QCOMPARE(secondSet.size(), second.size());
    QCOMPARE(QSet<QString>(acceptedSet).unite(secondSet).size(), kOrders);
    QCOMPARE(QSet<QString>(secondSet).intersect(acceptedSet), QSet<QString>(acceptedSet).subtract(marked));
}

// A server that takes every message but the 20th, whose recipient it never answers: while the run waits on it, the
// others' marks are committed, so that a kill then loses none of them and the next run does not send them again.
void TestMailKill::marksAreCommittedWhileTheServerStalls()
{
    SmtpTestServer::Options options;
    options.quiet = true;
    options.faults = {QStringLiteral("rcpt:stall:user10020@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    const int product = AddOrdersToSend(f, server, 30);
    const QString dir = f.db.Dir();
    CloseProgramDatabase();

    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH), {"sendreg", "--dir", dir, "--product", QString::number(product)});
    QVERIFY(server.WaitForMessages(29));
    const QStringList accepted = AcceptedRecipients(server);
    QTRY_COMPARE_WITH_TIMEOUT(MarkedIn(dir), QSet<QString>(accepted.begin(), accepted.end()), 20000);
    // Meanwhile no other run takes the order being sent, even as a single order whatever its mark, while the claims
    // of the orders sent beside it were let go with their commits (claims are PostgreSQL's; SQLite has one writer).
    if (TestEngine() == SqlEngine::Postgres) {
        OpenProgramDatabase(dir);
        WriteGroup other;
        QList<qint32> failed;
        DbError error;
        const auto claim = [&](const QString& email) {
            const int order = f.db.Scalar(QStringLiteral("SELECT OrderID FROM Orders INNER JOIN Users ON Orders.UserID "
                                                         "= Users.UserID WHERE Email = '%1'")
                                              .arg(email))
                                  .toInt();
            return other.Lock(QStringLiteral("SELECT OrderID FROM Orders WHERE OrderID = ?1 FOR UPDATE SKIP LOCKED"),
                              {qint64{order}},
                              order,
                              &failed,
                              &error);
        };
        QVERIFY(!claim(QStringLiteral("user10020@example.com")));
        QVERIFY(claim(QStringLiteral("user10021@example.com")));
        other.RollBack();
        CloseProgramDatabase();
    }
    bench.kill();
    QVERIFY(bench.waitForFinished(60000));
    QCOMPARE(accepted.size(), 29);
    QVERIFY(!accepted.contains(QStringLiteral("user10020@example.com")));
    OpenProgramDatabase(dir);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestMailKill)
#include "tst_mailkill.moc"
