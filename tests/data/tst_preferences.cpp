/*
 * Tests how preferences are kept as rows of fieldName and fieldValue, and how SystemSettings loads
 * and saves its five values through them. Reading a key that has no row stores the default, while
 * setting such a key stores nothing, so several tests read a key before they set it. TempDatabase
 * supplies the database behind gDatabase and must be created before a preference is touched. The
 * last two tests play a second user who stores the same key at the same moment, one test for each
 * engine.
 */
#include "data/Database.h"
#include "data/Preferences.h"
#include "data/StoredText.h"
#include "support/LockWaits.h"
#include "support/OtherUserWritesFirst.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QMap>
#include <atomic>
#include <thread>

namespace {

QMap<QString, QVariant> StoredPreferences()
{
    // The map sorts by key, so comparisons don't depend on the order of the rows. It would also
    // fold two rows with the same key into one, which is why some tests count the rows separately.
    QMap<QString, QVariant> rows;
    for (RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT fieldName, fieldValue FROM Preferences"));
         !rs.Eof();
         rs.MoveNext())
        rows.insert(rs.Fields(0).value.toString(), rs.Fields(1).value);
    return rows;
}

int PreferenceRowCount()
{
    return gDatabase->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Preferences")).Fields(0).value.toInt();
}

// The five settings in their stored order, as text.
QStringList Texts(const SystemSettings& s)
{
    return {QString::number(s.gLastSelectedTab),
            QString::number(s.gNumOfRecordsToWarnAbout),
            QString::number(s.gNumOfEmailsInBulk),
            QString::number(s.gDebugMode),
            s.gDefaultEmailAddress};
}

// In the order that Texts() returns, so the two lists can be compared directly.
const QStringList kDefaults{"1", "5000", "50", "0", ""};

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function. The settings are one global object, and values
    // left by an earlier test would otherwise pass for loaded ones.
    void init() { gSystemSettings() = SystemSettings(); }
    void firstStartStoresEveryDefault();
    void setOfUnreadKeyStoresNothing();
    void apostropheRoundTripsEncoded();
    void valueWithoutContentGivesDefaultWithoutWriting();
    void savedSettingsLoadBack();
    void storedNonNumbersFallBackToDefaults();
    void twoUsersReadingANewKeyAtOnce();
    void keyStoredBetweenLookupAndInsertIsReadBack();
};

void TestPreferences::firstStartStoresEveryDefault()
{
    TempDatabase db;
    gSystemSettings().init();

    QCOMPARE(Texts(gSystemSettings()), kDefaults);

    const QMap<QString, QVariant> expected{
        {QStringLiteral("pref_gLastSelectedTab"), QStringLiteral("1")},
        {QStringLiteral("pref_gNumOfRecordsToWarnAbout"), QStringLiteral("5000")},
        {QStringLiteral("pref_gNumOfEmailsInBulk"), QStringLiteral("50")},
        {QStringLiteral("pref_gDebugMode"), QStringLiteral("0")},
        {QStringLiteral("pref_gDefaultEmailAddress"), QStringLiteral("")},
    };
    QCOMPARE(StoredPreferences(), expected);
}

void TestPreferences::setOfUnreadKeyStoresNothing()
{
    TempDatabase db;
    // Nothing has read this key yet, so there is no row to update and the value 10,15 is dropped.
    // The read further down then stores its own default, 7, as the first row.
    SetPrefValueInDatabase(QStringLiteral("main_gridColumns"), QStringLiteral("10,15"));
    QCOMPARE(PreferenceRowCount(), 0);

    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("main_gridColumns"), QStringLiteral("7")), QStringLiteral("7"));
    QCOMPARE(StoredPreferences().value(QStringLiteral("main_gridColumns")), QVariant(QStringLiteral("7")));
}

void TestPreferences::apostropheRoundTripsEncoded()
{
    TempDatabase db;
    const QString key = QStringLiteral("filter_gUserName");
    // Read for its side effect: it creates the row that the next call updates.
    GetPrefValueFromDatabase(key, QString());
    SetPrefValueInDatabase(key, QStringLiteral("O'Brien*"));

    // The apostrophe is stored as the character U+00FF and turned back on reading, so the raw row
    // and the returned value differ.
    QCOMPARE(StoredPreferences().value(key), QVariant(QStringLiteral("O\u00FFBrien*")));
    QCOMPARE(GetPrefValueFromDatabase(key, QString()), QStringLiteral("O'Brien*"));
    // Keys compare without regard to letter case: no second row appears.
    QCOMPARE(GetPrefValueFromDatabase(key.toUpper(), QString()), QStringLiteral("O'Brien*"));
    QCOMPARE(PreferenceRowCount(), 1);
}

void TestPreferences::valueWithoutContentGivesDefaultWithoutWriting()
{
    TempDatabase db;
    db.Exec(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES ('users_gridColumns', NULL)"));
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("users_gridColumns"), QStringLiteral("9")), QStringLiteral("9"));
    // The row exists but holds Null. The caller got 9, yet the row must still be Null afterwards,
    // unlike a key without a row, whose default is written.
    QVERIFY(StoredPreferences().value(QStringLiteral("users_gridColumns")).isNull());
    // A value the user emptied stays empty rather than coming back as the default.
    SetPrefValueInDatabase(QStringLiteral("users_gridColumns"), QString());
    QCOMPARE(GetPrefValueFromDatabase(QStringLiteral("users_gridColumns"), QStringLiteral("9")), QString());
}

void TestPreferences::savedSettingsLoadBack()
{
    TempDatabase db;
    SystemSettings& s = gSystemSettings();
    s.init();
    s.gLastSelectedTab = 2;
    s.gNumOfRecordsToWarnAbout = 120;
    s.gNumOfEmailsInBulk = 7;
    s.gDebugMode = 1;
    s.gDefaultEmailAddress = QStringLiteral("o'neil@example.com");
    s.SavePreferences();

    // Wipes the values in memory, so that what is compared below can have come from the database
    // alone.
    s = SystemSettings();
    s.LoadPreferences();
    QCOMPARE(Texts(s), (QStringList{"2", "120", "7", "1", "o'neil@example.com"}));
    QCOMPARE(StoredPreferences().value(QStringLiteral("pref_gNumOfRecordsToWarnAbout")), QVariant("120"));
}

void TestPreferences::storedNonNumbersFallBackToDefaults()
{
    TempDatabase db;
    ScriptedPrompter prompts;
    // Four ways to be unusable: a word, a fraction, an empty text, and 70000, which is not
    // accepted for gDebugMode. The fifth setting has no row at all. Loading must give the defaults
    // without showing the user a message.
    db.Exec(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES "
                           "('pref_gLastSelectedTab', 'two'), ('pref_gNumOfRecordsToWarnAbout', '12.5'), "
                           "('pref_gNumOfEmailsInBulk', ''), ('pref_gDebugMode', '70000')"));
    gSystemSettings().LoadPreferences();

    QCOMPARE(Texts(gSystemSettings()), kDefaults);
    QVERIFY(prompts.shown.isEmpty());
}

// Another user stores the key while this one, which found none, stores its default: the other's value stands and
// this user reads it, without a failure.
void TestPreferences::twoUsersReadingANewKeyAtOnce()
{
    if (TestEngine() == SqlEngine::Sqlite)
        QSKIP("SQLite takes one writer at a time: keyStoredBetweenLookupAndInsertIsReadBack is its case");
    TempDatabase db;
    DbError error;
    const std::unique_ptr<Database> other = OpenSecondConnection(&error);
    QVERIFY2(other, qPrintable(error.text));
    // The row stays uncommitted while the reader starts, so the reader's lookup cannot see it, but
    // its insert of the same key runs into it.
    other->Execute(QStringLiteral("BEGIN"));
    other->Execute(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES ('grid_widths', '10')"));
    QString read;
    bool failed = false;
    // Atomic because the loop below polls it while the reader thread sets it. The plain variables
    // read and failed are looked at after join(), which orders the accesses.
    std::atomic<bool> done = false;
    std::thread reader([&] {
        try {
            read = GetPrefValueFromDatabase(QStringLiteral("grid_widths"), QStringLiteral("5"));
        } catch (const DatabaseFailure&) {
            failed = true;
        }
        // Set after a failure as well. Otherwise the loop would spin forever if the reader ended
        // without ever waiting for a lock.
        done = true;
    });
    // The reader's insert waits for the other's transaction before it can tell whether the key is taken.
    while (!done && !SomeoneWaitsForALock(*other)) { }
    // Releases the reader: its insert now finds the key taken, and it must return the stored 10
    // instead of its own default 5.
    other->Execute(QStringLiteral("COMMIT"));
    reader.join();
    QVERIFY(!failed);
    QCOMPARE(read, QStringLiteral("10"));
    QCOMPARE(PreferenceRowCount(), 1);
}

// The same on SQLite, where the other user's insert is committed before this one's statement starts.
void TestPreferences::keyStoredBetweenLookupAndInsertIsReadBack()
{
    if (TestEngine() == SqlEngine::Postgres)
        QSKIP(
            "the other user writes through SQLite's statement hook: twoUsersReadingANewKeyAtOnce is PostgreSQL's case");
    TempDatabase db;
    const QString key = QStringLiteral("pref_gNumOfEmailsInBulk");
    // When a statement starting with this text is about to run, the hook first writes the key with
    // 20 through the database file. The lookup has found no row by then, so the insert of 50 comes
    // too late.
    OtherUserWritesFirst other(
        db.FilePath(),
        "INSERT INTO Preferences",
        QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES (%1, '20')").arg(QuoteForDatabase(key)));

    QCOMPARE(GetPrefValueFromDatabase(key, QStringLiteral("50")), QStringLiteral("20"));
    // Checked because a failed write by the other user would leave the case untested.
    QVERIFY2(other.failure.isEmpty(), qPrintable(other.failure));
    QCOMPARE(StoredPreferences(), (QMap<QString, QVariant>{{key, QStringLiteral("20")}}));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestPreferences)
#include "tst_preferences.moc"
