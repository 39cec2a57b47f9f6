#include "ImportFixture.h"
#include "data/FieldReaders.h"
#include "mail/MailFixture.h"
#include "mail/SendEmails.h"

#include "common/CrossWindowValues.h"
#include "data/ConnectionFile.h"
#include "samples/SampleData.h"
#include "support/PgTestServer.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// The sample database of `dir` moved to a new PostgreSQL database, which the folder's connection file names.
void MoveSampleToPostgres(const QString& dir)
{
    const QString conninfo = CreateScratchPgDatabase();
    const QString file = QDir(dir).filePath(QLatin1String(kDatabaseFileName));
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(QStringLiteral(VELMORA_COPYDB), {file, conninfo});
    if (!copy.waitForFinished(120000) || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        qFatal("velmora-copydb did not copy the sample database");
    QFile::remove(file);
    QFile connection(QDir(dir).filePath(QLatin1String(kConnectionFileName)));
    if (!connection.open(QIODevice::WriteOnly) || connection.write(conninfo.toUtf8()) < 0)
        qFatal("%s", qPrintable(connection.errorString()));
}

// The sample database opened as the program's, and its two order files imported as the guide walks through.
struct SampleImport
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    RecordingHost host;

    SampleImport()
    {
        ThrowOnDatabaseFailure();
        ResetCrossWindowValues();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        DbError error;
        if (!WriteSampleDatabase(dir.path(), &error))
            qFatal("%s", qPrintable(error.text));
        if (TestEngine() == SqlEngine::Postgres)
            MoveSampleToPostgres(dir.path());
        OpenProgramDatabase(dir.path());
    }
    ~SampleImport() { CloseProgramDatabase(); }

    int Key(const QString& sql) const { return GetFieldLong(gDatabase->OpenRecordset(sql).Fields(0), 0); }

    // Active users, the first device type, Update for users and Skip for orders, as the guide says.
    ImportResult Import(const char* reseller, const char* file)
    {
        ImportInputs inputs;
        inputs.resellerID = Key(QStringLiteral("SELECT resellerID FROM Resellers WHERE name = '%1'").arg(reseller));
        inputs.defaultUserStatus = Key(QStringLiteral("SELECT StatusID FROM UserStatuses WHERE name = 'Active'"));
        inputs.defaultDevice = Key(QStringLiteral("SELECT MIN(ID) FROM DeviceType"));
        prompter.fileNames.enqueue(QDir(dir.path()).filePath(QLatin1String(file)));
        prompter.shown.clear();
        return ImportResellerFile(inputs, host);
    }
};

const QString kSummaryStart = QStringLiteral("You have completed import orders for the following products:\r\n");

} // namespace

class TestSampleImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bothFilesImportWithTheGuidesSummaries();
    void anImportedOrdersEmailReachesATestServer();
};

void TestSampleImport::bothFilesImportWithTheGuidesSummaries()
{
    SampleImport sample;

    const ImportResult handy = sample.Import("Handy Apps Store", "samples/orders-handy-apps.csv");
    QCOMPARE(sample.prompter.Texts().size(), 1);
    QVERIFY2(sample.prompter.Texts()[0].startsWith(kSummaryStart + "\tPocket Planner\r\tTom's TripLog\r\r\n"),
             qPrintable(sample.prompter.Texts()[0]));
    QCOMPARE(handy.outcome, ImportOutcome::Finished);
    QCOMPARE(handy.counts, (ImportCounts{240, 180, 0, 60, 240, 0, 0}));

    // The PDA Depot file's last line names a product the database lacks: the run stops there and offers it.
    sample.prompter.answers.enqueue(Prompter::Answer::Yes);
    const ImportResult first = sample.Import("PDA Depot", "samples/orders-pda-depot.csv");
    QCOMPARE(first.outcome, ImportOutcome::ProductNotFound);
    QCOMPARE(sample.host.createdProducts, QStringList{"Chess Master 3"});
    QCOMPARE(sample.prompter.Texts().size(), 1);
    QVERIFY(sample.prompter.Texts()[0].startsWith(QStringLiteral("Product 'Chess Master 3' not found.")));

    // Once the product exists, the same file again: what came in is skipped, the last line comes in.
    gDatabase->Execute(QStringLiteral("INSERT INTO Products (ProductName, EmailAccount) VALUES ('Chess Master 3', 1)"));
    const ImportResult again = sample.Import("PDA Depot", "samples/orders-pda-depot.csv");
    QCOMPARE(again.outcome, ImportOutcome::Finished);
    QCOMPARE(again.counts, (ImportCounts{161, 1, 0, 160, 1, 160, 0}));
    QVERIFY(sample.prompter.Texts().value(0).startsWith(kSummaryStart
                                                        + "\tPocket Planner\r\tTom's TripLog\r\tChess Master 3\r\r\n"));

    QCOMPARE(sample.Key(QStringLiteral("SELECT COUNT(*) FROM Orders")), 401);
    QCOMPARE(sample.Key(QStringLiteral("SELECT COUNT(*) FROM Users")), 281);
    // Names from both encodings arrive as written.
    QCOMPARE(sample.Key(QStringLiteral("SELECT COUNT(*) FROM Users WHERE Name LIKE '*ü*' AND Name LIKE '*ÿ*'")) > 0,
             true);
}

void TestSampleImport::anImportedOrdersEmailReachesATestServer()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    SampleImport sample;
    QCOMPARE(sample.Import("Handy Apps Store", "samples/orders-handy-apps.csv").outcome, ImportOutcome::Finished);
    // The sample's account points at 127.0.0.1:2525; this test's server listens on a port of its own.
    gDatabase->Execute(QStringLiteral("UPDATE MailAccounts SET SMTPServer = '%1'").arg(server.Address()));
    gSystemSettings().init();
    const int order = sample.Key(QStringLiteral("SELECT OrderID FROM Orders WHERE ResellerOrderID = 'HA-10001'"));
    const int planner
        = sample.Key(QStringLiteral("SELECT ProductID FROM Products WHERE ProductName = 'Pocket Planner'"));

    QCOMPARE(SendRegistrationEmails(QString::number(planner), QStringLiteral("Pocket Planner"), false, order), 0);
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 1);
    // Debug mode is on: the message goes to the default address, not to the customer.
    QCOMPARE(Recipients(messages[0]), QStringList{"test@example.com"});
    QCOMPARE(Field(messages[0], "subject"), QStringLiteral("Your Pocket Planner registration code"));
    const QString body = Field(messages[0], "body");
    QVERIFY2(body.startsWith(QStringLiteral("Dear Anna O'Brien,")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Registration name: Anna's Palm OS")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Handy Apps Store (your order HA-10001)")), qPrintable(body));
    const QJsonArray attachments = messages[0].value(QLatin1String("attachments")).toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value(QLatin1String("filename")).toString(),
             QStringLiteral("pocket-planner-quick-start.txt"));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestSampleImport)
#include "tst_sampleimport.moc"
