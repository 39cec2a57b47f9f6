// Order files as resellers really send them: look-alike characters, mixed encodings, files that change or are
// no files, signs and logs that point at the program's own files. Through the real engine, on both engines.
#include "ImportFixture.h"
#include "data/ConnectionFile.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// A host that changes the order file when the run starts its line `at`.
struct ChangingHost : RecordingHost
{
    // These are set by each test before the run. `at` counts lines from 1, so 0 matches no line
    // and leaves the file alone.
    QString path;
    QByteArray newContent;
    int at = 1;
    void LineStarted(int record) override
    {
        if (record != at)
            return;
        // Truncating rewrites the same file in place, so a reader that has it open meets the new
        // content. The local QFile closes, and so flushes, before the run goes on.
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(newContent);
    }
};

const char* kFileChanged
    = "The file changed while it was read: its last lines may be cut off or missing. Please check the imported orders";

// The default line with several values replaced, indexed by ImportValue. The values are joined by
// bare commas without quoting, so a text that holds a comma would shift the fields after it.
QString LineWith(std::initializer_list<std::pair<ImportValue, QString>> changes)
{
    QStringList values = ImportFixture::Values();
    for (const auto& [value, text] : changes)
        values[value] = text;
    return ImportFixture::Line(values);
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row too, so users, orders and unused answers of one row cannot reach
    // the next.
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    // The old fixture must go before init builds the next one: a fixture remembers the current
    // folder when it is built, and would otherwise remember the old database's folder as the one
    // to return to.
    void cleanup() { m_fx.reset(); }

    void lookAlikeAddressesAreOtherUsers_data();
    void lookAlikeAddressesAreOtherUsers();
    void productNamesFollowTheSameRule_data();
    void productNamesFollowTheSameRule();
    void previewStopsWhereTheImportStops_data();
    void previewStopsWhereTheImportStops();
    void linesAreDecodedOneByOne();
    void nulsAreDropped();
    void fileThatChangesWhileReadIsTold_data();
    void fileThatChangesWhileReadIsTold();
    void linesWrittenAgainAreReadAgain_data();
    void linesWrittenAgainAreReadAgain();
    void filesThatAreNoTextFilesAreRefused_data();
    void filesThatAreNoTextFilesAreRefused();
    void logsThatAreTheProgramsFilesAreRefused_data();
    void logsThatAreTheProgramsFilesAreRefused();
    void logRecordsThatCannotBeWrittenAreToldOnce();

private:
    std::unique_ptr<ImportFixture> m_fx;
};

void TestHostileFiles::lookAlikeAddressesAreOtherUsers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameUser");
    const auto row = [](const char* name, const QString& first, const QString& second, bool same) {
        QTest::newRow(name) << first << second << same;
    };
    // EncodeForDatabase swaps the apostrophe and the bar for other characters one for one. These
    // four rows check that the swap does not make such an address equal to one with a y-umlaut or
    // a thorn, in either case.
    row("apostrophe and capital y-umlaut", "o'neil@example.com", "OŸNEIL@example.com", false);
    row("apostrophe and y-umlaut", "o'neil@example.com", "oÿneil@example.com", false);
    row("bar and thorn", "a|b@example.com", "aþb@example.com", false);
    row("bar and capital thorn", "a|b@example.com", "aÞb@example.com", false);
    // The letters themselves still match without regard to case.
    row("y-umlaut and its capital", "oÿneil@example.com", "OŸNEIL@example.com", true);
    row("thorn and its capital", "aþb@example.com", "AÞB@example.com", true);
    // Invisible characters count: the two addresses look alike on screen but belong to two users.
    row("zero-width space", "anna@example.com", QStringLiteral("an\u200Bna@example.com"), false);
    row("soft hyphen", "anna@example.com", QStringLiteral("an\u00ADna@example.com"), false);
    // Compatibility forms, here a fullwidth a and the fi ligature, are not folded to the plain
    // letters.
    row("fullwidth letter", "anna@example.com", QStringLiteral("\uFF41nna@example.com"), false);
    row("ligature", "file@example.com", QStringLiteral("\uFB01le@example.com"), false);
    // Canonical forms are equal: e followed by U+0301 composes to é, which then matches É without
    // regard to case.
    row("decomposed and composed", QStringLiteral("jose\u0301@example.com"), "JOSÉ@example.com", true);
    row("blanks around", "anna@example.com", " ANNA@example.com  ", true);
}

// The database holds the first line's user; a second line with Update either updates that user or makes its own.
void TestHostileFiles::lookAlikeAddressesAreOtherUsers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameUser);
    // The second line has its own order number. With R-1 again, its order would be skipped as
    // existing and the count of 2 new orders would fail.
    const QString path = m_fx->WriteLines(
        {LineWith({{kEmail, first}, {kUserName, "Ann O'Neil"}, {kCity, "Cork"}}),
         LineWith({{kEmail, second}, {kUserName, "Other Person"}, {kCity, "Lyon"}, {kResellerOrderID, "R-2"}})});
    const ImportResult result = m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip));
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    // The same user gives 1 new and 1 updated; different users give 2 new and 0 updated.
    QCOMPARE(result.counts.newUsers, sameUser ? 1 : 2);
    QCOMPARE(result.counts.updatedUsers, sameUser ? 1 : 0);
    QCOMPARE(result.counts.newOrders, 2);
    // The lowest UserID is the user the first line made. Its name tells whether the second line
    // overwrote it, and it is decoded because the apostrophe in Ann O'Neil is stored as another
    // character.
    const QString firstUser = QStringLiteral("SELECT Name FROM Users WHERE UserID = (SELECT min(UserID) FROM Users)");
    QCOMPARE(DecodeFromDatabase(m_fx->Value(firstUser).toString()),
             sameUser ? QStringLiteral("Other Person") : QStringLiteral("Ann O'Neil"));
    // The orders must follow the users: both belong to one user, or each to its own.
    QCOMPARE(m_fx->Value("SELECT COUNT(DISTINCT UserID) FROM Orders").toInt(), sameUser ? 1 : 2);
}

void TestHostileFiles::productNamesFollowTheSameRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<bool>("found");
    // The rule for addresses applied to product names, with the decomposed form once in the file
    // and once in the database, since either side may need composing.
    QTest::newRow("decomposed in the file") << "Café Tool" << QStringLiteral("CAFE\u0301 TOOL") << true;
    QTest::newRow("decomposed in the database") << QStringLiteral("Cafe\u0301 Tool") << "café tool" << true;
    QTest::newRow("ligature") << "File Tool" << QStringLiteral("\uFB01le Tool") << false;
    QTest::newRow("apostrophe and y-umlaut") << "Joe's Tool"
                                             << "Joeÿs Tool" << false;
    QTest::newRow("y-umlaut and its capital") << "Joeÿs Tool"
                                              << "JOEŸS TOOL" << true;
}

void TestHostileFiles::productNamesFollowTheSameRule()
{
    QFETCH(QString, stored);
    QFETCH(QString, inFile);
    QFETCH(bool, found);
    const int product = m_fx->AddProduct(stored);
    // Answers the question whether to create the missing product. Where the product is found, the
    // answer stays unused.
    m_fx->prompter.answers.enqueue(Prompter::Answer::No);
    const ImportResult result = m_fx->Import(m_fx->WriteLines({LineWith({{kProductName, inFile}})}));
    QCOMPARE(result.outcome, found ? ImportOutcome::Finished : ImportOutcome::ProductNotFound);
    // Counting by this product's ID also catches an order booked to one of the fixture's other
    // products.
    QCOMPARE(m_fx->Value(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE ProductID = %1").arg(product)).toInt(),
             found ? 1 : 0);
}

void TestHostileFiles::previewStopsWhereTheImportStops_data()
{
    QStringList tooMany = ImportFixture::Values();
    // 26 values and 26 fillers make 52 fields, one more than the 51 slots that the splitter's fuzz
    // test provides.
    while (tooMany.size() < 52)
        tooMany << "x";
    QStringList captions;
    for (const char* label : kMappingLabels)
        captions << QString::fromLatin1(label).remove(':');
    const QString plain = ImportFixture::Line(ImportFixture::Values());
    const QString second = ImportFixture::Line(kResellerOrderID, "R-2");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("unopenableLog");
    QTest::addColumn<int>("line");
    QTest::newRow("header line") << QStringList{captions.join(','), plain} << false << 1;
    QTest::newRow("unknown product") << QStringList{plain, second, ImportFixture::Line(kProductName, "Nope"), plain}
                                     << false << 3;
    QTest::newRow("bad quantity") << QStringList{plain, ImportFixture::Line(kQuantity, "many"), second} << false << 2;
    QTest::newRow("52 fields") << QStringList{plain, ImportFixture::Line(tooMany), second} << false << 2;
    QTest::newRow("a log it cannot open") << QStringList{plain, second} << true << 0;
}

// The preview ends with the message the import ends with, at the same line, and counts what the import keeps.
void TestHostileFiles::previewStopsWhereTheImportStops()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, unopenableLog);
    QFETCH(int, line);
    const QString path = m_fx->WriteLines(lines);
    ImportInputs inputs = m_fx->Inputs(ExistingAction::Update, ExistingAction::Update);
    if (unopenableLog)
        inputs.logFile = QDir(m_fx->db.Dir()).filePath("no such folder/import.log");
    // The preview goes first, on a database without users or orders; after the import its counts
    // would meet the rows just written.
    inputs.preview = true;
    const ImportResult preview = m_fx->Import(path, inputs);
    QVERIFY(m_fx->prompter.shown.isEmpty());
    // Checked first because last() needs a list that is not empty.
    QVERIFY(!preview.preview.problems.isEmpty());
    const ImportProblem stop = preview.preview.problems.last();

    inputs.preview = false;
    m_fx->prompter.answers.enqueue(Prompter::Answer::No); // not to create the product
    const ImportResult imported = m_fx->Import(path, inputs);
    QCOMPARE(preview.outcome, imported.outcome);
    QVERIFY(imported.outcome != ImportOutcome::Finished);
    // The preview's last problem must have the very text that the import shows last.
    QCOMPARE(stop.reason, m_fx->prompter.Texts().last());
    QCOMPARE(stop.line, line);
    // The tables were empty before the import, so their row counts are what it added. For the
    // unknown product that is 1 user and 2 orders, as both good lines share one address.
    QCOMPARE(preview.counts.newUsers, m_fx->Count("Users"));
    QCOMPARE(preview.counts.newOrders, m_fx->Count("Orders"));
    QCOMPARE(preview.counts.records, std::max(line - 1, 0));
}

void TestHostileFiles::linesAreDecodedOneByOne()
{
    const QByteArray utf8 = ImportFixture::Line({}).toUtf8();
    QStringList values = ImportFixture::Values();
    // ASCII marks that are replaced after encoding. toUtf8 could never produce the single byte
    // that the second line needs.
    values[kUserName] = "@1";
    values[kEmail] = "@2";
    const QByteArray line = ImportFixture::Line(values).toUtf8();
    // C3 BC is ü in UTF-8.
    const QByteArray juergen
        = QByteArray(line).replace("@1", "J\xC3\xBCrgen").replace("@2", "j\xC3\xBCrgen@example.com");
    // E9 is é in Windows-1252. In the name it is followed by a comma, which makes the line invalid
    // as UTF-8.
    const QByteArray rene
        = QByteArray(line).replace("@1", "Ren\xE9").replace("@2", "rene@example.com").replace("R-1", "R-2");
    // The third line has the first one's address under a new order number. If the second line
    // switched the rest of the file to Windows-1252, this address would read differently and make
    // a third user instead of an update.
    const QByteArray again = QByteArray(juergen).replace("R-1", "R-3");
    const QString path = m_fx->WriteFile(juergen + "\r\n" + rene + "\r\n" + again + "\r\n");
    ImportInputs inputs = m_fx->Inputs();
    inputs.preview = true;
    QCOMPARE(m_fx->Import(path, inputs).preview.problems,
             (QList<ImportProblem>{{2, QString(), "The line is no valid UTF-8 and is read as Windows-1252"}}));
    // The preview wrote nothing, so this run starts without users: two are new, and the third line
    // updates the first.
    const ImportResult result = m_fx->Import(path);
    QCOMPARE(result.counts.newUsers, 2);
    QCOMPARE(result.counts.updatedUsers, 1);
    QStringList names;
    for (const QString& name : m_fx->Rows("SELECT Name FROM Users ORDER BY UserID"))
        names << DecodeFromDatabase(name);
    QCOMPARE(names, (QStringList{"Jürgen", "René"}));
    // A file of Windows-1252 lines alone is no stray byte.
    QVERIFY(m_fx->Import(m_fx->WriteFile(rene + "\r\n"), inputs).preview.problems.isEmpty());
}

void TestHostileFiles::nulsAreDropped()
{
    QByteArray line = ImportFixture::Line(kUserName, "Ann@Smith").toUtf8();
    // This replaces every @, the one in the e-mail address as well. The line thus holds two NULs,
    // yet the preview is to list one problem for it.
    line.replace('@', '\0');
    const QString path = m_fx->WriteFile(line + "\r\n");
    ImportInputs inputs = m_fx->Inputs();
    inputs.preview = true;
    QCOMPARE(m_fx->Import(path, inputs).preview.problems,
             (QList<ImportProblem>{{1, QString(), "The line holds NUL characters; they are dropped"}}));
    QCOMPARE(m_fx->Import(path).outcome, ImportOutcome::Finished);
    // The NUL goes without a blank in its place, so the two parts of the name close up.
    QCOMPARE(m_fx->Value("SELECT Name FROM Users").toString(), QStringLiteral("AnnSmith"));
}

void TestHostileFiles::fileThatChangesWhileReadIsTold_data()
{
    QTest::addColumn<bool>("grows");
    QTest::newRow("cut short") << false;
    QTest::newRow("grown") << true;
}

// The lines read stay written, and the summary says the file changed; a preview lists it.
void TestHostileFiles::fileThatChangesWhileReadIsTold()
{
    QFETCH(bool, grows);
    const QByteArray lines = (ImportFixture::Line(ImportFixture::Values()) + "\r\n"
                              + ImportFixture::Line(kResellerOrderID, "R-2") + "\r\n")
                                 .toUtf8();
    // The preview comes first because it leaves the database empty for the import. The file is
    // written anew in each round, as the host has changed it in the round before.
    for (const bool preview : {true, false}) {
        const QString path = m_fx->WriteFile(lines);
        ChangingHost host;
        host.path = path;
        // The two lines are about equally long, so a third of the bytes ends inside the first line
        // and leaves no whole line in the file.
        host.newContent = grows ? lines + ImportFixture::Line(kResellerOrderID, "R-3").toUtf8() + "\r\n"
                                : lines.left(lines.size() / 3);
        ImportInputs inputs = m_fx->Inputs();
        inputs.preview = preview;
        // The fixture's Import() would pass its own host, so the dialog's answer is queued here
        // and the engine called directly.
        m_fx->prompter.fileNames.enqueue(path);
        const ImportResult result = ImportResellerFile(inputs, host);
        QCOMPARE(result.outcome, ImportOutcome::Finished);
        if (preview) {
            QCOMPARE(result.preview.problems.last().reason, QString::fromLatin1(kFileChanged));
            continue;
        }
        // How many lines were read before the change took effect is left open; the first one must
        // have been kept.
        QVERIFY(m_fx->Count("Orders") >= 1);
        QVERIFY2(m_fx->prompter.Texts().last().endsWith(QStringLiteral("\r\n\r\n") + kFileChanged),
                 qPrintable(m_fx->prompter.Texts().last()));
    }
    // An unchanged file says nothing of it.
    m_fx->Import(m_fx->WriteFile(lines));
    // The orders exist by now, which does not matter here: the message must be missing from the
    // summary of an ordinary run.
    QVERIFY(!m_fx->prompter.Texts().last().contains(QLatin1String(kFileChanged)));
}

void TestHostileFiles::linesWrittenAgainAreReadAgain_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("orders");
    QTest::addColumn<QString>("message");
    QTest::newRow("file as read") << false << 2 << "refused";
    QTest::newRow("first line changed") << true << 0 << kFileChanged;
}

// The third line's order is refused: the lines before it are written again from the file. Where the file no longer
// holds them as they were read, nothing of them is written and the run says why.
void TestHostileFiles::linesWrittenAgainAreReadAgain()
{
    QFETCH(bool, change);
    QFETCH(int, orders);
    QFETCH(QString, message);
    m_fx->RefuseOrder(QStringLiteral("R-BAD"));
    const QByteArray rest = (ImportFixture::Line(kResellerOrderID, "R-2") + "\r\n"
                             + ImportFixture::Line(kResellerOrderID, "R-BAD") + "\r\n")
                                .toUtf8();
    const QString path = m_fx->WriteFile(ImportFixture::Line(kResellerOrderID, "R-1").toUtf8() + "\r\n" + rest);
    ChangingHost host;
    host.path = path;
    host.at = change ? 3 : 0;
    // R-9 is as long as R-1, so the file keeps its size and every line its place. Only a
    // comparison of the content can show that the first line is another one.
    host.newContent = ImportFixture::Line(kResellerOrderID, "R-9").toUtf8() + "\r\n" + rest;
    m_fx->prompter.fileNames.enqueue(path);
    // The run fails whether or not the file changed; the message and the number of orders tell the
    // two cases apart.
    QCOMPARE(ImportResellerFile(m_fx->Inputs(), host).outcome, ImportOutcome::Failed);
    // On PostgreSQL the pipeline has committed the first two lines before the third is met: nothing is written
    // again.
    if (TestEngine() == SqlEngine::Postgres) {
        orders = 2;
        message = QStringLiteral("refused");
    }
    // Only the start is compared, as more text may follow.
    QVERIFY2(m_fx->prompter.Texts().last().startsWith(message), qPrintable(m_fx->prompter.Texts().last()));
    QCOMPARE(m_fx->Count("Orders"), orders);
}

void TestHostileFiles::filesThatAreNoTextFilesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // The %1 stays open in the rows whose path is known only once the test has created the file in
    // the database's folder.
    const QString notRegular = QStringLiteral("%1 is not a regular file and cannot be imported");
    QTest::newRow("/dev/zero") << "/dev/zero" << notRegular.arg("/dev/zero");
    QTest::newRow("/dev/urandom") << "/dev/urandom" << notRegular.arg("/dev/urandom");
    QTest::newRow("a FIFO without a writer") << "fifo" << notRegular;
    QTest::newRow("a folder") << "folder" << notRegular;
    const QString utf16 = QStringLiteral("%1 is a UTF-16 text file, which the import does not read. Please save it "
                                         "as UTF-8 and import it again");
    QTest::newRow("UTF-16, little end first") << "le" << utf16;
    QTest::newRow("UTF-16, big end first") << "be" << utf16;
}

// Refused before the run starts: no log, no line, no row, for the import and its preview alike.
void TestHostileFiles::filesThatAreNoTextFilesAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    const QDir dir(m_fx->db.Dir());
    if (path == "fifo") {
        path = dir.filePath("orders.fifo");
        // Opening a FIFO for reading normally waits until a writer comes, and none does here; a
        // run that simply opened it would hang instead of failing.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (path == "folder") {
        path = dir.filePath("orders");
        QVERIFY(dir.mkdir("orders"));
    } else if (path == "le" || path == "be") {
        const QString text = ImportFixture::Line(ImportFixture::Values()) + "\r\n";
        // The byte order mark: FF FE opens a little-endian file, FE FF a big-endian one.
        QByteArray bytes = path == "le" ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            bytes += path == "le" ? QByteArray{low, high} : QByteArray{high, low};
        }
        path = m_fx->WriteFile(bytes, "utf16.csv");
    }
    message = message.contains("%1") ? message.arg(path) : message;
    // A log is named so that its absence at the end proves that the refusal came before the log
    // was opened.
    const QString log = dir.filePath("import.log");
    ImportInputs inputs = m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, log);
    inputs.preview = true;
    const ImportResult preview = m_fx->Import(path, inputs);
    QCOMPARE(preview.outcome, ImportOutcome::Refused);
    QCOMPARE(preview.preview.problems, (QList<ImportProblem>{{0, QString(), message}}));
    inputs.preview = false;
    QCOMPARE(m_fx->Import(path, inputs).outcome, ImportOutcome::Refused);
    // One message for two runs: the preview lists its reason without showing it, and the import
    // shows the same text.
    QCOMPARE(m_fx->prompter.Texts(), QStringList{message});
    QVERIFY(!QFile::exists(log));
    QCOMPARE(m_fx->Count("Users"), 0);
}

void TestHostileFiles::logsThatAreTheProgramsFilesAreRefused_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("orderFile");
    QTest::addColumn<QString>("message");
    const QString own = QStringLiteral("The log file is the database or another file the program keeps. Please "
                                       "choose another log file");
    QTest::newRow("the database") << "database"
                                  << "orders.csv" << own;
    // The same file written with backslashes, which a plain comparison of the two paths would
    // miss.
    QTest::newRow("the database, through a backslash path") << "database\\"
                                                            << "orders.csv" << own;
    QTest::newRow("the order file") << "orders.csv"
                                    << "orders.csv"
                                    << "The log file is the file to import. Please choose another log file";
    // An empty log name means that no log was chosen. The fixture makes the database's folder the
    // current one, so this order file is the very Error.log that a failed import would write to.
    QTest::newRow("the order file is Error.log") << ""
                                                 << "Error.log"
                                                 << "The file to import is Error.log, to which a failed import writes "
                                                    "its records. Please choose a log file";
}

void TestHostileFiles::logsThatAreTheProgramsFilesAreRefused()
{
    QFETCH(QString, log);
    QFETCH(QString, orderFile);
    QFETCH(QString, message);
    const QDir dir(m_fx->db.Dir());
    // The file that holds the database, or names it on PostgreSQL.
    const QString database = dir.filePath(TestEngine() == SqlEngine::Sqlite ? QStringLiteral("Velmora.mdb")
                                                                            : QLatin1String(kConnectionFileName));
    if (log == "database")
        log = database;
    else if (log == "database\\")
        log = QString(database).replace('/', '\\');
    else if (!log.isEmpty())
        log = dir.filePath(log);
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are kept to compare them after the run, so that even a single record added to the
    // file is noticed.
    const QByteArray before = file.readAll();
    file.close();
    // The quantity is no number, which would stop an ordinary import. If the log were not refused
    // first, the failed run would have something to write into the protected file.
    const QString path = m_fx->WriteFile(ImportFixture::Line(kQuantity, "many").toUtf8(), orderFile);
    const QByteArray orders = ImportFixture::Line(kQuantity, "many").toUtf8();
    QCOMPARE(m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, log)).outcome,
             ImportOutcome::Refused);
    QCOMPARE(m_fx->prompter.Texts(), QStringList{message});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QFile order(path);
    QVERIFY(order.open(QIODevice::ReadOnly));
    // The order file must be unchanged too, which matters most in the two rows where it would also
    // be the log.
    QCOMPARE(order.readAll(), orders);
}

void TestHostileFiles::logRecordsThatCannotBeWrittenAreToldOnce()
{
    const QString path = m_fx->WriteLines({ImportFixture::Line(ImportFixture::Values()),
                                           ImportFixture::Line(kResellerOrderID, "R-2"),
                                           ImportFixture::Line(kResellerOrderID, "R-3")});
    // /dev/full opens like any file, but every write to it fails for lack of space. The log
    // therefore passes the check at the start and fails later, during the run.
    const ImportResult result
        = m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, "/dev/full"));
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    // The three lines share one address, so the second and third update the user: the run went on
    // to the end despite the log.
    QCOMPARE(result.counts.updatedUsers, 2);
    const QStringList texts = m_fx->prompter.Texts();
    // The summary comes first, then one message about the log, however many records were lost.
    QCOMPARE(texts.size(), 2);
    QVERIFY(texts[0].startsWith("You have completed import orders"));
    // What follows the colon is left unchecked, so the test does not depend on the wording of the
    // reason.
    QVERIFY2(texts[1].startsWith("Some records could not be written to the log file /dev/full: "),
             qPrintable(texts[1]));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestHostileFiles)
#include "tst_hostilefiles.moc"
