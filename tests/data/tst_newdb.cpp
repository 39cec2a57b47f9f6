/*
 * Runs the command-line programs as separate processes and judges them by exit code, output and
 * the files they leave. The database maker is run on an empty folder, on one that already has a
 * database and on one that doesn't exist yet; its result is opened through Database to read the
 * seeded rows. The help and version answers are checked for all three programs in the table.
 */
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The exit code of -1 stands for a process that didn't start, crashed or ran out of time. It fails
// both the checks for 0 and the check for a code above 0.
struct Run
{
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

QByteArray HashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A NULL is shown as <null>, so it can't pass for an empty text in the joined list.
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
    void makesAFolderAndAFileForItsOwnerOnly();
    void commandsAnswerHelpAndVersion_data();
    void commandsAnswerHelpAndVersion();
};

void TestNewDb::writesASeededDatabaseAndNeverOverwritesIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora.mdb");
    const Run first = NewDb({dir.path()});
    QVERIFY2(first.exitCode == 0, qPrintable(first.errors));

    DbError error;
    {
        // The inner block closes the database before the file is hashed and the program runs
        // again.
        std::unique_ptr<Database> db = Database::Open(path, &error);
        QVERIFY2(db, qPrintable(error.text));
        QCOMPARE(Names(*db, "SELECT name FROM UserStatuses ORDER BY StatusID"), QString("Active,Inactive"));
        QCOMPARE(Names(*db, "SELECT name FROM OrderStatuses ORDER BY StatusID"), QString("New,Registered"));
        QCOMPARE(Names(*db, "SELECT DeviceType FROM DeviceType ORDER BY ID"), QString("Palm OS,Pocket PC,Smartphone"));
        QCOMPARE(Names(*db, "SELECT Count(*) FROM Users"), QString("0"));
        // This row makes the file differ from a freshly seeded one, so the equal hashes below
        // prove that the second run didn't write a new database over it.
        db->Execute("INSERT INTO Users (Name) VALUES ('kept')");
    }

    const QByteArray before = HashOf(path);
    const Run second = NewDb({dir.path()});
    QVERIFY(second.exitCode > 0);
    QVERIFY2(second.errors.contains("exists already"), qPrintable(second.errors));
    QCOMPARE(HashOf(path), before);
}

// A fresh account has no ~/.local/share/Velmora yet.
void TestNewDb::makesAFolderAndAFileForItsOwnerOnly()
{
    QTemporaryDir dir;
    // Neither "share" nor "Velmora" exists, so the program has to create both levels.
    const QString folder = dir.filePath(QStringLiteral("share/Velmora"));
    const Run run = NewDb({folder});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // On Unix, Qt reports the rights of the owner and those of the current user as separate flags,
    // and here they are the same person. The folder must come out as 0700 and the file as 0600;
    // any right for group or others breaks the equality.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFile::permissions(folder), owner | QFile::ExeOwner | QFile::ExeUser);
    QCOMPARE(QFile::permissions(folder + QStringLiteral("/Velmora.mdb")), owner);
}

void TestNewDb::commandsAnswerHelpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("velmora") << QStringLiteral(VELMORA_PROGRAM) << "velmora";
    QTest::newRow("velmora-newdb") << QStringLiteral(VELMORA_NEWDB) << "velmora-newdb";
    QTest::newRow("velmora-copydb") << QStringLiteral(VELMORA_COPYDB) << "velmora-copydb";
}

// The program answers before it opens a window or looks for a database.
void TestNewDb::commandsAnswerHelpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        QProcess process;
        process.start(program, {option});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Both answers belong on standard output, and nothing may appear on standard error.
        QCOMPARE(process.readAllStandardError(), QByteArray());
        if (option == QLatin1String("--help"))
            QVERIFY2(out.startsWith(QStringLiteral("usage: ") + name), qPrintable(out));
        else
            QCOMPARE(out,
                     QStringLiteral("%1 %2.%3.%4\n")
                         .arg(name)
                         .arg(VELMORA_VERSION_MAJOR)
                         .arg(VELMORA_VERSION_MINOR)
                         .arg(VELMORA_VERSION_PATCH));
    }
}

VELMORA_TEST(TestNewDb)
#include "tst_newdb.moc"
