#include "data/AccessDialect.h"
#include "data/StoredText.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

// The filter's LIKE on every character whose case folding is not its lower case (İ, µ, ſ, the sigmas, the
// Greek letter symbols, Cherokee, ...): whatever the engine, a pattern finds the rows our LIKE matches.
class TestLikeCasePairs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCaseFormFindsWhatOurLikeMatches();
};

void TestLikeCasePairs::everyCaseFormFindsWhatOurLikeMatches()
{
    // The character in each of its case forms, one texts' list per character.
    QList<QStringList> forms;
    for (char32_t u = 0x80; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const QString c{QChar{char16_t(u)}};
        if (c.toLower() != c.toCaseFolded()) {
            QStringList texts{c, c.toLower(), c.toUpper(), c.toCaseFolded()};
            texts.removeDuplicates();
            forms << texts;
        }
    }
    QVERIFY(forms.size() > 20);
    TempDatabase db;
    db.Exec(QStringLiteral("BEGIN"));
    for (const QStringList& texts : forms)
        for (const QString& text : texts)
            db.Exec(QStringLiteral("INSERT INTO Users (Name) VALUES ('%1x')").arg(EncodeForDatabase(text)));
    db.Exec(QStringLiteral("COMMIT"));
    QStringList differences;
    for (const QStringList& texts : forms)
        for (const QString& form : texts) {
            const QString pattern = QLatin1Char('*') + form + QStringLiteral("x");
            QStringList expected;
            for (const QStringList& others : forms)
                for (const QString& text : others)
                    if (AccessLike(pattern, text + QLatin1Char('x')))
                        expected << text;
            QStringList found;
            for (RecordSet rs = gDatabase->OpenRecordset(
                     QStringLiteral("SELECT Name FROM Users WHERE Name LIKE '%1'").arg(EncodeForDatabase(pattern)));
                 !rs.Eof();
                 rs.MoveNext())
                found << DecodeFromDatabase(rs.Fields(0).value.toString()).chopped(1);
            expected.sort();
            found.sort();
            if (found != expected)
                differences << QStringLiteral("%1 (U+%2): found [%3], our LIKE [%4]")
                                   .arg(pattern)
                                   .arg(form.at(0).unicode(), 4, 16, QLatin1Char('0'))
                                   .arg(found.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestLikeCasePairs)
#include "tst_likecasepairs.moc"
