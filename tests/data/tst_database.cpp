#include "data/AccessDialect.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void translatesAccessDialect_data();
    void translatesAccessDialect();
};

void TestDatabase::translatesAccessDialect_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("sqlite");
    QTest::newRow("date") << "a >= #01-02-2003#" << "a >= '2003-02-01'";
    QTest::newRow("yes/no") << "emailSent = No AND x = Yes" << "emailSent = 0 AND x = 1";
    QTest::newRow("quoted left alone") << "n = 'No #01-02-2003# it''s'" << "n = 'No #01-02-2003# it''s'";
    QTest::newRow("qualified name") << "orders.No = true" << "orders.No = 1";
    QTest::newRow("words inside names") << "Notes = Yesterday" << "Notes = Yesterday";
}

void TestDatabase::translatesAccessDialect()
{
    QFETCH(QString, access);
    QFETCH(QString, sqlite);
    QCOMPARE(TranslateAccessSql(access), sqlite);
}

VELMORA_TEST(TestDatabase)
#include "tst_database.moc"
