#include "ImportFixture.h"
#include "support/TestMain.h"

#include <QProcess>

namespace {

constexpr int kLines = 30000;

void StartBench(QProcess& bench, const QStringList& args)
{
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH), args);
}

bool Finished(QProcess& bench)
{
    return bench.waitForFinished(120000) && bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0;
}

} // namespace

// Two users importing one file into one PostgreSQL database at the same time.
class TestImportShared : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void twoImportsOfOneFileMakeNoDuplicate();
};

void TestImportShared::twoImportsOfOneFileMakeNoDuplicate()
{
    ImportFixture fx(SqlEngine::Postgres);
    const QString dir = fx.db.Dir();
    const QString file = QDir(dir).filePath("orders.csv");
    CloseProgramDatabase();
    QProcess writer;
    StartBench(writer, {"importfile", "--lines", QString::number(kLines), "--users-existing-from", dir, "--out", file});
    QVERIFY(Finished(writer));
    const QStringList import = BenchImportArgs(fx, file, 1, 0);
    // Both start at the first line together.
    QProcess first, second;
    StartBench(first, import);
    StartBench(second, import);
    QVERIFY(Finished(first));
    QVERIFY(Finished(second));

    OpenProgramDatabase(dir);
    // Users are one per e-mail, as the case-blind column compares them; a line without one is a user of its own.
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM (SELECT Email FROM Users WHERE Email <> '' GROUP BY Email "
                      "HAVING COUNT(*) > 1) AS d")
                 .toInt(),
             0);
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM (SELECT ProductID, ResellerOrderID FROM Orders GROUP BY ProductID, "
                      "ResellerOrderID HAVING COUNT(*) > 1) AS d")
                 .toInt(),
             0);
    QCOMPARE(fx.Count("Orders"), kLines);
}

VELMORA_TEST(TestImportShared)
#include "tst_importshared.moc"
