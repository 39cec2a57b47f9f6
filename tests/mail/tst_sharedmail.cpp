#include "MailFixture.h"
#include "data/Schema.h"
#include "mail/MailLog.h"
#include "support/TestMain.h"
#include "users/SharedFixture.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kOrders = 40;

// What the run's closing message says it sent; -1 when the output holds no closing message.
int SentBySummary(const QString& output)
{
    // The trailing " w" ties the match to the closing sentence, and "emails?" accepts both
    // singular and plural.
    static const QRegularExpression summary(QStringLiteral("message: (\\d+|One|No) emails? w"));
    const QRegularExpressionMatch match = summary.match(output);
    if (!match.hasMatch())
        return -1;
    // "message: 12 emails w" gives 12, "One" gives 1 and "No" gives 0, so a run that sent nothing
    // differs from one without a summary, which gives -1.
    const QString count = match.captured(1);
    return count == QLatin1String("One") ? 1 : count == QLatin1String("No") ? 0 : count.toInt();
}

} // namespace

class TestSharedMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void twoRunsOfOneProductSendEachOrderOnce();
};

// Two users send one product's e-mails at once. The mail log is held locked until each run has sent one message,
// so that both read the same unsent orders and are in the middle of their runs together. A run held at its first
// log row has at most one message a session out, so one more at the server than a run's sessions is the other's.
void TestSharedMail::twoRunsOfOneProductSendEachOrderOnce()
{
    SmtpTestServer::Options options;
    options.quiet = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    SharedDatabase data(SqlEngine::Postgres);
    QTemporaryDir files;
    const QString templatePath = files.filePath(QStringLiteral("t.txt"));
    {
        QFile file(templatePath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Your code is $RegCode\n") > 0);
    }
    const int account = data.Insert(QStringLiteral("INSERT INTO MailAccounts (name, address, SMTPServer, "
                                                   "authentication) VALUES ('Sales', 'sales@velmora.test', '%1', No)")
                                        .arg(server.Address()));
    const int product = data.Insert(QStringLiteral("INSERT INTO Products (ProductName, EmailFileName, Subject, "
                                                   "EmailAccount) VALUES ('Atlas', '%1', 'Atlas', %2)")
                                        .arg(EncodeForDatabase(templatePath))
                                        .arg(account));
    const int reseller = data.Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES ('R')"));
    data.db.Exec(QStringLiteral("INSERT INTO Users (Name, Email) SELECT 'User ' || i, 'user' || i || '@example.com' "
                                "FROM generate_series(1, %1) AS i")
                     .arg(kOrders));
    data.db.Exec(QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, RegCode, "
                                "EmailSent) SELECT UserID, %1, %2, CAST(UserID AS text), 'R-' || UserID, No FROM Users")
                     .arg(product)
                     .arg(reseller));
    // The runs' first start writes the preferences' defaults; here it is over before they start.
    {
        frmMain window;
        window.Load(data.db.Dir());
    }
    EnsureMailLog();
    data.other->Execute(QStringLiteral("BEGIN"));
    data.other->Execute(QStringLiteral("LOCK TABLE MailLog IN EXCLUSIVE MODE"));

    const QStringList sendreg = {"sendreg", "--dir", data.db.Dir(), "--product", QString::number(product)};
    QProcess first, second;
    for (QProcess* run : {&first, &second}) {
        run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->start(QStringLiteral(VELMORA_BENCH), sendreg);
    }
    QVERIFY(server.WaitForMessages(kDefaultParallelConnections + 1));
    data.other->Execute(QStringLiteral("COMMIT"));
    int sent = 0;
    for (QProcess* run : {&first, &second}) {
        QVERIFY(run->waitForFinished(60000));
        QCOMPARE(run->exitCode(), 0);
        const int count = SentBySummary(QString::fromUtf8(run->readAllStandardOutput()));
        QVERIFY(count >= 1);
        sent += count;
    }

    QStringList recipients;
    for (const QJsonObject& message : server.Messages())
        recipients << Recipients(message);
    QCOMPARE(recipients.size(), kOrders);
    QCOMPARE(QSet<QString>(recipients.begin(), recipients.end()).size(), kOrders);
    QCOMPARE(sent, kOrders);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE EmailSent = No")).toInt(), 0);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM MailLog WHERE Result = 0")).toInt(), kOrders);
}

VELMORA_TEST(TestSharedMail)
#include "tst_sharedmail.moc"
