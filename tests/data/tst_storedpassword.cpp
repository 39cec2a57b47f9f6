/*
 * Protects passwords with ProtectPassword and reads them back with ReadablePassword, including the
 * cases where reading must fail with an error text. The two calls are tied together by the key
 * file, whose path is set outside the test object. QtTest runs init before every test function and
 * every data row, so each starts in an empty folder with no key.
 */
#include "data/StoredPassword.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

class TestStoredPassword : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        SetPasswordKeyFilePath(m_dir->filePath(QStringLiteral("keys/mail-password.key")));
    }
    void cleanupTestCase() { SetPasswordKeyFilePath(QString()); }

    void roundTrips_data();
    void roundTrips();
    void keyFileIsTheOwnersOnly();
    void legacyReadableValueIsUsedAsItIs();
    void undecryptableValuesAreReported_data();
    void undecryptableValuesAreReported();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStoredPassword::roundTrips_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << "s3cret";
    QTest::newRow("non-ASCII and quotes") << QStringLiteral("pässwörd ' | \" 😀");
    // The password equals the marker itself, so it must still be encrypted, not taken for a value
    // already protected.
    QTest::newRow("looks protected") << QString::fromLatin1(kProtectedPasswordPrefix);
}

void TestStoredPassword::roundTrips()
{
    QFETCH(QString, plain);
    QString error;
    const std::optional<QString> stored = ProtectPassword(plain, &error);
    QVERIFY2(stored, qPrintable(error));
    QVERIFY(IsProtectedPassword(*stored));
    // The prefix is cut off first, since the "looks protected" row would otherwise find its
    // password there.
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
    // Qt may report the owner's rights both as Owner and as User bits, so both are masked out; any
    // group, other or execute bit left over fails.
    QCOMPARE(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    QCOMPARE(key.size(), 32);
    // An empty password needs no key and stays empty.
    QCOMPARE(ProtectPassword(QString()).value_or(QStringLiteral("<failed>")), QString());
}

void TestStoredPassword::legacyReadableValueIsUsedAsItIs()
{
    QCOMPARE(ReadablePassword(QStringLiteral("plain old")).value_or(QString()), QStringLiteral("plain old"));
    // init gave this test a fresh folder, so a key file here could only come from the read above.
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
        // Protecting anything after the removal writes a new key, so the file exists but does not
        // match `stored`.
        QVERIFY(ProtectPassword(QStringLiteral("makes a new key")));
    } else
        stored.chop(4);
    QString error;
    QVERIFY(!ReadablePassword(stored, &error));
    QVERIFY2(error.contains(QLatin1String("type the password again")), qPrintable(error));
    // "secret" is the protected password, which must not leak into a message shown to the user.
    QVERIFY(!error.contains(QLatin1String("secret")));
}

VELMORA_TEST(TestStoredPassword)
#include "tst_storedpassword.moc"
