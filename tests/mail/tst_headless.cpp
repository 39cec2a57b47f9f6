/*
 * Runs the sendreg command of the bench program as a child process on a database prepared here,
 * with a scripted mail server that refuses one of two recipients, and checks what is printed. The
 * fixture fills the database while this process has it open; it is then closed for the child and
 * opened again at the end. The result is read from the child's standard output and from the
 * messages the server received.
 */
#include "MailFixture.h"
#include "support/TestMain.h"

#include <QProcess>

class TestHeadless : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendregPrintsMessagesAndPanel();
};

// velmora-bench sendreg runs the order e-mails on a database as it is and prints what the user would see.
void TestHeadless::sendregPrintsMessagesAndPanel()
{
    SmtpTestServer::Options options;
    // The fault names the step, the reply code and the address: Bob is refused with 550 while Anna
    // goes through, so one run has both a failure and a success to report.
    options.faults = QStringList{QStringLiteral("rcpt:550:bob@example.com")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    const int account = f.AddAccount(server.Address());
    const int product = f.AddMailProduct(
        QStringLiteral("Atlas"), f.WriteFile(QStringLiteral("t.txt"), "Hi\n"), QStringLiteral("Atlas"), account);
    const int reseller = f.AddReseller(QStringLiteral("R"));
    f.AddFullOrder(f.AddUser(QStringLiteral("Anna"), QStringLiteral("anna@example.com")),
                   product,
                   reseller,
                   QStringLiteral("1"),
                   QStringLiteral("d"),
                   QStringLiteral("c"));
    f.AddFullOrder(f.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com")),
                   product,
                   reseller,
                   QStringLiteral("2"),
                   QStringLiteral("d"),
                   QStringLiteral("c"));
    const QString dir = f.db.Dir();
    CloseProgramDatabase();

    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH),
                {QStringLiteral("sendreg"),
                 QStringLiteral("--dir"),
                 dir,
                 QStringLiteral("--product"),
                 QString::number(product)});
    QVERIFY(bench.waitForFinished(60000));
    // A refused recipient does not fail the command: the exit code stays 0 and the failure is told
    // in the printed lines.
    QCOMPARE(bench.exitCode(), 0);
    // A message's carriage returns are printed as a backslash and an r, which keeps each message
    // on one line. A missing line reads as an empty string through value(), so short output fails
    // the comparison.
    const QStringList lines
        = QString::fromUtf8(bench.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0),
             QStringLiteral("message: Send emails failed (error 550). Please check your internet connection and email "
                            "properties and try again\\r\\rThe mail server refused the recipient bob@example.com: 550 "
                            "scripted failure at rcpt"));
    QCOMPARE(lines.value(1),
             QStringLiteral("message: One email was sent successfully.\\r\\rNot all emails where sent due to the "
                            "problem described before."));
    QVERIFY(lines.value(2).startsWith(
        QStringLiteral("panel: Email status: Error (550) The mail server refused the recipient bob@example.com")));
    QCOMPARE(server.Messages().size(), 1);
    OpenProgramDatabase(dir);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestHeadless)
#include "tst_headless.moc"
