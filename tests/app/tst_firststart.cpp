/*
 * Checks which folder the program takes its database from and what a first start does there.
 * LocateDatabaseFolder gets the program folder, the data folder and whether the program is
 * installed, plus an asker it calls when an installed program finds neither a database nor a
 * connection file. Most tests pass a scripted asker and look at the returned folder and the files
 * on disk; the later ones use the real dialog and go on to the main window. Temporary folders
 * stand in for the real places.
 */
#include "app/DatabaseLocation.h"
#include "app/Splash.h"
#include "app/dlgFirstStart.h"
#include "app/frmMain.h"
#include "common/CrossWindowValues.h"
#include "data/ConnectionFile.h"
#include "data/Schema.h"
#include "samples/SampleData.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

namespace {

QString DatabaseIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Velmora.mdb"));
}

// The folder is made first, as the data folder of a test often doesn't exist yet. A failing
// QVERIFY2 marks the test as failed but leaves just this helper, so the calling test runs on.
void WriteDatabase(const QString& folder)
{
    QDir().mkpath(folder);
    DbError error;
    QVERIFY2(CreateEmptyDatabase(DatabaseIn(folder), &error), qPrintable(error.text));
}

// An asker that records the folders it was asked about and answers `choice`.
struct ScriptedAsker
{
    FirstStartChoice choice;
    // Grows with each question, so a test can tell not only whether but how often it was asked.
    QStringList asked;
    FirstStartAsker Asker()
    {
        // The returned function holds a pointer to this object, which must therefore outlive it.
        return [this](const QString& dataDir) {
            asked << dataDir;
            return choice;
        };
    }
};

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Makes a database failure arrive as an exception, which the test of the unwritable folder
    // waits for.
    void init() { ThrowOnDatabaseFailure(); }
    void installedLayoutIsFoundBesideTheProgram();
    void besideTheProgramNothingIsAskedOrWritten();
    void installedOpensTheDatabaseInTheDataFolder();
    void installedOpensTheConnectionOfTheDataFolder();
    void installedWithoutDatabaseAsks_data();
    void installedWithoutDatabaseAsks();
    void sampleChosenAgainKeepsTheSampleFilesThere();
    void unwritableDataFolderTakesTheFailureCourse();
    void dialogAnswersFromTheKeyboard_data();
    void dialogAnswersFromTheKeyboard();
    void firstStartOfAnInstalledProgramOpensTheMainWindow();
};

void TestFirstStart::installedLayoutIsFoundBesideTheProgram()
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // Without the shared folder of an installation, the program's own folder serves instead.
    QCOMPARE(SharedFilesDirectory(bin), bin);
    QVERIFY(!IsInstalledProgram(bin));

    // The guide in the installed layout marks an installed program, wherever the prefix is.
    const QString shared = QDir::cleanPath(QDir(bin).filePath(QStringLiteral(VELMORA_SHARED_FILES)));
    // Stops the test before it makes folders outside its temporary one, should the relative path
    // lead further up.
    QVERIFY(shared.startsWith(root.path()));
    QDir().mkpath(shared);
    QFile guide(QDir(shared).filePath(QStringLiteral(VELMORA_GUIDE_NAME)));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    // The guide stays empty; that it exists is enough to mark the program as installed.
    guide.close();
    QCOMPARE(SharedFilesDirectory(bin), shared);
    QVERIFY(IsInstalledProgram(bin));
}

void TestFirstStart::besideTheProgramNothingIsAskedOrWritten()
{
    QTemporaryDir program, data;
    ScriptedAsker asker{FirstStartChoice::EmptyDatabase, {}};
    // The data folder is named but not made, so finding it afterwards would show that something
    // had been written. The asker would answer with an empty database, so a wrong question would
    // leave traces too.
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("Velmora")), false};

    // Without a database too: the start then stops with the engine's message, as it always did.
    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), program.path());
    WriteDatabase(program.path());
    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), program.path());
    QVERIFY(asker.asked.isEmpty());
    QVERIFY(!QFileInfo::exists(places.dataDir));
}

void TestFirstStart::installedOpensTheDatabaseInTheDataFolder()
{
    QTemporaryDir program, data;
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("Velmora")), true};
    WriteDatabase(places.dataDir);
    // One beside the program does not count once installed.
    WriteDatabase(program.path());
    // Taken before the call: an unchanged time shows that the database was found and not made
    // anew.
    const QDateTime written = QFileInfo(DatabaseIn(places.dataDir)).lastModified();
    ScriptedAsker asker{FirstStartChoice::EmptyDatabase, {}};

    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), places.dataDir);
    QVERIFY(asker.asked.isEmpty());
    QCOMPARE(QFileInfo(DatabaseIn(places.dataDir)).lastModified(), written);
}

// A connection file in the data folder is the database there: nothing is asked or written beside it.
void TestFirstStart::installedOpensTheConnectionOfTheDataFolder()
{
    QTemporaryDir program, data;
    // The temporary folder itself is the data folder here, so it already exists and the connection
    // file can be written straight into it.
    const ProgramPlaces places{program.path(), data.path(), true};
    QFile file(QDir(places.dataDir).filePath(QLatin1String(kConnectionFileName)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("host=127.0.0.1 dbname=velmora");
    file.close();
    ScriptedAsker asker{FirstStartChoice::EmptyDatabase, {}};

    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), places.dataDir);
    QVERIFY(asker.asked.isEmpty());
    QVERIFY(!QFileInfo::exists(DatabaseIn(places.dataDir)));
}

// `opened` tells whether a folder and a database must result, `sample` whether the sample files
// and products must be there as well. Quit leaves neither.
void TestFirstStart::installedWithoutDatabaseAsks_data()
{
    QTest::addColumn<FirstStartChoice>("choice");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("sample");
    QTest::newRow("empty database") << FirstStartChoice::EmptyDatabase << true << false;
    QTest::newRow("sample database") << FirstStartChoice::SampleDatabase << true << true;
    QTest::newRow("quit") << FirstStartChoice::Quit << false << false;
}

void TestFirstStart::installedWithoutDatabaseAsks()
{
    QFETCH(FirstStartChoice, choice);
    QFETCH(bool, opened);
    QFETCH(bool, sample);
    QTemporaryDir program, data;
    // The data folder of a first start is usually not there either.
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("share/Velmora")), true};
    ScriptedAsker asker{choice, {}};

    const QString folder = LocateDatabaseFolder(places, asker.Asker());
    // Asked exactly once, and about the data folder, even though that folder doesn't exist yet.
    QCOMPARE(asker.asked, QStringList{places.dataDir});
    // An empty folder name is how Quit comes back to the caller.
    QCOMPARE(folder, opened ? places.dataDir : QString());
    QCOMPARE(QFileInfo::exists(DatabaseIn(places.dataDir)), opened);
    QVERIFY(!QFileInfo::exists(DatabaseIn(program.path())));
    for (const QString& name : SampleFileNames())
        QCOMPARE(QFileInfo::exists(QDir(places.dataDir).filePath(name)), sample);
    if (!opened)
        return;
    // A database the program can work with: the schema and its seeded lookup rows, products only in the sample.
    OpenProgramDatabase(folder);
    const auto count = [](const char* table) {
        RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT Count(*) AS n FROM %1").arg(table));
        return rs.Fields(QStringLiteral("n")).value.toInt();
    };
    QVERIFY(count("UserStatuses") > 0);
    QCOMPARE(count("Products") > 0, sample);
    // Closed before the temporary folder is removed at the end of the test, so its file is no
    // longer open by then.
    CloseProgramDatabase();
}

void TestFirstStart::sampleChosenAgainKeepsTheSampleFilesThere()
{
    QTemporaryDir program, data;
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("Velmora")), true};
    ScriptedAsker asker{FirstStartChoice::SampleDatabase, {}};
    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), places.dataDir);

    // The user changed a template, then removed the database to start afresh and chose the sample again.
    QFile edited(QDir(places.dataDir).filePath(SampleFileNames().first()));
    QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("my own words");
    edited.close();
    // With the database gone the folder counts as a first start again, which is why the asker is
    // called a second time.
    QVERIFY(QFile::remove(DatabaseIn(places.dataDir)));
    QCOMPARE(LocateDatabaseFolder(places, asker.Asker()), places.dataDir);
    QCOMPARE(asker.asked.size(), 2);
    OpenProgramDatabase(places.dataDir);
    // Products in the new database show that the sample was really made again, while the edited
    // file below keeps its words.
    QVERIFY(!gDatabase->OpenRecordset(QStringLiteral("SELECT ProductID FROM Products")).Eof());
    CloseProgramDatabase();
    QVERIFY(edited.open(QIODevice::ReadOnly));
    QCOMPARE(edited.readAll(), QByteArray("my own words"));
}

void TestFirstStart::unwritableDataFolderTakesTheFailureCourse()
{
    QTemporaryDir program, data;
    // A plain file where the data folder should be: no folder can be made below it, even as root.
    QFile blocker(data.filePath(QStringLiteral("share")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("share/Velmora")), true};
    ScriptedAsker asker{FirstStartChoice::EmptyDatabase, {}};
    // The failure must be thrown and not returned as an empty folder, which would look the same as
    // Quit.
    QVERIFY_THROWS_EXCEPTION(DatabaseFailure, LocateDatabaseFolder(places, asker.Asker()));
}

// Enter takes the empty database as the default, Escape counts as quitting, and the Alt rows check
// the letter of each button.
void TestFirstStart::dialogAnswersFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<FirstStartChoice>("choice");
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << FirstStartChoice::EmptyDatabase;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << FirstStartChoice::Quit;
    QTest::newRow("Alt+E") << int(Qt::Key_E) << Qt::KeyboardModifiers(Qt::AltModifier)
                           << FirstStartChoice::EmptyDatabase;
    QTest::newRow("Alt+S") << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::AltModifier)
                           << FirstStartChoice::SampleDatabase;
    QTest::newRow("Alt+Q") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::AltModifier) << FirstStartChoice::Quit;
}

void TestFirstStart::dialogAnswersFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(FirstStartChoice, choice);
    // A folder name holding markup is shown as it is.
    const QString folder = QStringLiteral("/home/o'brien/<b>x</b>|ü");
    dlgFirstStart dialog(folder);
    const auto* message = dialog.findChild<QLabel*>(QStringLiteral("lblMessage"));
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QVERIFY(message->text().contains(QDir(folder).filePath(QStringLiteral("Velmora.mdb"))));

    // The spy has to be there before the key is sent, since the dialog may finish during the key
    // press itself.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key(key), modifiers);
    // A mnemonic clicks its button a moment later, as a click that shows.
    QVERIFY(finished.count() == 1 || finished.wait());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.Choice(), choice);
    // Both databases end the dialog as accepted, so the result only separates going on from
    // quitting; Choice() says which database.
    QCOMPARE(dialog.result(), choice == FirstStartChoice::Quit ? QDialog::Rejected : QDialog::Accepted);
}

void TestFirstStart::firstStartOfAnInstalledProgramOpensTheMainWindow()
{
    QTemporaryDir program, data;
    const ProgramPlaces places{program.path(), data.filePath(QStringLiteral("Velmora")), true};
    ScriptedPrompter prompter;
    ResetCrossWindowValues();
    // The real dialog, answered with Enter once it is up.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog && dialog->objectName() == QLatin1String("dlgFirstStart"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    const QString folder = LocateDatabaseFolder(places, AskFirstStart);
    QCOMPARE(folder, places.dataDir);

    const auto window = StartVelmora(folder);
    QVERIFY(window->isVisible());
    // The program's path becomes the data folder, not the folder it was started from.
    QCOMPARE(gAppPath, places.dataDir);
    QVERIFY(prompter.shown.isEmpty());
    // The window goes first, while the database it works on is still open.
    window->close();
    CloseProgramDatabase();
}

VELMORA_TEST(TestFirstStart)
#include "tst_firststart.moc"
