#include "ImportFixture.h"
#include "support/TestMain.h"

// On SQLite a new user's key is read from the connection after its insert: triggers on Users must not make
// a line's order take a key that is not its user's.
class TestImportKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderTakesTheKeyOfItsOwnUser_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("bobStored");
        // The trigger's own insert makes a later key in another table.
        QTest::newRow("trigger inserting elsewhere")
            << "CREATE TRIGGER note AFTER INSERT ON Users BEGIN INSERT INTO Notes (NoteID) VALUES (NEW.UserID + 1000); "
               "END"
            << true;
        // The insert makes no key: the last one made is Anna's.
        QTest::newRow("trigger dropping the row")
            << "CREATE TRIGGER drop_bob BEFORE INSERT ON Users WHEN NEW.Email = 'bob@example.com' BEGIN SELECT "
               "RAISE(IGNORE); END"
            << false;
    }
    void orderTakesTheKeyOfItsOwnUser()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, bobStored);
        ImportFixture fx;
        fx.db.Exec("CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY)");
        fx.db.Exec(trigger);
        QStringList bob = ImportFixture::Values();
        bob[kResellerOrderID] = "R-2";
        bob[kUserName] = "Bob Jones";
        bob[kEmail] = "bob@example.com";
        const QString path = fx.WriteLines({ImportFixture::Line(ImportFixture::Values()), ImportFixture::Line(bob)});
        QCOMPARE(fx.Import(path).outcome, ImportOutcome::Finished);
        const QString ownerOfR2 = "SELECT %1 FROM Users WHERE UserID = (SELECT UserID FROM Orders WHERE "
                                  "ResellerOrderID = 'R-2')";
        QCOMPARE(fx.Value(ownerOfR2.arg("COUNT(*)")).toInt(), bobStored ? 1 : 0);
        if (bobStored)
            QCOMPARE(fx.Value(ownerOfR2.arg("Email")).toString(), QStringLiteral("bob@example.com"));
    }
};

VELMORA_TEST(TestImportKeys)
#include "tst_importkeys.moc"
