/*
 * Covers text on its way into and out of the database, and the readers that turn a Field into
 * text, a whole number or a yes/no. EncodeForDatabase swaps characters one for one and
 * DecodeFromDatabase swaps them back, while GetDecodedFieldString decodes what it reads from a
 * field. The readers are driven by tables that pair a Field with its expected result, an empty
 * Field standing for no value. Number and date texts depend on the default locale, which is
 * process-wide state.
 */
#include "data/FieldReaders.h"
#include "data/StoredText.h"
#include "support/TestMain.h"

#include <QLocale>

// Lets a Field travel through QVariant, which addColumn<Field> and QFETCH need.
Q_DECLARE_METATYPE(Field)

namespace {

// Sets the default locale for one test and puts the previous one back.
class LocaleScope
{
public:
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // setDefault replaces it.
    explicit LocaleScope(const QLocale& locale)
        : m_previous(QLocale())
    {
        QLocale::setDefault(locale);
    }
    // Runs also when a failing QCOMPARE leaves the test early, so later tests don't inherit the
    // locale.
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

Field Value(const QVariant& value)
{
    return Field{value};
}

} // namespace

class TestStoredText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodingRoundTrips_data();
    void encodingRoundTrips();
    void decodingReaderDecodesTheDefaultToo();
    void storedFormsTypedAsSuchBecomeReplacementCharacters();
    void fieldToText_data();
    void fieldToText();
    void fieldToTextFollowsTheLocale();
    void fieldToWholeNumber_data();
    void fieldToWholeNumber();
    void fieldToYesNo_data();
    void fieldToYesNo();
};

void TestStoredText::encodingRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("apostrophe") << "O'Brien" << QStringLiteral("O\u00FFBrien");
    QTest::newRow("bar") << "a|b" << QStringLiteral("a\u00FEb");
    // A genuine ÿ or þ must not come back as an apostrophe or a bar.
    QTest::newRow("genuine ÿ") << QStringLiteral("Ÿÿ") << QStringLiteral("Ÿ\uE0FF");
    QTest::newRow("genuine þ") << QStringLiteral("Þþ") << QStringLiteral("Þ\uE0FE");
    // Apostrophe becomes U+00FF, bar U+00FE, ÿ U+E0FF and þ U+E0FE: six units in, six out. The
    // capitals Ÿ and Þ in the rows above stay as they are.
    QTest::newRow("all four") << QStringLiteral("'|ÿþ''") << QStringLiteral("\u00FF\u00FE\uE0FF\uE0FE\u00FF\u00FF");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("others unchanged") << QStringLiteral("Müller \"#*%_;-- 日本 🙂")
                                      << QStringLiteral("Müller \"#*%_;-- 日本 🙂");
}

void TestStoredText::encodingRoundTrips()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const QString encoded = EncodeForDatabase(text);
    QCOMPARE(encoded, stored);
    QCOMPARE(encoded.size(), text.size());
    // An apostrophe would end a quoted SQL literal early.
    QVERIFY(!encoded.contains(QLatin1Char('\'')));
    QCOMPARE(DecodeFromDatabase(encoded), text);
    QCOMPARE(GetDecodedFieldString(Field{encoded}, "unused"), text);
}

void TestStoredText::decodingReaderDecodesTheDefaultToo()
{
    // With no value in the field the default is used and decoded as well, so a U+00FF in a default
    // comes out as an apostrophe.
    QCOMPARE(GetDecodedFieldString(Field{}, QStringLiteral("it\u00FFs")), QString("it's"));
}

// Typed as such, the private-use stored forms cannot come back as themselves: never as a ÿ or þ either.
void TestStoredText::storedFormsTypedAsSuchBecomeReplacementCharacters()
{
    const QString typed = QStringLiteral("a\uE0FFb\uE0FE");
    QCOMPARE(DecodeFromDatabase(EncodeForDatabase(typed)), QStringLiteral("a\uFFFDb\uFFFD"));
}

void TestStoredText::fieldToText_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("no value") << Field{} << "default";
    // Only a missing value yields the default; an empty text is returned as it is.
    QTest::newRow("empty text is a value") << Value(QString("")) << "";
    QTest::newRow("text") << Value(QString("x")) << "x";
    QTest::newRow("date") << Value(QDate(2003, 2, 1)) << "2/1/2003";
    QTest::newRow("yes") << Value(true) << "True";
    QTest::newRow("no") << Value(false) << "False";
    QTest::newRow("whole") << Value(qint64(-42)) << "-42";
    QTest::newRow("fraction") << Value(19.5) << "19.5";
    // A general format with six digits would give "1e+06" here.
    QTest::newRow("a million stays plain") << Value(1000000.0) << "1000000";
    // The sum is stored as 0.30000000000000004, so printing all its digits would show the error.
    QTest::newRow("binary fraction rounded") << Value(0.1 + 0.2) << "0.3";
}

void TestStoredText::fieldToText()
{
    QFETCH(Field, field);
    QFETCH(QString, text);
    QCOMPARE(GetFieldString(field, "default"), text);
}

void TestStoredText::fieldToTextFollowsTheLocale()
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // Decimal comma, but no group separator: not "1.234,5".
    QCOMPARE(GetFieldString(Value(1234.5), ""), QString("1234,5"));
    QCOMPARE(GetFieldString(Value(QDate(2003, 2, 1)), ""), QString("01.02.2003"));
}

void TestStoredText::fieldToWholeNumber_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("number");
    QTest::newRow("no value") << Field{} << 7;
    QTest::newRow("whole") << Value(qint64(42)) << 42;
    // Ties go to the even neighbour: 2.5 gives 2 where rounding away from zero would give 3, and
    // 3.5 gives 4.
    QTest::newRow("half rounds to even, down") << Value(2.5) << 2;
    QTest::newRow("half rounds to even, up") << Value(3.5) << 4;
    // Yes is -1, as in Access, not the 1 a C++ conversion of true gives.
    QTest::newRow("yes") << Value(true) << -1;
    QTest::newRow("digits") << Value(QString(" 12 ")) << 12;
    QTest::newRow("no number") << Value(QString("abc")) << 7;
    // Cutting 5000000000 down to 32 bits would give 705032704, a plausible but wrong number, so
    // the default is expected instead.
    QTest::newRow("beyond 32 bits") << Value(qint64(5000000000)) << 7;
    QTest::newRow("fraction beyond 32 bits") << Value(-1e12) << 7;
}

void TestStoredText::fieldToWholeNumber()
{
    QFETCH(Field, field);
    QFETCH(int, number);
    // No row converts to 7 by itself, so a 7 shows that the default was used.
    QCOMPARE(GetFieldLong(field, 7), number);
}

void TestStoredText::fieldToYesNo_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<bool>("yes");
    QTest::newRow("no value") << Field{} << false;
    QTest::newRow("yes") << Value(true) << true;
    QTest::newRow("no") << Value(false) << false;
    QTest::newRow("zero") << Value(qint64(0)) << false;
    // The number that GetFieldLong gives for yes must read as yes again.
    QTest::newRow("minus one") << Value(qint64(-1)) << true;
}

void TestStoredText::fieldToYesNo()
{
    QFETCH(Field, field);
    QFETCH(bool, yes);
    QCOMPARE(GetFieldBool(field), yes);
}

VELMORA_TEST(TestStoredText)
#include "tst_storedtext.moc"
