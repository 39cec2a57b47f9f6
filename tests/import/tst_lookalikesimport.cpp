// The import's lookups by the columns stored as typed, the reseller's order number and the device type: there ÿ
// and þ are stored as their own codes, which are an apostrophe's and a bar's stored forms elsewhere, and they still
// find their capitals and never an apostrophe or a bar. On both engines.
#include "ImportFixture.h"
#include "support/TestMain.h"

namespace {

const auto kLookAlikes = {std::tuple{"apostrophe and capital y-umlaut", "O'B-1", "OŸB-1", false},
                          {"apostrophe and y-umlaut", "O'B-1", "OÿB-1", false},
                          {"bar and capital thorn", "A|B", "AÞB", false},
                          {"y-umlaut and its capital", "OÿB-1", "oŸb-1", true},
                          {"thorn and its capital", "aþb", "AÞB", true}};

QString LineWith(ImportValue first, const QString& firstText, ImportValue second, const QString& secondText)
{
    QStringList values = ImportFixture::Values();
    values[first] = firstText;
    values[second] = secondText;
    return ImportFixture::Line(values);
}

} // namespace

class TestLookAlikesImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    void cleanup() { m_fx.reset(); }

    void resellerOrderNumbers_data();
    void resellerOrderNumbers();
    void deviceTypes_data();
    void deviceTypes();

private:
    std::unique_ptr<ImportFixture> m_fx;
};

void TestLookAlikesImport::resellerOrderNumbers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    for (const auto& [name, first, second, same] : kLookAlikes)
        QTest::newRow(name) << QString::fromUtf8(first) << QString::fromUtf8(second) << same;
}

// The second line's order number either names the first line's order, which it updates, or an order of its own;
// the numbers are stored as the file has them, the update's too.
void TestLookAlikesImport::resellerOrderNumbers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const QString path = m_fx->WriteLines({LineWith(kResellerOrderID, first, kComments, "first"),
                                           LineWith(kResellerOrderID, second, kComments, "second")});
    const ImportResult result = m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Update));
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(result.counts.newOrders, same ? 1 : 2);
    QCOMPARE(result.counts.updatedOrders, same ? 1 : 0);
    QStringList numbers;
    for (RecordSet rs = gDatabase->OpenRecordset("SELECT ResellerOrderID FROM Orders ORDER BY OrderID"); !rs.Eof();
         rs.MoveNext())
        numbers << rs.Fields(0).value.toString();
    QCOMPARE(numbers, same ? QStringList({second}) : QStringList({first, second}));
}

void TestLookAlikesImport::deviceTypes_data()
{
    resellerOrderNumbers_data();
}

// The device type in the database is the first text; a line naming the second gets it or the default device.
void TestLookAlikesImport::deviceTypes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    m_fx->db.Exec("INSERT INTO DeviceType (DeviceType) VALUES (" + QuoteForDatabase(first) + ")");
    const int device = gDatabase->LastInsertRowId();
    const ImportResult result = m_fx->Import(m_fx->WriteLines({ImportFixture::Line(kDeviceType, second)}));
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(m_fx->Value("SELECT DeviceType FROM Orders").toInt(), same ? device : m_fx->Inputs().defaultDevice);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestLookAlikesImport)
#include "tst_lookalikesimport.moc"
