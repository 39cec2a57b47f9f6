/*
 * Checks that ParseDateText reads dates in the forms of the default locale and that
 * FormatShortDate writes a date it can read back. A data slot supplies locale, text and expected
 * date, and the test slot makes that locale the default just for the parse. The last test sets no
 * locale itself and expects month/day/year.
 */
#include "data/DateText.h"
#include "support/TestMain.h"

#include <QLocale>

class TestDateText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheUsersDateForms_data();
    void readsTheUsersDateForms();
    void shortFormKeepsTheCentury();
};

void TestDateText::readsTheUsersDateForms_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: no date
    const QDate feb1(2003, 2, 1);
    QTest::newRow("short form") << "en_US"
                                << "2/1/2003" << feb1;
    QTest::newRow("leading zeros") << "en_US"
                                   << "02/01/2003" << feb1;
    QTest::newRow("two-digit year") << "en_US"
                                    << "2/1/03" << feb1;
    // Two-digit years turn over between 29 and 30: 29 reads as 2029, 30 as 1930.
    QTest::newRow("two-digit year, last of this century") << "en_US"
                                                          << "2/1/29" << QDate(2029, 2, 1);
    QTest::newRow("two-digit year, first of the last") << "en_US"
                                                       << "2/1/30" << QDate(1930, 2, 1);
    QTest::newRow("ISO") << "en_US"
                         << "2003-02-01" << feb1;
    // The leading blank and the time are dropped, so even a late evening hour leaves the day
    // unchanged.
    QTest::newRow("with a time") << "en_US"
                                 << " 2/1/2003 10:30:00 PM" << feb1;
    QTest::newRow("day-month order") << "de_DE"
                                     << "1.2.2003" << feb1;
    QTest::newRow("month name in the short form") << "C"
                                                  << "1 Feb 2003" << feb1;
    QTest::newRow("no such day") << "en_US"
                                 << "2/30/2003" << QDate();
    // 13 can't be a month in en_US, and the text must be refused, not reread as 13 January.
    QTest::newRow("other order") << "en_US"
                                 << "13/1/2003" << QDate();
    QTest::newRow("empty") << "en_US"
                           << "  " << QDate();
    QTest::newRow("words") << "en_US"
                           << "tomorrow" << QDate();
    QTest::newRow("negative year") << "en_US"
                                   << "2/1/-2003" << QDate();
    QTest::newRow("negative ISO year") << "en_US"
                                       << "-0003-02-01" << QDate();
    // Years from 100 to 9999 are accepted; these rows test both sides of each limit.
    QTest::newRow("year 99") << "en_US"
                             << "0099-02-01" << QDate();
    QTest::newRow("year 100") << "en_US"
                              << "0100-02-01" << QDate(100, 2, 1);
    QTest::newRow("year 9999") << "en_US"
                               << "12/31/9999" << QDate(9999, 12, 31);
    QTest::newRow("year 10000") << "en_US"
                                << "10000-01-01" << QDate();
}

void TestDateText::readsTheUsersDateForms()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    QDate parsed;
    const bool ok = ParseDateText(text, &parsed);
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // row's locale to later tests.
    QLocale::setDefault(previous);
    QCOMPARE(ok, date.isValid());
    if (ok)
        QCOMPARE(parsed, date);
}

void TestDateText::shortFormKeepsTheCentury()
{
    QCOMPARE(FormatShortDate(QDate(1999, 12, 31)), QString("12/31/1999"));
    QDate back;
    // With a two-digit year, 1910 would come back as 2010.
    QVERIFY(ParseDateText(FormatShortDate(QDate(1910, 5, 6)), &back));
    QCOMPARE(back, QDate(1910, 5, 6));
}

VELMORA_TEST(TestDateText)
#include "tst_datetext.moc"
