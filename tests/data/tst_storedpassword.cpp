/*
 * Checks how passwords are stored under a key file. ProtectPassword turns a text into a stored
 * value, making the key first when there is none, and ReadablePassword turns that value back. Both
 * use the path given to SetPasswordKeyFilePath, which the whole process shares, so init() points
 * it into a fresh directory before a test function or data row runs. The tests then alter the key
 * file or the stored value and look at the result, the error text and PasswordKeyIsDamaged().
 */
#include "data/StoredPassword.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

class TestStoredPassword : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        // The keys directory does not exist yet: ProtectPassword has to make it together with the
        // key file.
        SetPasswordKeyFilePath(m_dir->filePath(QStringLiteral("keys/mail-password.key")));
    }
    void cleanupTestCase() { SetPasswordKeyFilePath(QString()); }

    void roundTrips_data();
    void roundTrips();
    void keyFileIsTheOwnersOnly();
    void legacyReadableValueIsUsedAsItIs();
    void undecryptableValuesAreReported_data();
    void undecryptableValuesAreReported();
    void eachComputerKeepsACopyOfItsOwn();
    void aKeyFileOthersCouldReadIsRefused_data();
    void aKeyFileOthersCouldReadIsRefused();
    void aDamagedKeyCanBeReplaced_data();
    void aDamagedKeyCanBeReplaced();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStoredPassword::roundTrips_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << "s3cret";
    QTest::newRow("non-ASCII and quotes") << QStringLiteral("pässwörd ' | \" 😀");
    // The plain text is the marker itself. It must be protected like any other text and come back
    // whole, not be taken for a value that is protected already.
    QTest::newRow("looks protected") << QString::fromLatin1(kProtectedPasswordPrefix);
}

void TestStoredPassword::roundTrips()
{
    QFETCH(QString, plain);
    QString error;
    const std::optional<QString> stored = ProtectPassword(plain, &error);
    QVERIFY2(stored, qPrintable(error));
    QVERIFY(IsProtectedPassword(*stored));
    // The marker is cut off first, since the "looks protected" row would otherwise find its plain
    // text there.
    QVERIFY(!stored->mid(qsizetype(strlen(kProtectedPasswordPrefix))).contains(plain));
    // A fresh nonce each time: the same password never stores the same way twice.
    QCOMPARE_NE(*ProtectPassword(plain), *stored);
    QCOMPARE(ReadablePassword(*stored, &error).value_or(QStringLiteral("<failed>")), plain);
}

void TestStoredPassword::keyFileIsTheOwnersOnly()
{
    QVERIFY(ProtectPassword(QStringLiteral("x")));
    QFile key(PasswordKeyFilePath());
    QVERIFY(key.exists());
    // Qt reports the owner's rights a second time as the User flags when the owner is the one
    // asking, so both pairs are masked out. A bit left over, for the group, for others or for
    // execution, fails the comparison.
    QCOMPARE(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    QCOMPARE(key.size(), 32);
    // An empty password needs no key and stays empty.
    QCOMPARE(ProtectPassword(QString()).value_or(QStringLiteral("<failed>")), QString());
}

void TestStoredPassword::legacyReadableValueIsUsedAsItIs()
{
    QCOMPARE(ReadablePassword(QStringLiteral("plain old")).value_or(QString()), QStringLiteral("plain old"));
    // Reading a value without the marker must not make a key as a side effect.
    QVERIFY(!QFile::exists(PasswordKeyFilePath()));
}

void TestStoredPassword::undecryptableValuesAreReported_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("key file missing") << "missing";
    QTest::newRow("another installation's key") << "other";
    QTest::newRow("damaged value") << "damaged";
}

void TestStoredPassword::undecryptableValuesAreReported()
{
    QFETCH(QString, why);
    QString stored = *ProtectPassword(QStringLiteral("secret"));
    if (why == QLatin1String("missing"))
        QVERIFY(QFile::remove(PasswordKeyFilePath()));
    else if (why == QLatin1String("other")) {
        QVERIFY(QFile::remove(PasswordKeyFilePath()));
        // Protecting any text makes a new key at the same path, so the file is there and whole but
        // does not fit the stored value.
        QVERIFY(ProtectPassword(QStringLiteral("makes a new key")));
    } else
        stored.chop(4);
    QString error;
    QVERIFY(!ReadablePassword(stored, &error));
    QVERIFY2(error.contains(QLatin1String("type the password again")), qPrintable(error));
    // The message may ask for the password but must not show it.
    QVERIFY(!error.contains(QLatin1String("secret")));
}

// Anna's and Bob's computers each have a key; the stored value is the team's, in the shared database.
void TestStoredPassword::eachComputerKeepsACopyOfItsOwn()
{
    const QString anna = m_dir->filePath(QStringLiteral("anna.key")), bob = m_dir->filePath(QStringLiteral("bob.key"));
    // Acts as the computer that owns the key. The path stays switched after the call. The optional
    // is computed before the argument of value_or, so error is already filled in when it is
    // appended.
    const auto readAs = [](const QString& key, const QString& stored) {
        SetPasswordKeyFilePath(key);
        QString error;
        return ReadablePassword(stored, &error).value_or(QStringLiteral("<failed> ") + error);
    };
    const auto typeAs = [](const QString& key, const QString& plain, const QString& previous) {
        SetPasswordKeyFilePath(key);
        return ProtectPassword(plain, nullptr, previous).value_or(QString());
    };
    // Bob's key has to exist before he reads Anna's copies; otherwise the failures below would
    // come from a missing key file.
    typeAs(bob, QStringLiteral("makes Bob's key"), QString());
    // An earlier version's single copy, Anna's.
    SetPasswordKeyFilePath(anna);
    const QString annas = *ProtectPassword(QStringLiteral("team"));
    // section() from index 2 drops the text up to the second colon: "a:b:c:d" would leave "c:d".
    // With the marker put back, the copy no longer says whose key it belongs to.
    const QString earlier
        = QLatin1String(kProtectedPasswordPrefix) + annas.section(QLatin1Char(':'), 2); // her copy, unnamed
    QVERIFY(readAs(bob, earlier).startsWith(QStringLiteral("<failed>")));
    QVERIFY2(readAs(bob, annas).contains(QStringLiteral("typed on other computers only")),
             qPrintable(readAs(bob, annas)));

    // Passing the earlier value as previous keeps the copy that Bob cannot open beside his new
    // one. Without it Anna would lose her password.
    const QString both = typeAs(bob, QStringLiteral("team"), earlier);
    QCOMPARE(readAs(anna, both), QStringLiteral("team"));
    QCOMPARE(readAs(bob, both), QStringLiteral("team"));
    // Anna types it again: her copy is replaced, the unnamed one she opened goes, Bob's stays.
    const QString retyped = typeAs(anna, QStringLiteral("new"), both);
    QCOMPARE(readAs(anna, retyped), QStringLiteral("new"));
    QCOMPARE(readAs(bob, retyped), QStringLiteral("team"));
    // A comma separates the copies, so one comma means two: Anna's new one and Bob's.
    QCOMPARE(retyped.count(QLatin1Char(',')), 1);
    QVERIFY(!retyped.contains(earlier.mid(qsizetype(strlen(kProtectedPasswordPrefix)))));
}

void TestStoredPassword::aKeyFileOthersCouldReadIsRefused_data()
{
    QTest::addColumn<int>("mode"); // 0: a symbolic link to a key readable by its owner only
    QTest::addColumn<QString>("reason");
    QTest::newRow("group readable") << 0640 << "mode 0640";
    QTest::newRow("world readable") << 0644 << "mode 0644";
    QTest::newRow("world writable") << 0606 << "mode 0606";
    QTest::newRow("symbolic link") << 0 << "symbolic link";
}

void TestStoredPassword::aKeyFileOthersCouldReadIsRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, reason);
    const QString stored = *ProtectPassword(QStringLiteral("secret"));
    const QString path = PasswordKeyFilePath();
    if (mode == 0) {
        // The key moves away unchanged and keeps its owner-only rights, so the link itself is the
        // one reason left to refuse it.
        QVERIFY(QFile::rename(path, m_dir->filePath(QStringLiteral("elsewhere.key"))));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("elsewhere.key")), path));
    } else {
        QVERIFY(chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    }
    // Empty for a regular file. In the link row it shows that the refused calls neither replaced
    // nor redirected the link.
    const QByteArray before = QFile(path).symLinkTarget().toUtf8();
    QString error;
    QVERIFY(!ReadablePassword(stored, &error));
    QVERIFY2(error.contains(reason) && error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY(!ProtectPassword(QStringLiteral("other"), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(QFile(path).symLinkTarget().toUtf8(), before);
    // A refused key is still whole, so it does not count as damaged, the state that
    // ReplaceDamagedPasswordKey is for.
    QVERIFY(!PasswordKeyIsDamaged());
}

void TestStoredPassword::aDamagedKeyCanBeReplaced_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    // A whole key has 32 bytes, so 31 is the nearest size below it.
    QTest::newRow("a byte short") << 31;
}

void TestStoredPassword::aDamagedKeyCanBeReplaced()
{
    QFETCH(int, size);
    QVERIFY(ProtectPassword(QStringLiteral("x")));
    QString error;
    // A whole key must not be replaced, because the values stored under it could no longer be
    // read.
    QVERIFY(!ReplaceDamagedPasswordKey(&error));
    QVERIFY(QFile::resize(PasswordKeyFilePath(), size));
    QVERIFY(PasswordKeyIsDamaged());
    // Protecting does not quietly make a new key over a damaged one; the replacement has to be
    // asked for.
    QVERIFY(!ProtectPassword(QStringLiteral("typed again"), &error));
    QVERIFY2(error.contains(QStringLiteral("is damaged")), qPrintable(error));
    QVERIFY2(ReplaceDamagedPasswordKey(&error), qPrintable(error));
    QVERIFY(!PasswordKeyIsDamaged());
    const std::optional<QString> stored = ProtectPassword(QStringLiteral("typed again"), &error);
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(ReadablePassword(*stored).value_or(QString()), QStringLiteral("typed again"));
    QCOMPARE(QFile(PasswordKeyFilePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

VELMORA_TEST(TestStoredPassword)
#include "tst_storedpassword.moc"
