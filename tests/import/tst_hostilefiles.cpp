// Order files as resellers really send them: look-alike characters, mixed encodings, files that change or are
// no files, signs and logs that point at the program's own files. Through the real engine, on both engines.
#include "ImportFixture.h"
#include "support/TestMain.h"

namespace {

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
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    void cleanup() { m_fx.reset(); }

    void lookAlikeAddressesAreOtherUsers_data();
    void lookAlikeAddressesAreOtherUsers();
    void productNamesFollowTheSameRule_data();
    void productNamesFollowTheSameRule();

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
    row("apostrophe and capital y-umlaut", "o'neil@example.com", "OŸNEIL@example.com", false);
    row("apostrophe and y-umlaut", "o'neil@example.com", "oÿneil@example.com", false);
    row("bar and thorn", "a|b@example.com", "aþb@example.com", false);
    row("bar and capital thorn", "a|b@example.com", "aÞb@example.com", false);
    row("y-umlaut and its capital", "oÿneil@example.com", "OŸNEIL@example.com", true);
    row("thorn and its capital", "aþb@example.com", "AÞB@example.com", true);
    row("zero-width space", "anna@example.com", QStringLiteral("an\u200Bna@example.com"), false);
    row("soft hyphen", "anna@example.com", QStringLiteral("an\u00ADna@example.com"), false);
    row("fullwidth letter", "anna@example.com", QStringLiteral("\uFF41nna@example.com"), false);
    row("ligature", "file@example.com", QStringLiteral("\uFB01le@example.com"), false);
    row("decomposed and composed", QStringLiteral("jose\u0301@example.com"), "JOSÉ@example.com", true);
}

// The database holds the first line's user; a second line with Update either updates that user or makes its own.
void TestHostileFiles::lookAlikeAddressesAreOtherUsers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameUser);
    const QString path = m_fx->WriteLines(
        {LineWith({{kEmail, first}, {kUserName, "Ann O'Neil"}, {kCity, "Cork"}}),
         LineWith({{kEmail, second}, {kUserName, "Other Person"}, {kCity, "Lyon"}, {kResellerOrderID, "R-2"}})});
    const ImportResult result = m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip));
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(result.counts.newUsers, sameUser ? 1 : 2);
    QCOMPARE(result.counts.updatedUsers, sameUser ? 1 : 0);
    QCOMPARE(result.counts.newOrders, 2);
    const QString firstUser = QStringLiteral("SELECT Name FROM Users WHERE UserID = (SELECT min(UserID) FROM Users)");
    QCOMPARE(DecodeFromDatabase(m_fx->Value(firstUser).toString()),
             sameUser ? QStringLiteral("Other Person") : QStringLiteral("Ann O'Neil"));
    QCOMPARE(m_fx->Value("SELECT COUNT(DISTINCT UserID) FROM Orders").toInt(), sameUser ? 1 : 2);
}

void TestHostileFiles::productNamesFollowTheSameRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<bool>("found");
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
    m_fx->prompter.answers.enqueue(Prompter::Answer::No);
    const ImportResult result = m_fx->Import(m_fx->WriteLines({LineWith({{kProductName, inFile}})}));
    QCOMPARE(result.outcome, found ? ImportOutcome::Finished : ImportOutcome::ProductNotFound);
    QCOMPARE(m_fx->Value(QStringLiteral("SELECT COUNT(*) FROM Orders WHERE ProductID = %1").arg(product)).toInt(),
             found ? 1 : 0);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestHostileFiles)
#include "tst_hostilefiles.moc"
