/*
 * Runs reseller files through the import with its preview flag set and checks that the result
 * tells what a real import would do while leaving nothing behind. The preview and the real import
 * go through the same Import call of the fixture, so their problems, first lines and counts can be
 * compared directly. The other tests cover the mapping's skipLines column: how it shifts the
 * records but not the line numbers, how the mapping window stores it, and how a database created
 * without it is opened. Both engines run these tests, and the ones that depend on a database file
 * branch on TestEngine().
 */
#include "ImportFixture.h"
#include "app/WindowControls.h"
#include "data/Schema.h"
#include "import/frmMapResellerFile.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QLineEdit>

namespace {

// The unchanged fixture line. Repeating it in a file names the same user and the same order again,
// which is how the tests reach the handling of existing rows.
const QString kLineA = ImportFixture::Line(ImportFixture::Values());

QByteArray Checksum(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Order matters when reading the expected lists: records, then new, skipped and updated users,
// then the same three for orders. {3, 1, 0, 2, 1, 2, 0} is three records, one new and two updated
// users, one new and two skipped orders. The asked counts are left out, so a test that needs them
// compares them itself.
QList<int> CountsOf(const ImportCounts& c)
{
    return {c.records, c.newUsers, c.skippedUsers, c.updatedUsers, c.newOrders, c.skippedOrders, c.updatedOrders};
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each of its data rows, so every case starts
    // from a new fixture and no count depends on rows another case imported.
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    void cleanup() { m_fx.reset(); }

    void listsEachProblemAndWritesNothing();
    void countsAreTheImportsCounts_data();
    void countsAreTheImportsCounts();
    void headerLineSkippedByTheMapping();
    void mappingWindowKeepsTheLinesToSkip();
    void oldDatabaseGainsTheColumnOnOpen();

private:
    // The inputs come by value: the flag is set on a copy, and a caller can pass the same inputs
    // to Import afterwards for the real run.
    ImportResult Preview(const QString& path, ImportInputs inputs)
    {
        inputs.preview = true;
        return m_fx->Import(path, inputs);
    }

    std::unique_ptr<ImportFixture> m_fx;
};

void TestPreview::listsEachProblemAndWritesNothing()
{
    QStringList tooMany = ImportFixture::Values();
    while (tooMany.size() < 52)
        tooMany << "x";
    const QString path = m_fx->WriteLines({kLineA,
                                           ImportFixture::Line(kOrderDate, "31/31/2003"),
                                           "",
                                           ImportFixture::Line(kDeviceType, "Symbian"),
                                           ImportFixture::Line(kProductName, "Nope"),
                                           ImportFixture::Line(tooMany)});
    // Passing a log path gives the run somewhere to write, so the later check that the file is
    // absent means something.
    const QString logPath = QDir(m_fx->db.Dir()).filePath("preview.log");
    const bool sqlite = TestEngine() == SqlEngine::Sqlite;
    // Taken after the fixture is set up and before the preview, so a difference can only come from
    // the preview. PostgreSQL has no such file, and there the row counts alone must show that
    // nothing stayed.
    const QByteArray before = sqlite ? Checksum(m_fx->db.FilePath()) : QByteArray();

    const ImportResult result = Preview(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, logPath));
    // The import stops at the unknown product: so does the preview, with the import's message.
    QCOMPARE(result.outcome, ImportOutcome::ProductNotFound);
    const QList<ImportProblem> expected = {
        {2, "Order Date:", "Wrong date format (error 13): 31/31/2003"},
        {4, "Device Type:", "Device type 'Symbian' not found; the default device is used"},
        {5,
         "Product Name:",
         "Product 'Nope' not found. Please create this product in the database, then import it again. Do you wish "
         "to create this new product now?"},
    };
    QCOMPARE(result.preview.problems, expected);
    QCOMPARE(result.preview.products, (QList<PreviewProduct>{{"Zeta Notes", true}, {"Nope", false}}));
    QCOMPARE(result.preview.firstLines.size(), 4);
    QCOMPARE(result.preview.firstLines[0], ImportFixture::Values());
    // Lines 1, 2 and 4 would import: one new user and order, then the same user updated and the order skipped.
    QCOMPARE(CountsOf(result.counts), (QList<int>{3, 1, 0, 2, 1, 2, 0}));

    // Even the question about creating the missing product is only listed as a problem, never
    // shown.
    QVERIFY(m_fx->prompter.shown.isEmpty());
    // The file's bytes are SQLite's own; on either engine no row is left.
    if (sqlite) {
        QCOMPARE(Checksum(m_fx->db.FilePath()), before);
        // SQLite keeps a rollback journal beside the file during a write transaction, so an
        // unchanged checksum alone would not rule out changes still waiting to be committed.
        QVERIFY(!QFile::exists(m_fx->db.FilePath() + "-journal"));
    }
    QVERIFY(!QFile::exists(logPath));
    QVERIFY(!QFile::exists(QDir(m_fx->db.Dir()).filePath("Error.log")));
    QCOMPARE(m_fx->Count("Users"), 0);
    QCOMPARE(m_fx->Count("Orders"), 0);

    // A failure of the whole run is listed too, and also leaves nothing behind.
    m_fx->db.Exec("UPDATE FileFormatMapping SET city=NULL");
    QCOMPARE(Preview(path, m_fx->Inputs()).preview.problems.size(), 1);
    QVERIFY(m_fx->prompter.shown.isEmpty());
}

void TestPreview::countsAreTheImportsCounts_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("action");

    // The user of a repeated line is new at first and existing afterwards, so the preview has to
    // count against rows that only earlier lines of the same file would have added.
    const QStringList repeats = {kLineA, kLineA, ImportFixture::Line(kResellerOrderID, "R-2"), kLineA};
    const QStringList mixed = {kLineA,
                               ImportFixture::Line(kEmail, "bob@example.com"),
                               ImportFixture::Line(kEmail, ""),
                               ImportFixture::Line(kProductName, "Ski Tracker"),
                               ImportFixture::Line(kEmail, "bob@example.com")};
    for (int action = 0; action < 3; ++action) {
        QTest::addRow("repeats, action %d", action) << repeats << action;
        QTest::addRow("mixed, action %d", action) << mixed << action;
    }
}

void TestPreview::countsAreTheImportsCounts()
{
    QFETCH(QStringList, lines);
    QFETCH(int, action);
    // Orders of the file imported before, for another reseller.
    m_fx->Import(m_fx->WriteLines({ImportFixture::Line(kEmail, "old@example.com")}));
    // Drops the messages of the setup import, because the Ask case below counts what is shown.
    m_fx->prompter.shown.clear();

    const QString path = m_fx->WriteLines(lines);
    const ImportInputs inputs = m_fx->Inputs(ExistingAction(action), ExistingAction(action));
    // The preview must come first: the real import changes the database, and both have to start
    // from the same rows.
    const ImportCounts preview = Preview(path, inputs).counts;
    const ImportCounts imported = m_fx->Import(path, inputs).counts;
    // With a fixed action the two runs must agree on every count. With Ask the preview cannot know
    // the answers and counts the questions apart; the one message subtracted below is the closing
    // summary.
    if (action != int(ExistingAction::Ask)) {
        QCOMPARE(CountsOf(preview), CountsOf(imported));
        QCOMPARE(preview.askedUsers + preview.askedOrders, 0);
        return;
    }
    // The import's questions were answered Yes: what the preview would ask, the import updated.
    QCOMPARE(m_fx->prompter.shown.size() - 1, preview.askedUsers + preview.askedOrders);
    QCOMPARE(imported.newUsers, preview.newUsers);
    QCOMPARE(imported.newOrders, preview.newOrders);
    QCOMPARE(imported.updatedUsers, preview.askedUsers);
    QCOMPARE(imported.updatedOrders, preview.askedOrders);
}

void TestPreview::headerLineSkippedByTheMapping()
{
    m_fx->db.Exec("UPDATE FileFormatMapping SET skipLines=1");
    const QString path = m_fx->WriteLines({"Order ID,Device,Type,Order Date,Quantity,Product", kLineA});
    const ImportResult result = m_fx->Import(path);
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(result.counts.records, 1);
    QCOMPARE(m_fx->prompter.Texts().size(), 1);
    QVERIFY(m_fx->prompter.Texts()[0].startsWith("You have completed import orders"));
    QCOMPARE(m_fx->Count("Orders"), 1);
    // Line numbers still count the skipped lines.
    m_fx->db.Exec("DELETE FROM Orders");
    QCOMPARE(
        Preview(m_fx->WriteLines({"header", ImportFixture::Line(kQuantity, "x")}), m_fx->Inputs()).preview.problems,
        (QList<ImportProblem>{{2, "Quantity", kFileFormatMessage}}));
}

void TestPreview::mappingWindowKeepsTheLinesToSkip()
{
    frmMapResellerFile& window = frmMapResellerFile::Instance();
    window.LoadFileFormatMapping(m_fx->reseller);
    auto* box = Control<QLineEdit>(&window, "txtSkipLines");
    QCOMPARE(box->text(), QStringLiteral("0"));
    // Negative, empty and fractional texts are each refused with 13, while a saved mapping returns
    // 0.
    for (const char* refused : {"-1", "", "1.5"}) {
        box->setText(QLatin1String(refused));
        QCOMPARE(window.SaveFileFormatMapping(m_fx->reseller), 13);
    }
    box->setText("2");
    QCOMPARE(window.SaveFileFormatMapping(m_fx->reseller), 0);
    QCOMPARE(m_fx->Value("SELECT skipLines FROM FileFormatMapping").toInt(), 2);
    window.LoadFileFormatMapping(m_fx->reseller);
    QCOMPARE(box->text(), QStringLiteral("2"));
}

void TestPreview::oldDatabaseGainsTheColumnOnOpen()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP("an older program's Velmora.mdb file: a PostgreSQL database starts from schema-pg.sql, which has the "
              "column");
    const QString path = QDir(m_fx->db.Dir()).filePath("old.mdb");
    QString schema = DatabaseSchema();
    schema.replace(",\n    skipLines INTEGER DEFAULT 0", "");
    // The replacement above matches the schema's text exactly. Should that text change, nothing
    // would be cut and the test would pass without an old database, so this stops it first.
    QVERIFY(!schema.contains("skipLines"));
    DbError error;
    QVERIFY2(CreateDatabaseFile(path, schema, &error), qPrintable(error.text));
    {
        // The block ends this connection before the file is opened again. The inserted row does
        // not name skipLines, so the 0 read later has to come from the column's default, and 7 and
        // 16 show that the row survived.
        std::unique_ptr<Database> old = Database::Open(path, &error);
        QVERIFY(old);
        old->Execute("INSERT INTO FileFormatMapping (ResellerID, email) VALUES (7, 16)");
    }
    std::unique_ptr<Database> reopened = Database::Open(path, &error);
    RecordSet rs = reopened->OpenRecordset("SELECT ResellerID, email, skipLines FROM FileFormatMapping");
    QCOMPARE(rs.Fields(0).value.toInt(), 7);
    QCOMPARE(rs.Fields(1).value.toInt(), 16);
    QCOMPARE(rs.Fields(2).value.toInt(), 0);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestPreview)
#include "tst_preview.moc"
