/*
 * Runs the copy program as a child process on databases built for the case and judges it by exit
 * code, error text and what the destination then holds. A case writes a SQLite source with
 * WriteSource, takes a PostgreSQL database or names a new file as destination, calls CopyDb, and
 * afterwards opens the ends itself to compare them. Dump turns a database of either engine into
 * one comparable text, and ScalarText reads single values. Connections opened here are separate
 * from the child's, so what they see is what the child left behind.
 */
#include "data/Database.h"
#include "data/Schema.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Outcome of one run of the copy program. An exitCode of -1 stands for a run that did not start,
// did not end in time or crashed. The tests ask for 0 or for a code above 0, so -1 passes neither
// question.
struct Run
{
    int exitCode = -1;
    // The child's standard error; its standard output is not read.
    QString errors;
};

// As the tests' user; `asNobody` runs it as the unprivileged user `nobody` through setpriv, for a test that root,
// who may write anywhere, cannot show.
Run CopyDb(const QString& source, const QString& dest, bool asNobody = false)
{
    QProcess process;
    if (asNobody) {
        // The child gets this process's environment with HOME replaced, because setpriv changes
        // the user and group but leaves the environment alone: root's own home would be passed on
        // to a user who may not enter it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QDir::tempPath());
        process.setProcessEnvironment(environment);
        // setpriv takes on the new ids and then becomes the copy program, so the exit code and
        // error text read below are that program's. Clearing the supplementary groups matters as
        // well, since a group kept from root could still grant access.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=nobody"),
                       QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral(VELMORA_COPYDB),
                       source,
                       dest});
    } else {
        process.start(QStringLiteral(VELMORA_COPYDB), {source, dest});
    }
    // waitForFinished gives false both for a program that could not be started and after 120000
    // ms, which is two minutes. The exit status is asked too, as an exit code means nothing after
    // a crash. Leaving here destroys the QProcess, which kills a child still running.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// The tables the database holds, as it names them, in lower case: a table a copy leaves out shows.
QStringList TableNames(Database& db)
{
    // sqlite_sequence is SQLite's own table for AUTOINCREMENT keys and has no counterpart on the
    // server, so listing it would make every comparison between the engines fail.
    const QString sql = db.Engine() == SqlEngine::Sqlite
        ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")
        : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public'");
    QStringList names;
    // PostgreSQL folds unquoted names to lower case, so Orders in the file is orders on the
    // server; lower-casing both makes the lists comparable.
    for (RecordSet rs = db.OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        names << rs.Fields(0).value.toString().toLower();
    // Sorted after the lower-casing, since the catalogs promise no order and Dump writes the
    // tables in the order of this list.
    names.sort();
    return names;
}

// Every row of every table the database holds, ordered by its key (the first column), each value with its kind,
// so that a date copied as a text or a Yes as a 1 shows.
QString Dump(Database& db)
{
    // A table without rows still leaves its heading line, so an empty table and a missing one give
    // different texts.
    QStringList lines;
    for (const QString& table : TableNames(db)) {
        lines << table + QLatin1Char(':');
        // The table name goes in unquoted. That works with the lower-case names from TableNames
        // because SQLite ignores the case of names and PostgreSQL folds them to lower case anyway.
        for (RecordSet rs = db.OpenRecordset(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table)); !rs.Eof();
             rs.MoveNext()) {
            QStringList values;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const QVariant v = rs.Fields(i).value;
                // Null arrives as an invalid QVariant and so differs from an empty text, which
                // shows as "text:" with nothing behind it. Doubles get 17 significant digits,
                // enough to tell any two apart: 0.1 shows as 0.10000000000000001, and a price that
                // had passed through a shorter form would differ. The last branch takes what is
                // left, so integers of different widths on the two engines share one tag.
                QString shown = !v.isValid()           ? QStringLiteral("Null")
                    : v.typeId() == QMetaType::Bool    ? QStringLiteral("bool:") + v.toString()
                    : v.typeId() == QMetaType::QDate   ? QStringLiteral("date:") + v.toString()
                    : v.typeId() == QMetaType::Double  ? QString::number(v.toDouble(), 'g', 17)
                    : v.typeId() == QMetaType::QString ? QStringLiteral("text:") + v.toString()
                                                       : QStringLiteral("int:") + v.toString();
                // The columns keep the order SELECT * gives them, so a copy whose table has its
                // columns in another order also shows as different.
                values << rs.FieldName(i).toLower() + QLatin1Char('=') + shown;
            }
            lines << values.join(u" ");
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The caller owns the connection. A file that cannot be opened ends the test program through
// qFatal, so callers use the result unchecked. In a line such as OpenSqlite(source)->Execute(...)
// the Database is destroyed at the end of that statement, before CopyDb starts its child.
std::unique_ptr<Database> OpenSqlite(const QString& path)
{
    DbError error;
    std::unique_ptr<Database> db = Database::Open(path, &error);
    if (!db)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error.text));
    return db;
}

// Takes the same connection string that CopyDb hands to the child, so test and child reach the
// same database. Like OpenSqlite, it returns a usable connection or ends the test program.
std::unique_ptr<Database> ConnectPg(const QString& conninfo)
{
    DbError error;
    std::unique_ptr<Database> db = Database::Connect(conninfo, &error);
    if (!db)
        qFatal("cannot connect: %s", qPrintable(error.text));
    return db;
}

// Reads the first field of the first row as text, which spares the callers the difference between
// the engines' integer types: a count is compared with "4" or "0". A Null cannot be told from an
// empty text here.
QString ScalarText(Database& db, const QString& sql)
{
    return db.OpenRecordset(sql).Fields(0).value.toString();
}

// A Velmora.mdb with rows of every kind of value: apostrophes, bars, non-ASCII, Null dates, Yes/No, prices with
// fractions, keys with gaps; in every table, the send log's too.
QString WriteSource(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("Velmora.mdb"));
    DbError error;
    if (!CreateEmptyDatabase(path, &error))
        qFatal("%s", qPrintable(error.text));
    std::unique_ptr<Database> db = OpenSqlite(path);
    // Keys are written out and leave gaps, so a copy that numbered its rows anew would show: Users
    // are 5, 17 and 18. The dates are day first, and dates and Yes/No go through the dialect
    // translation of Execute. Texts in Users are written in their stored form, where ÿ stands for
    // an apostrophe and þ for a bar, without EncodeForDatabase. The price 0.1 has no exact binary
    // form and so shows a loss of digits.
    const char* const statements[] = {
        "DELETE FROM DeviceType WHERE ID = 2",
        "INSERT INTO Resellers (resellerID, name) VALUES (4, 'Ré''seller | Ltd')",
        "INSERT INTO FileFormatMapping (ResellerID, email, skipLines) VALUES (4, 3, 1)",
        "INSERT INTO MailAccounts (ID, name, authentication, userPassword, CAFile, ParallelConnections) VALUES (2, "
        "'Sales', Yes, 'sbx1:x', '/srv/o''neill/ca.pem', 2)",
        "INSERT INTO Products (ProductID, ProductName, Price, EmailAccount) VALUES (3, 'Pocket Planner', 19.95, 2)",
        "INSERT INTO Users (UserID, Name, Email, City, UserRegistrationDate, UserStatus) VALUES "
        "(5, 'O''Brien | Söhne', 'ob@example.com', 'Zürich', #29-02-2024#, 1)",
        "INSERT INTO Users (UserID, Name, City, UserRegistrationDate) VALUES (17, 'MÜLLER ÿ þ 日本', 'a''''b', Null)",
        "INSERT INTO Users (UserID, Name) VALUES (18, 'itÿs aþb \\ %_*?')",
        "INSERT INTO Orders (OrderID, UserID, ProductID, OrderDate, Quantity, Price, EmailSent, Comments) VALUES "
        "(7, 5, 3, #31-12-1999#, 2, 1234.5678, Yes, 'line one\nline two')",
        "INSERT INTO Orders (OrderID, UserID, ProductID, OrderDate, Quantity, Price, EmailSent, Comments) VALUES "
        "(9, 17, 3, Null, 1, 0.1, No, Null)",
        "INSERT INTO Preferences (fieldName, fieldValue) VALUES ('Sort''Order', 'x|y')",
        "INSERT INTO MailLog (ID, SentAt, RunKind, RunKey, Recipients, Subject, Result, ServerText) VALUES "
        "(2, '2026-12-20 11:00:00', 'order', 7, 'ob@example.com', 'Your code', 0, '250 2.0.0 OK'), "
        "(6, '2026-12-20 11:05:00', 'general', 1, 'a@example.com; b@example.com', 'Hi ''there'' | ö', 1007, Null)",
        // The import history, with a file size beyond 32 bits and the dates, yes/no and prices of its row copies.
        "INSERT INTO ImportRuns (RunID, StartTime, ResellerID, FileName, FileSize, NewOrders, Outcome) VALUES "
        "(3, '2026-12-20T10:00:00.000', 4, '/srv/o''neill/orders.csv', 5000000000, 1, 'Finished')",
        "INSERT INTO ImportedUsers (ID, RunID, Image, UserID, Name, UserRegistrationDate) VALUES "
        "(8, 3, 0, 5, 'O''Brien', #29-02-2024#)",
        "INSERT INTO ImportedOrders (ID, RunID, Image, OrderID, UserID, OrderDate, Price, EmailSent) VALUES "
        "(9, 3, 1, 7, 5, #31-12-1999#, 1234.5678, Yes)",
    };
    // Has to come before the statements, one of which inserts two rows into MailLog.
    db->Execute(MailLogTableSql());
    for (const char* sql : statements)
        db->Execute(QString::fromUtf8(sql));
    // The connection is closed as the function returns, so the caller gets a path to a finished
    // file.
    return path;
}

// A count of "0" shows that a stopped copy left nothing at the destination, not even empty tables.
QString PublicTables(Database& db)
{
    return ScalarText(db,
                      QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"));
}

} // namespace

// Each case writes its own source into its own temporary folder, so no case builds on what another
// one left.
class TestCopyDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, ahead of the first case. It governs the queries of this process;
    // the child is not touched by it.
    void initTestCase() { ThrowOnDatabaseFailure(); }

    // The send log is made on first need: a database may not have it yet.
    void copiesEveryRowBothWaysWithKeysAndSequences_data()
    {
        QTest::addColumn<bool>("mailLog");
        QTest::newRow("with the send log") << true;
        QTest::newRow("without the send log") << false;
    }
    void copiesEveryRowBothWaysWithKeysAndSequences()
    {
        QFETCH(bool, mailLog);
        QTemporaryDir dir;
        const QString source = WriteSource(dir);
        if (!mailLog)
            OpenSqlite(source)->Execute(QStringLiteral("DROP TABLE MailLog"));
        const QString pg = CreateScratchPgDatabase();
        const Run there = CopyDb(source, pg);
        QVERIFY2(there.exitCode == 0, qPrintable(there.errors));

        // Back to a new file, reading the server through a Velmora.connection file.
        const QString connectionFile = dir.filePath(QStringLiteral("Velmora.connection"));
        QFile file(connectionFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pg.toUtf8() + '\n');
        // Closing writes out what QFile still buffers; without it the child could read an empty
        // connection file.
        file.close();
        const QString back = dir.filePath(QStringLiteral("back.mdb"));
        const Run home = CopyDb(connectionFile, back);
        QVERIFY2(home.exitCode == 0, qPrintable(home.errors));

        const QString expected = Dump(*OpenSqlite(source));
        // Guards the comparisons below against two dumps that agree because both are empty or
        // damaged: a known row has to be there, and the log's first row, key 2, exactly when the
        // source kept its log.
        QVERIFY(expected.contains(QStringLiteral("O'Brien | Söhne")));
        QCOMPARE(expected.contains(QStringLiteral("maillog:\nid=int:2")), mailLog);
        std::unique_ptr<Database> server = ConnectPg(pg);
        QCOMPARE(Dump(*server), expected);
        std::unique_ptr<Database> copy = OpenSqlite(back);
        QCOMPARE(Dump(*copy), expected);

        // New rows get keys past the copied ones on both engines.
        for (Database* db : {server.get(), copy.get()}) {
            // The highest copied key is 18, so the next must be 19. On PostgreSQL, rows inserted
            // with their keys given do not advance an identity column, so the copy has to set it;
            // otherwise new rows would start low and run into copied keys.
            db->Execute(QStringLiteral("INSERT INTO Users (Name) VALUES ('new')"));
            QCOMPARE(ScalarText(*db, QStringLiteral("SELECT UserID FROM Users WHERE Name = 'NEW'")),
                     QStringLiteral("19"));
            // Row 2 was deleted from the source and 3 is its highest key. The answer 4 shows that
            // counting goes on behind the highest key and does not fill the gap.
            db->Execute(QStringLiteral("INSERT INTO DeviceType (DeviceType) VALUES ('new')"));
            QCOMPARE(ScalarText(*db, QStringLiteral("SELECT ID FROM DeviceType WHERE DeviceType = 'new'")),
                     QStringLiteral("4"));
            if (mailLog) {
                db->Execute(QStringLiteral("INSERT INTO MailLog (Subject) VALUES ('new')"));
                QCOMPARE(ScalarText(*db, QStringLiteral("SELECT ID FROM MailLog WHERE Subject = 'new'")),
                         QStringLiteral("7"));
            }
        }

        // A database that holds tables already is never written over.
        const Run again = CopyDb(source, pg);
        QVERIFY(again.exitCode > 0);
        // Three copied users and the one inserted above. Rows added or replaced by the second run
        // would change the count or the earlier insert.
        QCOMPARE(ScalarText(*server, QStringLiteral("SELECT count(*) FROM Users")), QStringLiteral("4"));
        const Run overFile = CopyDb(pg, back);
        QVERIFY2(overFile.errors.contains(QStringLiteral("exists already")), qPrintable(overFile.errors));
    }

    // Each row spoils one value of a good source with an UPDATE and gives two pieces the error
    // must hold: the place, as table, key column and key, and the reason.
    void valueDestCannotHoldStopsItNamingTheRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("reason");
        QTest::newRow("NUL in a text")
            << QStringLiteral("UPDATE Orders SET Comments = 'a%1b' WHERE OrderID = 9").arg(QChar(0))
            << "table Orders, row OrderID 9"
            << "NUL";
        // The date is written as a quoted text, not between # signs, so the dialect translation
        // leaves it alone and SQLite stores the 30th of February as it stands.
        QTest::newRow("impossible date") << "UPDATE Users SET UserRegistrationDate = '2023-02-30' WHERE UserID = 17"
                                         << "table Users, row UserID 17"
                                         << "impossible date ('2023-02-30')";
        QTest::newRow("date that is no date") << "UPDATE Orders SET OrderDate = 'soon' WHERE OrderID = 7"
                                              << "table Orders, row OrderID 7"
                                              << "impossible date";
        // A plain date has no room for 12:34:56. Copying the day alone would lose the time
        // unnoticed, so the copy has to stop.
        QTest::newRow("date with a time of day")
            << "UPDATE Orders SET OrderDate = '2003-02-01 12:34:56' WHERE OrderID = 7"
            << "table Orders, row OrderID 7"
            << "time of day ('2003-02-01 12:34:56')";
        // Casting a blob to TEXT keeps its bytes unchecked, which gets a sequence into the column
        // that no quoted text could carry. The byte FC never occurs in UTF-8.
        QTest::newRow("bytes that are no UTF-8")
            << "UPDATE Users SET City = CAST(X'5AFC72696368' AS TEXT) WHERE UserID = 5"
            << "table Users, row UserID 5"
            << "City holds bytes that are not UTF-8";
        // The server refuses it; the row is found all the same.
        QTest::newRow("text in a number column") << "UPDATE Users SET UserStatus = 'many' WHERE UserID = 18"
                                                 << "table Users, row UserID 18"
                                                 << "Error";
    }
    // The connection that counts the tables is opened after the child has ended, so it sees what
    // was committed. Finding none means that tables made before the bad row was reached were
    // undone together with the rows.
    void valueDestCannotHoldStopsItNamingTheRow()
    {
        QFETCH(QString, change);
        QFETCH(QString, row);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString source = WriteSource(dir);
        OpenSqlite(source)->Execute(change);
        const QString pg = CreateScratchPgDatabase();
        const Run run = CopyDb(source, pg);
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.errors.contains(row) && run.errors.contains(reason), qPrintable(run.errors));
        QCOMPARE(PublicTables(*ConnectPg(pg)), QStringLiteral("0"));
    }

    // Refused before any connection is made: nothing leaves this machine.
    void connectionStringsKeepTheConnectionFileRules_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("reason");
        QTest::newRow("password") << TestPgConnInfo() + " password=secret"
                                  << "password";
        // With sslmode=require the connection is encrypted, but the server's certificate is not
        // matched against the host name; verify-full does that.
        QTest::newRow("remote without verify-full") << "host=192.0.2.7 dbname=velmora sslmode=require"
                                                    << "verify-full";
    }
    void connectionStringsKeepTheConnectionFileRules()
    {
        QFETCH(QString, conninfo);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The source itself is good, so only the connection string can be the reason for the
        // refusal.
        const Run run = CopyDb(WriteSource(dir), conninfo);
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
        // The message may name the keyword but must not repeat its value, since error output is
        // easily kept or passed on.
        QVERIFY2(!run.errors.contains(QStringLiteral("secret")), qPrintable(run.errors));
    }

    // A file of an earlier version, without the send log and the newest column, in a folder of its own.
    void sourceIsLeftByteIdentical()
    {
        QTemporaryDir dir;
        const QString source = WriteSource(dir);
        {
            // The inner block ends this connection before the file's bytes are taken as the
            // reference.
            std::unique_ptr<Database> db = OpenSqlite(source);
            db->Execute(QStringLiteral("DROP TABLE MailLog"));
            db->Execute(QStringLiteral("ALTER TABLE FileFormatMapping DROP COLUMN skipLines"));
        }
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const QString pg = CreateScratchPgDatabase();
        const Run run = CopyDb(source, pg);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // A copy that first added the missing column to its source would change these bytes.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Velmora.mdb")});
        std::unique_ptr<Database> server = ConnectPg(pg);
        // WriteSource had stored a 1 here, but the column was dropped afterwards, so 0 is what the
        // destination gives a row whose source has no such column.
        QCOMPARE(ScalarText(*server, QStringLiteral("SELECT skipLines FROM FileFormatMapping WHERE ResellerID = 4")),
                 QStringLiteral("0"));
        QCOMPARE(ScalarText(*server, QStringLiteral("SELECT count(*) FROM MailLog")), QStringLiteral("0"));
    }

    // A source the user may read but not write beside: no journal, no lock file, no change.
    void sourceInAFolderTheUserCannotWriteCopies()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shelf")));
        const QString shelf = dir.filePath(QStringLiteral("shelf"));
        // The source is written one level up and copied into the inner folder, so that the listing
        // at the end finds just this file and whatever the child might have added.
        QFile::copy(WriteSource(dir), shelf + QStringLiteral("/Velmora.mdb"));
        const QString source = shelf + QStringLiteral("/Velmora.mdb");
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // A folder can be entered only with the execute permission; with reading alone the file
        // inside could not be opened.
        const auto enter = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(source, readOnly));
        QVERIFY(QFile::setPermissions(shelf, readOnly | enter));
        // QTemporaryDir makes its folder for its owner alone, so it has to be opened to others as
        // well: the user nobody passes through it to reach the source.
        QVERIFY(QFile::setPermissions(dir.path(), readOnly | enter | QFileDevice::WriteOwner));
        // Permission bits do not hold root back, so under root the child runs as nobody; any other
        // user is bound by them already.
        const bool root = ::geteuid() == 0;
        const QString pg = CreateScratchPgDatabase();
        const Run run = CopyDb(source, pg, root);
        // Given back before the checks, because a failing check leaves the function at once and
        // the temporary folder could then not be removed.
        QFile::setPermissions(shelf, readOnly | enter | QFileDevice::WriteOwner);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        QCOMPARE(QDir(shelf).entryList(QDir::Files), QStringList{QStringLiteral("Velmora.mdb")});
        std::unique_ptr<Database> server = ConnectPg(pg);
        QCOMPARE(ScalarText(*server, QStringLiteral("SELECT name FROM Resellers WHERE resellerID = 4")),
                 QStringLiteral("Ré'seller | Ltd"));
    }

    void infinitePricesCopyBothWays()
    {
        QTemporaryDir dir;
        const QString source = WriteSource(dir);
        // 9e999 is beyond the range of a double, so SQLite reads it as infinity, for which it has
        // no word of its own; with the minus sign it gives the negative one.
        OpenSqlite(source)->Execute(QStringLiteral("UPDATE Orders SET Price = 9e999 WHERE OrderID = 7"));
        OpenSqlite(source)->Execute(QStringLiteral("UPDATE Products SET Price = -9e999"));
        const QString pg = CreateScratchPgDatabase();
        const Run there = CopyDb(source, pg);
        QVERIFY2(there.exitCode == 0, qPrintable(there.errors));
        const QString back = dir.filePath(QStringLiteral("back.mdb"));
        const Run home = CopyDb(pg, back);
        QVERIFY2(home.exitCode == 0, qPrintable(home.errors));
        // The first name is only a label: whatever is not the path of the file stands for the
        // server.
        for (const QString& copy : {QStringLiteral("server"), back}) {
            std::unique_ptr<Database> db = copy == back ? OpenSqlite(back) : ConnectPg(pg);
            QCOMPARE(db->OpenRecordset(QStringLiteral("SELECT Price FROM Orders WHERE OrderID = 7")).Fields(0).value,
                     QVariant(qInf()));
            QCOMPARE(db->OpenRecordset(QStringLiteral("SELECT Price FROM Products")).Fields(0).value,
                     QVariant(-qInf()));
        }
    }

    void aDestThatIsNotUtf8IsNamedFirst()
    {
        // The process id keeps two runs on one server apart. The name is in lower case because
        // CREATE DATABASE folds it, while a connection string takes it literally.
        const QString name = QStringLiteral("velmora_latin1_%1").arg(QCoreApplication::applicationPid());
        std::unique_ptr<Database> admin = ConnectPg(TestPgConnInfo());
        // PostgreSQL allows an encoding other than the template's only with template0, and the
        // locale C goes with any encoding.
        admin->Execute(QStringLiteral("CREATE DATABASE %1 ENCODING 'LATIN1' TEMPLATE template0 LC_COLLATE 'C' "
                                      "LC_CTYPE 'C'")
                           .arg(name));
        // Declared after admin, so it runs while that connection still exists, and it also runs
        // when a check fails. By then the child has ended and no longer holds the database open.
        const auto drop = qScopeGuard([&] { admin->Execute(QStringLiteral("DROP DATABASE %1").arg(name)); });
        QTemporaryDir dir;
        const Run run = CopyDb(WriteSource(dir), TestPgConnInfo() + QStringLiteral(" dbname=") + name);
        QVERIFY(run.exitCode > 0);
        // The source also holds characters that LATIN1 lacks, such as 日本. The message must name
        // the encoding, not the first row that would fail because of it.
        QVERIFY2(run.errors.contains(QStringLiteral("encoding is LATIN1")), qPrintable(run.errors));
    }

    void dateSqliteCannotHoldLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString pg = CreateScratchPgDatabase();
        const Run there = CopyDb(WriteSource(dir), pg);
        QVERIFY2(there.exitCode == 0, qPrintable(there.errors));
        // Dates in the SQLite file are texts of the form 2003-02-01, which sort by date only with
        // four-digit years: 12000-01-01 would come before 2003-02-01. PostgreSQL's DATE takes the
        // year 12000 without complaint.
        ConnectPg(pg)->Execute(QStringLiteral("UPDATE Users SET UserRegistrationDate = DATE '12000-01-01' "
                                              "WHERE UserID = 5"));
        const QString back = dir.filePath(QStringLiteral("back.mdb"));
        const Run run = CopyDb(pg, back);
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.errors.contains(QStringLiteral("table Users, row UserID 5")), qPrintable(run.errors));
        // A half-filled file would look like a finished copy, and it would also block the next
        // try, since an existing destination is refused.
        QVERIFY(!QFile::exists(back));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so moc's output is included below; without it the
// meta-object would be missing at link time.
VELMORA_TEST(TestCopyDb)
#include "tst_copydb.moc"
