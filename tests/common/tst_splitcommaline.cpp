/*
 * Pins down how SplitCommaLine cuts a line into a list whose size the caller fixes beforehand.
 * Fields go into the slots from the front, slots past the last field keep their old content, and
 * one field too many throws. The data rows fix the quoting rules, which differ from usual CSV in
 * several cases.
 */
#include "common/SplitCommaLine.h"
#include "support/TestMain.h"

class TestSplitCommaLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splits_data();
    void splits();
    void fillsEverySlotAndFailsOnOneFieldMore();
};

namespace {
// Tells a slot that was never written from one that received an empty field.
const QString kUntouched = QStringLiteral("<untouched>");
}

void TestSplitCommaLine::splits_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("two fields") << "a,b" << QStringList{"a", "b"};
    QTest::newRow("empty fields") << "a,,b," << QStringList{"a", "", "b", ""};
    QTest::newRow("blanks stay") << " a , b" << QStringList{" a ", " b"};
    QTest::newRow("quoted comma") << "\"x, y\",z" << QStringList{"x, y", "z"};
    QTest::newRow("quoted without comma") << "\"ab\",c" << QStringList{"ab", "c"};
    QTest::newRow("empty quotes") << "\"\",x" << QStringList{"", "x"};
    QTest::newRow("trailing quote dropped") << "ab\",c" << QStringList{"ab", "c"};
    QTest::newRow("inner quote stays") << "a\"b,c" << QStringList{"a\"b", "c"};
    QTest::newRow("unclosed quote") << "\"ab,c" << QStringList{"ab", "c"};
    QTest::newRow("doubled quotes stay") << "\"a\"\"b\",c" << QStringList{"a\"\"b", "c"};
    // The closing quote ends "a,b" and the x is consumed as its separator, so the comma after it
    // ends an empty field before "c".
    QTest::newRow("char after closing quote is the separator") << "\"a,b\"x,c" << QStringList{"a,b", "", "c"};
    // The first quote pairs with the one before d, giving "ab,c,"; d is then consumed as the
    // separator, and the lone quote left over yields an empty field.
    QTest::newRow("unclosed quote pairs with a later field") << "\"ab,c,\"d\"" << QStringList{"ab,c,", ""};
    // The emoji takes two QChars, and both must go as one separator, or half of it would begin the
    // next field.
    QTest::newRow("separator outside the basic plane")
        << QString::fromUtf8("\"a,b\"😀c,d") << QStringList{"a,b", "c", "d"};
    QTest::newRow("only commas") << ",," << QStringList{"", "", ""};
    QTest::newRow("only quotes") << "\"\"\"" << QStringList{"\""};
}

void TestSplitCommaLine::splits()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    // Six slots exceed the longest row's four fields, so every row also checks that the rest stay
    // untouched.
    QStringList fields(6, kUntouched);
    SplitCommaLine(line, fields);
    QStringList written = expected;
    while (written.size() < fields.size())
        written << kUntouched;
    QCOMPARE(fields, written);
}

void TestSplitCommaLine::fillsEverySlotAndFailsOnOneFieldMore()
{
    QStringList fields(3, kUntouched);
    SplitCommaLine(QStringLiteral("a,b,c"), fields);
    QCOMPARE(fields, (QStringList{"a", "b", "c"}));

    // Fresh markers prove that the three values seen after the exception were written by the
    // failing call itself.
    fields = QStringList(3, kUntouched);
    QVERIFY_THROWS_EXCEPTION(SubscriptOutOfRange, SplitCommaLine(QStringLiteral("a,b,c,d"), fields));
    QCOMPARE(fields, (QStringList{"a", "b", "c"}));
}

VELMORA_TEST(TestSplitCommaLine)
#include "tst_splitcommaline.moc"
