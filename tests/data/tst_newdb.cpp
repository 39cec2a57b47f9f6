/*
 * Runs the database creation program as a separate process, twice on the same folder. The first
 * run must produce a database with its seed rows, which the test opens and changes; the second
 * must refuse and leave the file byte for byte as it was.
 */
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Run
{
    // Stays -1 when the program did not start, crashed or timed out, so neither the test for 0 nor
    // the one for a positive code passes.
    int exitCode = -1;
    QString errors;
};

Run NewDb(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_NEWDB), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// An unreadable file gives an empty array, which differs from the hash of an empty file.
QByteArray HashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QString Names(Database& db, const QString& sql)
{
    QStringList names;
    for (RecordSet rs = db.OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        names << GetFieldString(rs.Fields(0), "<null>");
    return names.join(QLatin1Char(','));
}

} // namespace

class TestNewDb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesASeededDatabaseAndNeverOverwritesIt();
};

void TestNewDb::writesASeededDatabaseAndNeverOverwritesIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora.mdb");
    const Run first = NewDb({dir.path()});
    QVERIFY2(first.exitCode == 0, qPrintable(first.errors));

    DbError error;
    {
        // The inner scope closes the connection before the file is hashed and the program runs
        // again.
        std::unique_ptr<Database> db = Database::Open(path, &error);
        QVERIFY2(db, qPrintable(error.text));
        QCOMPARE(Names(*db, "SELECT name FROM UserStatuses ORDER BY StatusID"), QString("Active,Inactive"));
        QCOMPARE(Names(*db, "SELECT name FROM OrderStatuses ORDER BY StatusID"), QString("New,Registered"));
        QCOMPARE(Names(*db, "SELECT DeviceType FROM DeviceType ORDER BY ID"), QString("Palm OS,Pocket PC,Smartphone"));
        QCOMPARE(Names(*db, "SELECT Count(*) FROM Users"), QString("0"));
        // This row makes the file differ from a freshly seeded one, so a second run that rewrote
        // it would change the hash.
        db->Execute("INSERT INTO Users (Name) VALUES ('kept')");
    }

    const QByteArray before = HashOf(path);
    const Run second = NewDb({dir.path()});
    QVERIFY(second.exitCode > 0);
    QVERIFY2(second.errors.contains("exists already"), qPrintable(second.errors));
    QCOMPARE(HashOf(path), before);
}

VELMORA_TEST(TestNewDb)
#include "tst_newdb.moc"
