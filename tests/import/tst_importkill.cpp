#include "ImportFixture.h"
#include "support/TestMain.h"

#include <QProcess>

namespace {

// The run is killed a third of the way through: SQLite needs a long file for the kill to come before the end.
int FileLines()
{
    return TestEngine() == SqlEngine::Sqlite ? 60000 : 30000;
}

// Runs velmora-bench with `args`; with `killAt`, kills it (SIGKILL) as soon as it reports that many records.
QProcess::ExitStatus RunBench(const QStringList& args, const QByteArray& killAt = QByteArray())
{
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH), args);
    if (!bench.waitForStarted())
        return QProcess::CrashExit;
    if (!killAt.isEmpty()) {
        const QByteArray progress = "progress: records=" + killAt;
        // Waits for the benchmark's own output, line by line.
        for (bool seen = false; !seen && bench.waitForReadyRead(60000);) {
            while (bench.canReadLine())
                seen = seen || bench.readLine().trimmed() == progress;
        }
        bench.kill();
    }
    // A run still going after its time is no normal end (its exit code reads 0 while it runs).
    if (!bench.waitForFinished(120000))
        return QProcess::CrashExit;
    return bench.exitCode() == 0 ? bench.exitStatus() : QProcess::CrashExit;
}

} // namespace

class TestImportKill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedRunKeepsWholeLinesAndASecondRunCompletesIt();
    void otherWritersTakeTheirTurnDuringARun();
};

void TestImportKill::killedRunKeepsWholeLinesAndASecondRunCompletesIt()
{
    const int lines = FileLines();
    ImportFixture fx;
    const QString dir = fx.db.Dir();
    const QString file = QDir(dir).filePath("long.csv");
    CloseProgramDatabase();
    QCOMPARE(RunBench({"importfile", "--lines", QString::number(lines), "--users-existing-from", dir, "--out", file}),
             QProcess::NormalExit);
    const QStringList import = BenchImportArgs(fx, file, 0, 0);
    QCOMPARE(RunBench(import, QByteArray::number(lines / 3)), QProcess::CrashExit);

    OpenProgramDatabase(dir);
    // The file the killed program left is whole (SQLite's own check: the server looks after its own data).
    if (TestEngine() == SqlEngine::Sqlite)
        QCOMPARE(fx.Value("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    // Every line of the file names a new user: a whole line is one user with one order.
    // The killed program's last COMMIT may still be on the server's way: one statement sees one snapshot.
    const int orders = fx.Count("Orders");
    QVERIFY2(orders > 0 && orders < lines, qPrintable(QString::number(orders)));
    QCOMPARE(fx.Value("SELECT (SELECT COUNT(*) FROM Users) - (SELECT COUNT(*) FROM Orders)").toInt(), 0);
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM Orders WHERE UserID NOT IN (SELECT UserID FROM Users)").toInt(), 0);
    CloseProgramDatabase();

    QCOMPARE(RunBench(import), QProcess::NormalExit);
    OpenProgramDatabase(dir);
    QCOMPARE(fx.Count("Orders"), lines);
    QCOMPARE(fx.Count("Users"), lines);
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM (SELECT 1 FROM Orders GROUP BY ProductID, ResellerOrderID HAVING "
                      "COUNT(*) > 1) AS d")
                 .toInt(),
             0);
}

// While an import runs, another program's writes wait for their turn between two groups instead of failing as
// "database is locked"; the import finishes all the same.
void TestImportKill::otherWritersTakeTheirTurnDuringARun()
{
    const int lines = FileLines();
    ImportFixture fx;
    const QString dir = fx.db.Dir();
    const QString file = QDir(dir).filePath("long.csv");
    CloseProgramDatabase();
    QCOMPARE(RunBench({"importfile", "--lines", QString::number(lines), "--users-existing-from", dir, "--out", file}),
             QProcess::NormalExit);
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VELMORA_BENCH), BenchImportArgs(fx, file, 0, 0));
    QVERIFY(bench.waitForStarted());
    // Waits for the benchmark's own output: the run is under way.
    bool running = false;
    while (!running && bench.waitForReadyRead(60000))
        while (bench.canReadLine())
            running = running || bench.readLine().startsWith("progress: records=");
    QVERIFY(running);

    DbError error;
    const std::unique_ptr<Database> other = OpenDatabaseIn(dir, &error);
    QVERIFY2(other, qPrintable(error.text));
    QStringList refused;
    for (int i = 1; i <= 10; ++i)
        if (!other->TryExecute(QStringLiteral("INSERT INTO DeviceType (DeviceType) VALUES ('other %1')").arg(i),
                               &error))
            refused << error.text;
    QVERIFY2(bench.state() == QProcess::Running, "the run ended before the other writes");
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QLatin1String("; "))));
    QVERIFY(bench.waitForFinished(120000));
    QCOMPARE(bench.exitCode(), 0);
    OpenProgramDatabase(dir);
    QCOMPARE(fx.Count("Orders"), lines);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestImportKill)
#include "tst_importkill.moc"
