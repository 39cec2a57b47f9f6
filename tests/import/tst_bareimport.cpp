/*
 * Runs one small order file through two programs and compares the rows they leave. The database is
 * copied before either run; the bare program imports into the copy, the real import into the
 * fixture's own database. The copy is then attached to the fixture's connection, so one query form
 * reads both.
 */
#include "ImportFixture.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

// velmora-bare-import is the import's yardstick only while it does the import's work: on the same file and
// database it must leave the same rows.
class TestBareImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leavesTheRowsTheImportLeaves();
};

void TestBareImport::leavesTheRowsTheImportLeaves()
{
    // The fixture's constructor sets the US locale, so it must be built before the UK one is set;
    // read month first, 31/12/2004 would be no date.
    ImportFixture fx(SqlEngine::Sqlite);
    // The bare program reads day/month/year.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    fx.AddUser(QStringLiteral("Old Name"), QStringLiteral("anna@example.com"));
    const auto line = [](std::initializer_list<std::pair<ImportValue, QString>> changes) {
        QStringList values = ImportFixture::Values();
        for (const auto& [value, text] : changes)
            values[value] = text;
        return ImportFixture::Line(values);
    };
    const QString lines[] = {
        line({}),
        line({{kResellerOrderID, "R-2"}, {kUserName, "Zoë O'Brien|ÿ"}, {kDeviceType, "Newton"}}),
        line({{kUserName, "skipped order"}}),
        line({{kResellerOrderID, "R-3"}, {kEmail, ""}, {kComments, "\"Gift, with a card\""}, {kPrice, "($7)"}}),
        line({{kResellerOrderID, "R-4"},
              {kEmail, "new@example.com"},
              {kOrderDate, "31/12/2004"},
              {kProductName, "Ski Tracker"}}),
    };
    // The lines end in CRLF, LF, a lone CR or the end of the file, and a blank line follows the
    // second; still 5 records count.
    const QString file = fx.WriteFile(
        (lines[0] + "\r\n" + lines[1] + "\n\n" + lines[2] + "\r" + lines[3] + "\r\n" + lines[4]).toUtf8());

    QTemporaryDir bare;
    QVERIFY(QFile::copy(fx.db.FilePath(), bare.filePath(QStringLiteral("Velmora.mdb"))));
    QProcess process;
    process.start(QStringLiteral(VELMORA_BARE_IMPORT),
                  {"--dir", bare.path(), "--file", file, "--reseller", QString::number(fx.reseller), "--device", "3"});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QVERIFY(process.readAllStandardOutput().contains("records=5"));

    QCOMPARE(fx.Import(file).outcome, ImportOutcome::Finished);
    fx.db.Exec(QStringLiteral("ATTACH DATABASE %1 AS bare")
                   .arg(QuoteForDatabase(bare.filePath(QStringLiteral("Velmora.mdb")))));
    for (const char* table : {"Users", "Orders"}) {
        const QString select = QStringLiteral("SELECT * FROM %1%2 ORDER BY 1");
        const QStringList imported = fx.Rows(select.arg(QString(), QLatin1String(table)));
        QCOMPARE(fx.Rows(select.arg(QStringLiteral("bare."), QLatin1String(table))), imported);
        QCOMPARE(imported.size(), QLatin1String(table) == QLatin1String("Users") ? 3 : 4);
    }
}

VELMORA_TEST(TestBareImport)
#include "tst_bareimport.moc"
