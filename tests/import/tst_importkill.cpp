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
    void secondImportWaitsForItsTurn();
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
    // The import history went with the lines: one copy of each kept row, of the one run, which never ended.
    QCOMPARE(fx.Value("SELECT (SELECT COUNT(*) FROM Orders) - (SELECT COUNT(*) FROM ImportedOrders)").toInt(), 0);
    QCOMPARE(fx.Value("SELECT (SELECT COUNT(*) FROM Users) - (SELECT COUNT(*) FROM ImportedUsers)").toInt(), 0);
    QCOMPARE(fx.Value("SELECT COUNT(*) FROM ImportRuns WHERE EndTime IS NULL").toInt(), 1);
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

// Two imports of one file started together: the one that comes second waits for its turn between the other's
// groups instead of failing at its first line as "database is locked", and both go through the file.
void TestImportKill::secondImportWaitsForItsTurn()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("about SQLite's lock of the whole file: a server queues the waiting transactions itself");
    // Long enough that the first run outlasts the five seconds a writer waits for a lock.
    const int lines = 300000;
    ImportFixture fx;
    const QString dir = fx.db.Dir();
    const QString file = QDir(dir).filePath("long.csv");
    CloseProgramDatabase();
    QCOMPARE(RunBench({"importfile", "--lines", QString::number(lines), "--users-existing-from", dir, "--out", file}),
             QProcess::NormalExit);
    QProcess first, second;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(VELMORA_BENCH), BenchImportArgs(fx, file, 0, 0));
    second.start(QStringLiteral(VELMORA_BENCH), BenchImportArgs(fx, file, 0, 0));
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    const QByteArray records = "records=" + QByteArray::number(lines) + ' ';
    for (QProcess* run : {&first, &second}) {
        const QByteArray output = run->readAll();
        QVERIFY2(output.contains(records), output.right(300).constData());
    }
    OpenProgramDatabase(dir);
    QCOMPARE(fx.Count("Orders"), lines);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestImportKill)
#include "tst_importkill.moc"
