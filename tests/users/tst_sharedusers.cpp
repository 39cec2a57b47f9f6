/*
 * Checks what becomes of a user's save when another connection writes the same row or adds the
 * same address. SharedDatabase supplies both sides: gDatabase, which the editor and the save
 * functions use, and `other`, which plays the second user with plain SQL. The tests load or open a
 * user, let the other side write, save, and then compare the prompts and the stored row. Where the
 * behaviour rests on row versions or on PostgreSQL's lock, the SQLite run expects a plain save or
 * skips the test.
 */
#include "SharedFixture.h"
#include "UsersFixture.h"

#include "data/DBUtil.h"
#include "support/LockWaits.h"
#include "support/TestMain.h"
#include "users/UserRecord.h"

#include <atomic>
#include <thread>

namespace {

QString Column(const char* column, int userID)
{
    RecordSet row = gDatabase->OpenRecordset(
        QStringLiteral("SELECT %1 FROM Users WHERE UserID = %2").arg(QLatin1String(column)).arg(userID));
    return row.Fields(0).value.toString();
}

} // namespace

class TestSharedUsers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saveOverAnotherUsersWrite_data();
    void saveOverAnotherUsersWrite();
    void editorKeepsWhatWasTypedWhenRefused();
    void twoUsersSavingOneNewAddressAddItOnce();
};

// SQLite keeps no versions of a row: there a save over another user's write goes through, as it always did.
void TestSharedUsers::saveOverAnotherUsersWrite_data()
{
    const bool versioned = TestEngine() == SqlEngine::Postgres;
    QTest::addColumn<QString>("otherUser");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QString() << QString();
    QTest::newRow("changed the city") << "UPDATE Users SET City = 'Bergen' WHERE UserID = %1"
                                      << (versioned ? ChangedByAnotherUser("user") : QString());
    // No value changes here, but PostgreSQL makes a new version of the row for such an UPDATE too,
    // so the save is refused as well.
    QTest::newRow("saved it unchanged") << "UPDATE Users SET City = City WHERE UserID = %1"
                                        << (versioned ? ChangedByAnotherUser("user") : QString());
    // The e-mail run's claim of a row locks it and leaves it as it was.
    if (versioned)
        QTest::newRow("locked it") << "SELECT * FROM Users WHERE UserID = %1 FOR UPDATE" << QString();
    // Expected on both engines: a missing row is noticed without row versions.
    QTest::newRow("deleted it") << "DELETE FROM Users WHERE UserID = %1"
                                << "This user is no longer in the database; the changes were not saved.";
}

void TestSharedUsers::saveOverAnotherUsersWrite()
{
    QFETCH(QString, otherUser);
    QFETCH(QString, message);
    SharedDatabase data;
    int user = data.AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    UserFields fields;
    RowVersion version;
    // The version is taken before the other user's statement runs, so the save below starts from
    // an outdated row whenever that statement changed it.
    QVERIFY(LoadUserFields(user, &fields, &version));
    if (!otherUser.isEmpty())
        data.other->Execute(otherUser.arg(user));
    fields.Phone = QStringLiteral("555");
    // An empty message stands for success: the save returns true, nothing is prompted and the
    // phone is stored. With a message all three turn round, so the last comparison becomes false
    // == false.
    QCOMPARE(SaveUserFields(fields, &user, &version), message.isEmpty());
    QCOMPARE(data.prompter.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(Column("Phone", user) == QLatin1String("555"), message.isEmpty());
}

// A new user saved with Apply and changed again stays this editor's; another user's change in between is kept.
void TestSharedUsers::editorKeepsWhatWasTypedWhenRefused()
{
    if (TestEngine() == SqlEngine::Sqlite)
        QSKIP("SQLite keeps no versions of a row: a save there is not refused");
    SharedDatabase data;
    auto editor = data.Editor(0);
    Type(editor.get(), "txtName", QStringLiteral("Ann"));
    Type(editor.get(), "txtEMail", QStringLiteral("ann@example.com"));
    Click(editor.get(), "btnApply");
    // Apply on a new user leaves the key of the inserted row here.
    const int user = g().gCurrentUserID;
    QVERIFY(user != 0);
    Type(editor.get(), "txtCity", QStringLiteral("Oslo"));
    // This save follows an insert and the next one follows an update. After each, the editor must
    // hold the row's newest version, or its own earlier save would look like another user's
    // change.
    Click(editor.get(), "btnApply");
    Type(editor.get(), "txtCity", QStringLiteral("Bergen"));
    Click(editor.get(), "btnApply");
    QVERIFY(data.prompter.shown.isEmpty());
    QCOMPARE(Column("City", user), QStringLiteral("Bergen"));

    data.other->Execute(QStringLiteral("UPDATE Users SET Phone = '555' WHERE UserID = %1").arg(user));
    Type(editor.get(), "txtCity", QStringLiteral("Tromsø"));
    Click(editor.get(), "btnOK");
    QCOMPARE(data.prompter.Texts(), QStringList{ChangedByAnotherUser("user")});
    QVERIFY(editor->isVisible());
    QCOMPARE(BoxText(editor.get(), "txtCity"), QStringLiteral("Tromsø"));
    // The refused save wrote nothing: the city is the last one applied, and the other user's phone
    // is still there.
    QCOMPARE(Column("City", user), QStringLiteral("Bergen"));
    QCOMPARE(Column("Phone", user), QStringLiteral("555"));
}

// The other user's save holds the lock while this one's starts: this one waits, then finds the address taken,
// also written in other letters.
void TestSharedUsers::twoUsersSavingOneNewAddressAddItOnce()
{
    if (TestEngine() == SqlEngine::Sqlite)
        QSKIP("The lock of new addresses is PostgreSQL's: SQLite writes one transaction at a time");
    SharedDatabase data;
    // The other user's save is played step by step in an open transaction, so its lock is held
    // until the COMMIT below.
    data.other->Execute(QStringLiteral("BEGIN"));
    data.other->Execute(NewUserAddressLockSql());
    QVERIFY(data.other->OpenRecordset(UserIDByEmailSql(QStringLiteral("ann@example.com"))).Eof());
    data.other->Execute(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('Ann', 'ann@example.com')"));

    // The save gets a connection of its own for its thread, which leaves gDatabase free to watch
    // for the lock wait.
    std::unique_ptr<Database> mine = SharedDatabase::Connection();
    UserFields fields;
    fields.Name = QStringLiteral("Ann B.");
    fields.Email = QStringLiteral("ANN@example.com");
    int userID = 0;
    RowVersion version;
    DbError error;
    NewUserWrite outcome = NewUserWrite::Failed;
    // Atomic because this thread polls it while the other one sets it.
    std::atomic<bool> done = false;
    std::thread save([&] {
        outcome = InsertNewUser(*mine, fields, &userID, &version, &error);
        done = true;
    });
    // Without the lock the save would end (and insert) before the other's commit.
    while (!done && !SomeoneWaitsForALock(*gDatabase)) { }
    // Reached when the save is waiting or has already ended; the commit frees the lock and makes
    // Ann's row visible to the save.
    data.other->Execute(QStringLiteral("COMMIT"));
    // The thread writes outcome, userID and error as plain variables, so they may be read only
    // after the join.
    save.join();
    QCOMPARE(error.text, QString());
    QCOMPARE(outcome, NewUserWrite::Duplicate);
    QCOMPARE(userID, 0);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT COUNT(*) FROM Users")).toInt(), 1);

    // The same connection then inserts a free address, so the refused attempt must have left
    // neither a transaction nor the lock in its way.
    fields.Email = QStringLiteral("ann.b@example.com");
    QCOMPARE(InsertNewUser(*mine, fields, &userID, &version, &error), NewUserWrite::Inserted);
    QCOMPARE(Column("Name", userID), QStringLiteral("Ann B."));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestSharedUsers)
#include "tst_sharedusers.moc"
