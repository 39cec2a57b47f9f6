/*
 * Tests the database layer on real databases: translation of Access SQL, reading and writing
 * through Database and RecordSet, text comparison, and the upgrades made on opening. A test on
 * program data makes a TempDatabase, fills it through InsertFixture or Exec, queries gDatabase and
 * compares the rows as one text from Rows; tests about files work in a QTemporaryDir and open it
 * themselves. OnPostgres picks the expected values and skips what concerns one engine. gDatabase
 * is shared, so a test that closes the program's database must reopen it before the next query.
 * CompareNoCaseUtf8 is checked against the comparison of decoded texts throughout, because
 * SQLite's indexes depend on its order.
 */
#include "data/AccessDialect.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/PgDriver.h"
#include "data/Schema.h"
#include "data/StoredText.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Also asked in the _data functions, where it decides which rows exist and what they expect.
bool OnPostgres()
{
    return TestEngine() == SqlEngine::Postgres;
}

// The rows of a query, fields read by name through GetFieldString: "a,b;c,d", a Null field as <null>.
QString Rows(Database& db, const QString& sql, const QStringList& fields)
{
    QStringList rows;
    for (RecordSet rs = db.OpenRecordset(sql); !rs.Eof(); rs.MoveNext()) {
        QStringList values;
        // Reading by name puts the name lookup to the test along with the value. Null shows as
        // <null>, so it differs from an empty text; a query without rows gives an empty string.
        for (const QString& name : fields)
            values << GetFieldString(rs.Fields(name), QStringLiteral("<null>"));
        rows << values.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char(';'));
}

// A comparison promises only the sign of its result, so values such as -7 and -1 have to count as
// equal: for -7 this gives 0 - 1 = -1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The collation's order of two UTF-8 texts, both ways round, against the comparison of the decoded texts.
void CheckUtf8AgreesWithFullComparison(const QByteArray& a, const QByteArray& b)
{
    // The comparison of the decoded texts is the reference; the one on bytes has to agree with it
    // for malformed bytes too.
    const int full = Sign(CompareNoCase(TextFromUtf8(a.constData(), a.size()), TextFromUtf8(b.constData(), b.size())));
    QCOMPARE(Sign(CompareNoCaseUtf8(a.constData(), int(a.size()), b.constData(), int(b.size()))), full);
    // Swapping the texts must turn the sign round, or a sort and a search in an index could
    // disagree about a place. A failed check here returns from this helper only, which is why
    // callers in loops ask QTest::currentTestFailed.
    QCOMPARE(Sign(CompareNoCaseUtf8(b.constData(), int(b.size()), a.constData(), int(a.size()))), -full);
}

// Asks gDatabase, so the program's database has to be open; the table name goes into the statement
// as it is.
int CountOf(const QString& table)
{
    return static_cast<int>(gDatabase->OpenRecordset(QStringLiteral("SELECT Count(*) AS n FROM ") + table)
                                .Fields(QStringLiteral("n"))
                                .value.toLongLong());
}

// Users 1-5, products and resellers 1-2 and orders 1-3 (keys given by the engine, in order) with mixed letter case,
// non-ASCII names, dates, yes/no and LIKE's own wildcard characters.
void InsertFixture(const TempDatabase& db)
{
    // The cities come in pairs: '100% Town' with '100x Town', and 'a_b' with 'axb'. A LIKE that
    // took % or _ as a wildcard would find both of a pair where the tests expect one.
    const char* users[] = {
        "('Müller', 'hans@example.com', '100% Town', #01-02-2003#, 1)",
        "('adam', 'ADAM@Example.com', '100x Town', #15-03-2004#, 2)",
        "('Zoe', 'zoe@example.com', 'a_b', Null, 1)",
        "('Évb', 'evb@example.com', 'axb', Null, 1)",
        "('éva', 'eva@example.com', 'Paris', Null, 1)",
    };
    // One statement for each row, in the order of the list: the keys the tests name, such as
    // UserID 2 for adam, come from this order.
    for (const char* values : users)
        db.Exec(QStringLiteral("INSERT INTO Users (Name, Email, City, UserRegistrationDate, UserStatus) "
                               "VALUES ")
                + QString::fromUtf8(values));
    // A million is here because a number printed with six significant digits would turn into
    // 1e+06.
    db.Exec("INSERT INTO Products (ProductName, Price) VALUES ('Tool A', 1000000)");
    db.Exec("INSERT INTO Products (ProductName, Price) VALUES ('Tool B', 9.95)");
    db.Exec("INSERT INTO Resellers (name) VALUES ('Acme')");
    db.Exec("INSERT INTO Resellers (name) VALUES ('Handango')");
    // Orders 1 and 3 belong to user 1, order 2 to user 2; orders 2 and 3 share product 2; only
    // order 2 has been sent. The counts, joins and deletions expected below rest on these
    // relations.
    const char* orders[] = {
        "(1, 1, 'R-1', 1, 19.5, #01-02-2003#, No)",
        "(2, 2, 'R-2', 2, 9.95, #10-02-2003#, Yes)",
        "(1, 1, 'R-3', 2, 9.95, #20-02-2003#, No)",
    };
    for (const char* values : orders)
        db.Exec(QStringLiteral("INSERT INTO Orders (UserID, ResellerID, ResellerOrderID, ProductID, Price, "
                               "OrderDate, EmailSent) VALUES ")
                + QString::fromUtf8(values));
}

// The bytes of a database of another program, in WAL mode, whose header a journal pragma would rewrite.
QByteArray ForeignDatabase()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("other.db"));
    sqlite3* db = nullptr;
    // Opened through the library itself, so none of the settings made by Database touch the file.
    sqlite3_open(path.constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE Notes (text TEXT); INSERT INTO Notes VALUES ('x');",
                 nullptr,
                 nullptr,
                 nullptr);
    // Closing the last connection in WAL mode moves the log into the main file. It has to happen
    // before the bytes are read, or the table might be missing from them.
    sqlite3_close(db);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// A test must be declared among the private slots to run. A slot whose name ends in _data supplies
// the rows for the slot of the same name without that ending.
class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void translatesAccessDialect_data();
    void translatesAccessDialect();
    void runsTheProgramsSqlForms_data();
    void runsTheProgramsSqlForms();
    void insertsUpdatesAndDeletes();
    void refusesASecondStatement_data();
    void refusesASecondStatement();
    void keepsANulInsideAText();
    void recordSetSurvivesRepeatedMovesAndCloses();
    void textsReadIntoReusedRoomMatchTheFieldReaders();
    void failingQueryTakesTheFailureCourse();
    void openingWithoutADatabaseFailsOnceAndCreatesNothing_data();
    void openingWithoutADatabaseFailsOnceAndCreatesNothing();
    void secondConnectionSharesDataAndComparisons();
    void fileAloneHoldsEveryCommittedChange();
    void hostileTextsStoreAndCompare_data();
    void hostileTextsStoreAndCompare();
    void likeMatches_data();
    void likeMatches();
    void thornAndYUmlautMatchTheirCapitals();
    void noCaseOnUtf8AgreesWithTheFullComparison_data();
    void noCaseOnUtf8AgreesWithTheFullComparison();
    void noCaseOnUtf8AgreesOnEveryPairOfLatin1Characters();
    void noCaseOnUtf8AgreesAfterASharedStart();
    void indexesOfAnEarlierCollationAreRebuilt();
    void typedLookupsGetTheirIndexesOnce();
    void textKeyIndexesServeTheLookupsOnPostgres();
    void mailAccountsOfAnEarlierDatabaseGainTheLaterColumns();
    void refusesAFolderWithoutRoomForTheJournal();
    void opensInAFolderWithANonAsciiName();
};

// Each row holds an Access statement and what it becomes on SQLite and on PostgreSQL. The
// statements are compared as texts and not run, so columns such as a and x need no table.
void TestDatabase::translatesAccessDialect_data()
{
    // What our LIKE reads a column's characters as, given to the column on PostgreSQL (likeMatches shows it): the
    // stored forms exchanged (in a column stored as typed, the private-use forms as the letters), the composed
    // form, and the letters some characters fold to.
    const auto read = [](const QString& forms) {
        // This text continues "translate(normalize(translate(column, ", which the expected
        // statements write themselves. It closes the inner exchange, asks for the composed form
        // and gives the outer translate its two lists. The lists pair by position, 24 characters
        // each: capital and final sigma, the first two, both become the small sigma. PostgreSQL
        // deletes a character that has no partner in the second list, so their lengths must stay
        // equal.
        return forms
            + QStringLiteral("), NFC), "
                             "'\u03A3\u03C2\u00B5\u0130\u017F\u0345\u03D0\u03D1\u03D5\u03D6\u03F0\u03F1\u03F5\u1C80"
                             "\u1C81\u1C82\u1C83\u1C84\u1C85\u1C86\u1C87\u1C88\u1E9B\u1FBE', "
                             "'\u03C3\u03C3\u03BC\uE130s\u03B9\u03B2\u03B8\u03C6\u03C0\u03BA\u03C1\u03B5\u0432\u0434"
                             "\u043E\u0441\u0442\u0442\u044A\u0463\uA64B\u1E61\u03B9'");
    };
    // The first form exchanges both ways, for columns whose texts are encoded: a stored ÿ becomes
    // U+E0FF and a stored U+E0FF becomes ÿ. The second goes one way only, since in a column stored
    // as typed ÿ already means itself.
    const QString letters = read(QStringLiteral("'\u00FF\uE0FF\u00FE\uE0FE', '\uE0FF\u00FF\uE0FE\u00FE'"));
    const QString typedLetters = read(QStringLiteral("'\uE0FF\uE0FE', '\u00FF\u00FE'"));
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");
    // The NUL is joined on as a QChar, since a C string literal would be cut off at it.
    const QString nul = QStringLiteral("n = 'a") + QChar(0) + QStringLiteral("b''c'");
    // Access dates are read day first here: #01-02-2003# is the first of February. For SQLite it
    // becomes a text with the year first, whose alphabetical order is the order of the dates.
    QTest::newRow("date") << "a >= #01-02-2003#"
                          << "a >= '2003-02-01'"
                          << "a >= DATE '2003-02-01'";
    // Day and month are filled up to two digits, without which the text would not equal a stored
    // 2003-02-01.
    QTest::newRow("date, one-digit day and month") << "a = #1-2-2003#"
                                                   << "a = '2003-02-01'"
                                                   << "a = DATE '2003-02-01'";
    // With the year first it is not the shape the translation knows, so it passes unchanged
    // instead of being guessed at.
    QTest::newRow("no date shape") << "a = #2003-02-01#"
                                   << "a = #2003-02-01#"
                                   << "a = #2003-02-01#";
    // SQLite stores yes/no as 1 and 0, while PostgreSQL has a boolean type and no operator that
    // compares it with a number.
    QTest::newRow("yes/no") << "emailSent = No AND x = Yes"
                            << "emailSent = 0 AND x = 1"
                            << "emailSent = FALSE AND x = TRUE";
    QTest::newRow("true/false any case") << "a = TRUE AND b = false"
                                         << "a = 1 AND b = 0"
                                         << "a = TRUE AND b = FALSE";
    QTest::newRow("quoted left alone") << "n = 'No #01-02-2003# it''s'"
                                       << "n = 'No #01-02-2003# it''s'"
                                       << "n = 'No #01-02-2003# it''s'";
    // In double quotes or brackets a word is a name, so Yes and No must not become values there.
    QTest::newRow("double quotes and brackets") << "\"No\" = [Yes]"
                                                << "\"No\" = [Yes]"
                                                << "\"No\" = [Yes]";
    // Both cases in one statement: No behind a dot is a column and stays, while true behind the
    // equals sign is a value and is translated.
    QTest::newRow("qualified name") << "orders.No = true"
                                    << "orders.No = 1"
                                    << "orders.No = TRUE";
    // Only whole words count. Yesterday begins with Yes, and No_Reply shows that an underscore
    // continues a word.
    QTest::newRow("words inside names") << "Notes = Yesterday AND No_Reply = Special1"
                                        << "Notes = Yesterday AND No_Reply = Special1"
                                        << "Notes = Yesterday AND No_Reply = Special1";
    // The text is written as hex bytes for SQLite: 61 is a, then 00, 62 is b, 27 the apostrophe,
    // 63 is c. The apostrophe appears once although the statement doubles it. For PostgreSQL the
    // result is a statement that raises the error when run, and its beginning, DO, tells the test
    // below that this translation counts as failed.
    QTest::newRow("NUL in a text") << nul << "n = CAST(X'6100622763' AS TEXT)"
                                   << "DO $velmora$BEGIN RAISE EXCEPTION 'A text holding a NUL character cannot be "
                                      "sent to PostgreSQL'; END$velmora$";
    // SQLite keeps the pattern, as the program's own like() reads it. For PostgreSQL * becomes %,
    // ? becomes _, and the literal _, % and backslash each get a backslash in front. Inside E'...'
    // every backslash is doubled once more, so the literal percent sign arrives as two backslashes
    // and a %, and the literal backslash as four.
    QTest::newRow("like: wildcards, escapes, a qualified name")
        << "users.name LIKE '*M?ller_100%\\*' AND x = 1"
        << "users.name LIKE '*M?ller_100%\\*' AND x = 1"
        << QStringLiteral("translate(normalize(translate(users.name, %1) ILIKE E'%M_ller\\\\_100\\\\%\\\\\\\\%' "
                          "COLLATE \"und-x-icu\" AND x = 1")
               .arg(letters);
    // On SQLite the column is wrapped instead, so that ÿ and þ stored as typed reach like() in the
    // forms it exchanges back to letters. The doubled apostrophe stays doubled, and so does the
    // lower-case spelling of "not like".
    QTest::newRow("not like, any case, doubled apostrophe, a column stored as typed")
        << "(orders.resellerOrderID not like 'O''B*')"
        << QStringLiteral("(replace(replace(orders.resellerOrderID, '\u00FF', '\uE0FF'), '\u00FE', '\uE0FE') not "
                          "like 'O''B*')")
        << QStringLiteral("(translate(normalize(translate(orders.resellerOrderID, %1) not ILIKE 'O''B%' "
                          "COLLATE \"und-x-icu\")")
               .arg(typedLetters);
    // The pattern of such a column takes the letters' stored forms on SQLite, whose like() exchanges them back.
    QTest::newRow("like on typed names, qualified where the bare name is an encoded column's")
        << QStringLiteral("RegCode LIKE '\u00FF|' AND resellers.name LIKE '\u00FE' AND name LIKE '\u00FF'")
        << QStringLiteral("replace(replace(RegCode, '\u00FF', '\uE0FF'), '\u00FE', '\uE0FE') LIKE '\uE0FF|' AND "
                          "replace(replace(resellers.name, '\u00FF', '\uE0FF'), '\u00FE', '\uE0FE') LIKE '\uE0FE' "
                          "AND name LIKE '\u00FF'")
        << QStringLiteral("translate(normalize(translate(RegCode, %1) ILIKE '\u00FF|' COLLATE \"und-x-icu\" AND "
                          "translate(normalize(translate(resellers.name, %1) ILIKE '\u00FE' COLLATE \"und-x-icu\" "
                          "AND translate(normalize(translate(name, %2) ILIKE '\uE0FF' COLLATE \"und-x-icu\"")
               .arg(typedLetters, letters);
    // The star is kept as a byte of the hex text, so like() on SQLite still sees a wildcard. On
    // PostgreSQL ILIKE NULL gives null, and a WHERE takes no row on null.
    QTest::newRow("like: a NUL in the pattern, which no text on PostgreSQL holds")
        << QStringLiteral("n LIKE 'a%1*' OR n NOT LIKE '%1'").arg(QChar(0))
        << "n LIKE CAST(X'61002a' AS TEXT) OR n NOT LIKE CAST(X'00' AS TEXT)"
        << QStringLiteral("translate(normalize(translate(n, %1) ILIKE NULL OR "
                          "translate(normalize(translate(n, %1) NOT ILIKE NULL")
               .arg(letters);
    // The exchange comes before the composition: y with a combining diaeresis turns into ÿ only
    // afterwards, so it stays the letter. In the other order it would be exchanged as if it were a
    // stored apostrophe.
    QTest::newRow("like: stored forms in the pattern, exchanged and composed")
        << QStringLiteral("n LIKE '\uE0FE\uE0FF\u00FF\u00FEy\u0308'")
        << QStringLiteral("n LIKE '\uE0FE\uE0FF\u00FF\u00FEy\u0308'")
        << QStringLiteral("translate(normalize(translate(n, %1) ILIKE 'þÿ\uE0FF\uE0FEÿ' COLLATE \"und-x-icu\"")
               .arg(letters);
    // Only the text with a backslash becomes an E'...' text with the backslash doubled; the other
    // one in the same statement stays plain.
    QTest::newRow("a backslash in a text") << "a = 'x\\y' AND b = 'it''s'"
                                           << "a = 'x\\y' AND b = 'it''s'"
                                           << "a = E'x\\\\y' AND b = 'it''s'";
    // A bare ? takes the number after the highest used so far, as SQLite counts: after ?2 it is 3,
    // and ?1 in between changes nothing, so the last is 4. PostgreSQL knows only numbered
    // parameters, so the translation has to do this counting itself.
    QTest::newRow("parameters, numbered and bare") << "a = ?2 AND b = ? AND c = ?1 AND d = ?"
                                                   << "a = ?2 AND b = ? AND c = ?1 AND d = ?"
                                                   << "a = $2 AND b = $3 AND c = $1 AND d = $4";
    // The odd spacing, the line break and the mixed case are part of the test. The phrase is
    // recognised by its words, while the rest of the statement, COLLATE NOCASE included, passes
    // through.
    QTest::newRow("a key numbered without reuse")
        << "CREATE TABLE t (ID integer  Primary\nKEY AUTOINCREMENT, n TEXT COLLATE NOCASE)"
        << "CREATE TABLE t (ID integer  Primary\nKEY AUTOINCREMENT, n TEXT COLLATE NOCASE)"
        << "CREATE TABLE t (ID integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, n TEXT COLLATE NOCASE)";
    // The wildcards are rewritten in the text of the statement, which is impossible when the
    // pattern comes from a column: its * and ? are known only when the query runs.
    QTest::newRow("like with no literal pattern")
        << "a LIKE b"
        << "a LIKE b"
        << "DO $velmora$BEGIN RAISE EXCEPTION 'LIKE on PostgreSQL takes its pattern as a text between "
           "apostrophes'; END$velmora$";
}

void TestDatabase::translatesAccessDialect()
{
    QFETCH(QString, access);
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    if (!OnPostgres()) {
        // The call without an engine has to give SQLite's form.
        QCOMPARE(TranslateAccessSql(access), sqlite);
        return;
    }
    QCOMPARE(TranslateAccessSql(access, SqlEngine::Postgres), postgres);
    QString translated, error;
    // The other overload reports a failure through its result and an error text instead of
    // returning a statement that raises it.
    const bool translates = TranslateAccessSql(access, SqlEngine::Postgres, &translated, &error);
    QCOMPARE(translates, !postgres.startsWith(QLatin1String("DO ")));
    // An error text exists exactly when the translation fails. This also keeps the next check
    // honest, since any statement contains an empty text.
    QCOMPARE(error.isEmpty(), translates);
    QVERIFY(translates ? translated == postgres : postgres.contains(error));
}

void TestDatabase::runsTheProgramsSqlForms_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("rows");
    // Returns the new row, so that its values can follow with <<.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("column list") << "SELECT Name, City FROM Users WHERE UserID = 1"
                       << "Name,City"
                       << "Müller,100% Town";
    row("star") << "SELECT * FROM Resellers ORDER BY resellerID"
                << "resellerID,name"
                << "1,Acme;2,Handango";
    // The result is asked for USERNAME and Email although the query wrote userName and
    // users.email: fields are found in any case and without the table's name.
    row("aliases, names in any case") << "SELECT users.name AS userName, users.email FROM Users "
                                         "WHERE users.userID = 2"
                                      << "USERNAME,Email"
                                      << "adam,ADAM@Example.com";
    // Product 2 leaves orders 2 and 3. Dates read back as month/day/year without leading zeros, so
    // #10-02-2003# shows as 2/10/2003, and yes/no as True and False, on both engines.
    row("four tables joined")
        << "SELECT orders.orderID, orders.resellerOrderID, users.name AS user, products.productName, "
           "resellers.name AS reseller, orders.orderDate, orders.emailSent, orders.price FROM Orders, Users, "
           "Products, Resellers WHERE orders.userID = users.userID AND orders.resellerID = resellers.resellerID "
           "AND orders.productID = products.productID AND orders.productID = 2 ORDER BY orders.orderID"
        << "orderID,resellerOrderID,user,productName,reseller,orderDate,emailSent,price"
        << "2,R-2,adam,Tool B,Handango,2/10/2003,True,9.95;3,R-3,Müller,Tool B,Acme,2/20/2003,False,9.95";
    // SQLite itself holds a text and a 0 here; only the declared type of the column tells that
    // they are a date and a yes/no. That type has to be found through the alias and the subquery,
    // or the row would read 2003-02-01 and 0.
    row("date and yes/no types through a subquery")
        << "SELECT d, s FROM (SELECT OrderDate AS d, EmailSent AS s FROM Orders WHERE OrderID = 1) AS first"
        << "d,s"
        << "2/1/2003,False";
    row("count") << "SELECT Count(*) AS numOfRecs FROM Orders WHERE UserID = 1"
                 << "numOfRecs"
                 << "2";
    // The limit to the first three users leaves out the names whose place differs between the
    // engines. An order by bytes would put adam last, behind Müller and Zoe.
    row("order by ignores case") << "SELECT Name FROM Users WHERE UserID <= 3 ORDER BY Name"
                                 << "Name"
                                 << "adam;Müller;Zoe";
    // The engines differ here: SQLite's collation orders by the folded characters' numbers, PostgreSQL's (ICU)
    // puts an accented letter beside its base letter.
    row("order by, accented letters") << "SELECT Name FROM Users ORDER BY Name"
                                      << "Name"
                                      << (OnPostgres() ? "adam;éva;Évb;Müller;Zoe" : "adam;Müller;Zoe;éva;Évb");
    // The lower bound is the date of order 1 itself, and the upper one lies a day before order 3,
    // so this shows that the bounds include their own day and no more.
    row("and with >= and <=") << "SELECT OrderID FROM Orders WHERE UserID = 1 AND OrderDate >= #01-02-2003# "
                                 "AND OrderDate <= #19-02-2003#"
                              << "OrderID"
                              << "1";
    // The stored date and the literal have to take the same form in the engine, or the equals sign
    // would find nothing.
    row("date literal") << "SELECT UserID, UserRegistrationDate FROM Users "
                           "WHERE UserRegistrationDate = #01-02-2003#"
                        << "UserID,UserRegistrationDate"
                        << "1,2/1/2003";
    // A missing date has to stay Null and not turn into an empty text or some first day of a
    // calendar.
    row("no value") << "SELECT UserRegistrationDate FROM Users WHERE UserID = 3"
                    << "UserRegistrationDate"
                    << "<null>";
    row("yes/no") << "SELECT OrderID FROM Orders WHERE EmailSent = No ORDER BY OrderID"
                  << "OrderID"
                  << "1;3";
    // A whole price comes back without a decimal point or exponent, a fraction without further
    // digits.
    row("number") << "SELECT Price FROM Products ORDER BY ProductID"
                  << "Price"
                  << "1000000;9.95";
    row("= ignores case") << "SELECT UserID FROM Users WHERE Email = 'adam@example.COM'"
                          << "UserID"
                          << "2";
    // SQLite's built-in NOCASE folds only the letters A to Z and would find neither of the two.
    row("= ignores case, non-ASCII") << "SELECT Name FROM Users WHERE Name = 'MÜLLER' OR Name = 'ÉVA' ORDER BY UserID"
                                     << "Name"
                                     << "Müller;éva";
    row("like *") << "SELECT Name FROM Users WHERE Name LIKE 'A*'"
                  << "Name"
                  << "adam";
    // É?A asks for three characters ending in a, so éva matches and Évb does not, though both
    // begin alike once the case is ignored.
    row("like *, non-ASCII case") << "SELECT Name FROM Users WHERE Name LIKE '*ÜLL*' OR Name LIKE 'É?A' ORDER BY UserID"
                                  << "Name"
                                  << "Müller;éva";
    // '100x Town' is in the fixture too and would be found if the percent sign were a wildcard.
    row("like % is literal") << "SELECT City FROM Users WHERE City LIKE '100%*'"
                             << "City"
                             << "100% Town";
    row("like _ is literal") << "SELECT City FROM Users WHERE City LIKE 'a_b'"
                             << "City"
                             << "a_b";
    row("like ? is one character") << "SELECT City FROM Users WHERE City LIKE 'a?b' ORDER BY City"
                                   << "City"
                                   << "a_b;axb";
}

void TestDatabase::runsTheProgramsSqlForms()
{
    QFETCH(QString, sql);
    QFETCH(QString, fields);
    QFETCH(QString, rows);
    // Every row starts with a new database, because the fixture counts on keys that begin at 1.
    TempDatabase db;
    InsertFixture(db);
    QCOMPARE(Rows(*gDatabase, sql, fields.split(QLatin1Char(','))), rows);
}

void TestDatabase::insertsUpdatesAndDeletes()
{
    TempDatabase db;
    InsertFixture(db);
    // No key is given, so the engine has to give 4, the one after the fixture's three orders.
    gDatabase->Execute("INSERT INTO Orders (UserID, ResellerOrderID, OrderDate, EmailSent) "
                       "VALUES (2, 'R-9', #31-12-2004#, No)");
    // User 2 also owns order 2, so the UPDATE has to meet both conditions; 'r-9' finds the stored
    // 'R-9' as the comparison ignores case. Order 2 keeps its Null quantity, which the next check
    // reads.
    gDatabase->Execute("UPDATE Orders SET EmailSent = Yes, Quantity = 3 WHERE UserID = 2 AND ResellerOrderID = 'r-9'");
    QCOMPARE(Rows(*gDatabase,
                  "SELECT OrderID, OrderDate, Quantity, EmailSent FROM Orders WHERE UserID = 2 ORDER BY "
                  "OrderID",
                  {"OrderID", "OrderDate", "Quantity", "EmailSent"}),
             QString("2,2/10/2003,<null>,True;4,12/31/2004,3,True"));
    // Takes the fixture's orders 1 and 3 and leaves those of user 2.
    gDatabase->Execute("DELETE FROM Orders WHERE UserID = 1");
    QCOMPARE(Rows(*gDatabase, "SELECT OrderID FROM Orders ORDER BY OrderID", {"OrderID"}), QString("2;4"));
}

void TestDatabase::refusesASecondStatement_data()
{
    QTest::addColumn<QString>("sql");
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // SQLite compiles just the first statement of a text and hands back the rest. Unless that rest
    // is looked at, the call would seem to succeed with half of it left out.
    row("after a query") << "SELECT 1; DELETE FROM Users";
    row("after a statement") << "UPDATE Users SET Name = 'x' WHERE UserID = 1; DELETE FROM Users";
    // The first statement compiles to nothing, which is a path of its own: it must not end in
    // success before the rest has been seen.
    row("behind an empty one") << "; DELETE FROM Users";
    // Read as a C string the statement would end at the NUL and delete one user, so the length of
    // the text has to count and not its first NUL.
    row("behind a NUL") << QStringLiteral("DELETE FROM Users WHERE UserID = 1") + QChar(0)
            + QStringLiteral(" OR 1 = 1");
}

void TestDatabase::refusesASecondStatement()
{
    QFETCH(QString, sql);
    TempDatabase db;
    InsertFixture(db);
    DbError error;
    // The Try form hands the error back in its argument, and both number and text have to be
    // filled in.
    QVERIFY(!gDatabase->TryExecute(sql, &error));
    QVERIFY(error.number != 0);
    QVERIFY(!error.text.isEmpty());
    RecordSet rs;
    // The same text has to be refused when opened as a query, since a statement could be run by
    // that way too.
    QVERIFY(!gDatabase->TryOpenRecordset(sql, &rs, &error));
    // Five users, with the first one's name unchanged, show that the first statement was not
    // carried out either: the refusal comes before anything runs.
    QCOMPARE(CountOf("Users"), 5);
    QCOMPARE(Rows(*gDatabase, "SELECT Name FROM Users WHERE UserID = 1", {"Name"}), QString("Müller"));
}

void TestDatabase::keepsANulInsideAText()
{
    if (OnPostgres())
        QSKIP("PostgreSQL's text holds no NUL: its refusal is TestDialectEngines'");
    TempDatabase db;
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b'c");
    // QuoteForDatabase supplies the enclosing apostrophes itself and deals with the apostrophe
    // inside the text.
    gDatabase->Execute("INSERT INTO Resellers (name) VALUES (" + QuoteForDatabase(text) + ")");
    QCOMPARE(db.Scalar("SELECT name FROM Resellers").toString(), text);
    // The comparison has to look past the NUL as well: the text finds itself with its whole
    // length.
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Resellers WHERE name = " + QuoteForDatabase(text)).toInt(), 1);
}

void TestDatabase::textsReadIntoReusedRoomMatchTheFieldReaders()
{
    TempDatabase db;
    InsertFixture(db);
    // Stored forms as they stand in the file: an apostrophe, a genuine ÿ and þ, a bar; a long text before a short
    // one, so that the room kept from one row shows through a fault; a leading byte-order mark; an empty text.
    const QString names[] = {QStringLiteral("a long plain ASCII name of a reseller"),
                             QStringLiteral("it\u00FFs"),
                             QStringLiteral("\u00E0 la \uE0FFe\uE0FE\u00FEx"),
                             QStringLiteral("b"),
                             QStringLiteral("\uFEFFmark"),
                             QString()};
    for (const QString& name : names)
        db.Exec("INSERT INTO Resellers (name) VALUES (" + QuoteForDatabase(name) + ")");
    // Null AS absent adds a column without any value, and the other queries bring numbers, dates
    // and yes/no, so the readers are compared on every kind of field.
    const QString queries[] = {"SELECT name, resellerID, Null AS absent FROM Resellers ORDER BY resellerID",
                               "SELECT Name, UserRegistrationDate, UserStatus FROM Users ORDER BY UserID",
                               "SELECT OrderDate, EmailSent, Price, ResellerOrderID FROM Orders ORDER BY OrderID"};
    for (const QString& sql : queries) {
        RecordSet rs = gDatabase->OpenRecordset(sql);
        // Declared outside the loop over the rows, so the readers write into strings that still
        // have the room of the row before. A reader that did not set the new length would leave
        // the tail of the long name behind a shorter one.
        QString plain, decoded;
        for (; !rs.Eof(); rs.MoveNext())
            for (int i = 0; i < rs.FieldCount(); ++i) {
                // With false the text is taken as it stands, with true the stored forms are
                // decoded. Each result is held against the reader that returns a string of its
                // own.
                ReadFieldString(rs, i, false, plain);
                ReadFieldString(rs, i, true, decoded);
                QCOMPARE(plain, GetFieldString(rs.Fields(i), QString()));
                QCOMPARE(decoded, GetDecodedFieldString(rs.Fields(i), QString()));
            }
    }
}

void TestDatabase::recordSetSurvivesRepeatedMovesAndCloses()
{
    TempDatabase db;
    InsertFixture(db);
    RecordSet rs = gDatabase->OpenRecordset("SELECT resellerID FROM Resellers ORDER BY resellerID");
    QCOMPARE(GetFieldLong(rs.Fields("resellerID"), 0), 1);
    // The fixture has two resellers, so the second move reaches the end. A third one has to stay
    // there, and reading a field then gives Null instead of failing.
    rs.MoveNext();
    rs.MoveNext();
    QVERIFY(rs.Eof());
    rs.MoveNext();
    QVERIFY(rs.Eof());
    QVERIFY(rs.Fields("resellerID").IsNull());

    RecordSet moved = gDatabase->OpenRecordset("SELECT name FROM Resellers ORDER BY resellerID");
    // The statement goes to the new owner: the old set stands at its end, and closing it must not
    // close the statement now read through target.
    RecordSet target = std::move(moved);
    QVERIFY(moved.Eof());
    moved.Close();
    QCOMPARE(GetFieldString(target.Fields("name"), ""), QString("Acme"));
    // Closing twice, asking for the end, reading a field and moving on are all harmless on a
    // closed set, so callers need not keep track of its state.
    target.Close();
    target.Close();
    QVERIFY(target.Eof());
    QVERIFY(target.Fields(0).IsNull());
    target.MoveNext();
    // Assigns a new result to a set that has already run to its end, which has to give up the old
    // statement and start at the first row of the new one.
    rs = gDatabase->OpenRecordset("SELECT name FROM Resellers WHERE resellerID = 2");
    QCOMPARE(GetFieldString(rs.Fields("name"), ""), QString("Handango"));
    rs.Close();
    // Asked from the beginning, SQLite returns the first statement still open on the connection;
    // null means every one was finalized. A statement left open could hold a lock on the file.
    if (!OnPostgres())
        QCOMPARE(sqlite3_next_stmt(gDatabase->Handle(), nullptr), nullptr);
}

void TestDatabase::failingQueryTakesTheFailureCourse()
{
    TempDatabase db;
    // This harness turns a database failure into an exception, so the number and the engine's text
    // can be read here.
    try {
        gDatabase->OpenRecordset("SELECT * FROM Nowhere");
        QFAIL("no failure");
    } catch (const DatabaseFailure& failure) {
        // PostgreSQL reports five-character codes, which PgErrorNumber turns into a number; 42P01
        // is its code for an undefined table. The name is in lower case there because the server
        // folds what is not quoted.
        QCOMPARE(failure.error.number, OnPostgres() ? PgErrorNumber("42P01") : SQLITE_ERROR);
        QVERIFY2(failure.error.text.contains(OnPostgres() ? "relation \"nowhere\" does not exist"
                                                          : "no such table: Nowhere"),
                 qPrintable(failure.error.text));
    }
}

void TestDatabase::openingWithoutADatabaseFailsOnceAndCreatesNothing_data()
{
    // A skip in the data function skips the whole test, so its body needs no check of its own.
    if (OnPostgres())
        QSKIP("about the Velmora.mdb file; an unusable connection file is TestConnectionFile's");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("not a database") << QByteArray(4096, 'x') << true;
    // SQLite accepts an empty file as a new database and would fill it at the first write, so this
    // one has to be refused by the program itself.
    QTest::newRow("empty file") << QByteArray() << true;
    // A valid SQLite database that lacks the program's tables. The test shows it is recognised
    // before any setting is written to it.
    QTest::newRow("another program's database") << ForeignDatabase() << true;
}

void TestDatabase::openingWithoutADatabaseFailsOnceAndCreatesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora.mdb");
    if (present) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    int failures = 0;
    // The failure is counted as well as caught: one failed opening must be reported once.
    const DbError seen = FailureOfOpening(dir.path(), &failures);
    QCOMPARE(failures, 1);
    QVERIFY(seen.number != SQLITE_OK);
    // The engine's text, then the file it could not open.
    QVERIFY(seen.text.endsWith(QStringLiteral("\n") + QDir::toNativeSeparators(path)));
    // The path and the line break before it are not enough; the engine's own text has to stand in
    // front of them.
    QVERIFY(seen.text.size() > path.size() + 1);
    // A failed opening leaves no half-opened connection for later code to find.
    QCOMPARE(gDatabase, nullptr);
    const QStringList expected = present ? QStringList{"Velmora.mdb"} : QStringList{};
    // Hidden files count as well. A missing database must not be created by the attempt, and no
    // journal may stay beside a refused one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    if (present) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte by byte, so that even a changed journal mode in the header would show.
        QCOMPARE(file.readAll(), content);
    }
}

void TestDatabase::secondConnectionSharesDataAndComparisons()
{
    TempDatabase db;
    InsertFixture(db);
    DbError error;
    std::unique_ptr<Database> second = OpenSecondConnection(&error);
    QVERIFY2(second, qPrintable(error.text));
    // In SQLite collations and functions belong to a connection and not to the file. The second
    // one must have been given the program's NOCASE and like() too, or these non-ASCII names would
    // not be found.
    QCOMPARE(Rows(*second, "SELECT Name FROM Users WHERE Name = 'MÜLLER' OR Name LIKE 'ÉV?' ORDER BY UserID", {"Name"}),
             QString("Müller;Évb;éva"));
    QCOMPARE(Rows(*second, "SELECT Name FROM Users ORDER BY Name", {"Name"}),
             QString(OnPostgres() ? "adam;éva;Évb;Müller;Zoe" : "adam;Müller;Zoe;éva;Évb"));

    // Each connection writes once and the other reads the change, found through the comparison
    // that ignores case, with the letter Ä among what it folds.
    second->Execute("INSERT INTO Users (Name, Email) VALUES ('Ärger', 'ärger@example.com')");
    QCOMPARE(Rows(*gDatabase, "SELECT Name FROM Users WHERE Email = 'ÄRGER@EXAMPLE.COM'", {"Name"}), QString("Ärger"));
    gDatabase->Execute("UPDATE Users SET City = 'Wien' WHERE Name = 'ärger'");
    QCOMPARE(Rows(*second, "SELECT City FROM Users WHERE Name = 'ÄRGER'", {"City"}), QString("Wien"));
    // The e-mail index, written through both connections, still agrees with the collation.
    if (!OnPostgres())
        QCOMPARE(Rows(*second, "PRAGMA integrity_check", {"integrity_check"}), QString("ok"));
}

void TestDatabase::hostileTextsStoreAndCompare_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // what reads back
    // PostgreSQL's text holds no NUL.
    if (!OnPostgres()) {
        const QString nuls(499, QChar(0));
        QTest::newRow("499 NULs") << nuls << nuls;
        QTest::newRow("NULs between apostrophes")
            << QStringLiteral("'") + nuls + QStringLiteral("x'") << QStringLiteral("'") + nuls + QStringLiteral("x'");
    }
    // Many decoders drop a leading U+FEFF as a mark of the encoding. Here it is part of the text
    // and must come back.
    QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFName") << QStringLiteral("\uFEFFName");
    QTest::newRow("only a byte-order mark") << QStringLiteral("\uFEFF") << QStringLiteral("\uFEFF");
    // Half of a surrogate pair has no form in UTF-8, so it is stored as the replacement character
    // U+FFFD. The expected text differs from the written one in these rows alone.
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")
                                         << QStringLiteral("a\uFFFDb");
    QTest::newRow("lone low surrogate at the end") << QStringLiteral("a") + QChar(0xDE00) << QStringLiteral("a\uFFFD");
    // A complete pair is one character outside the basic plane and must not be taken for two
    // halves.
    QTest::newRow("pair kept") << QString::fromUtf8("😀") << QString::fromUtf8("😀");
    QTest::newRow("markup and bars") << QStringLiteral("<b>x</b>|'|") << QStringLiteral("<b>x</b>|'|");
}

// Each text is stored encoded and as typed, reads back as written and finds itself with = and LIKE.
void TestDatabase::hostileTextsStoreAndCompare()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TempDatabase db;
    // The two inserts differ in kind: Users.Name holds encoded text, put between apostrophes by
    // hand, while Resellers.name is stored as typed by QuoteForDatabase, which adds the
    // apostrophes itself.
    db.Exec("INSERT INTO Users (Name, Email) VALUES ('" + EncodeForDatabase(text) + "', 'x@example.com')");
    db.Exec("INSERT INTO Resellers (name) VALUES (" + QuoteForDatabase(text) + ")");
    QCOMPARE(DecodeFromDatabase(db.Scalar("SELECT Name FROM Users").toString()), stored);
    QCOMPARE(db.Scalar("SELECT name FROM Resellers").toString(), stored);
    // The search value goes through the same conversion as the stored one, so a text with half a
    // surrogate still finds its row: both sides hold U+FFFD. None of the texts contains * or ?, so
    // as a pattern each stands for itself.
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Users WHERE Name = '" + EncodeForDatabase(text) + "'").toInt(), 1);
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Users WHERE Name LIKE '" + EncodeForDatabase(text) + "'").toInt(), 1);
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Resellers WHERE name = " + QuoteForDatabase(text)).toInt(), 1);
    // A replaced surrogate is no wildcard: another character in its place does not match.
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Resellers WHERE name LIKE "
                       + QuoteForDatabase(QString(stored).replace(QChar::ReplacementCharacter, QLatin1Char('z'))))
                 .toInt(),
             stored.contains(QChar::ReplacementCharacter) ? 0 : 1);
}

void TestDatabase::likeMatches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("empty both") << ""
                      << "" << true;
    // A star also stands for no character at all.
    row("star on empty") << "*"
                         << "" << true;
    row("stars in a row") << "a**b"
                          << "ab" << true;
    row("runs in order") << "*a*b*c"
                         << "xxaxbxc" << true;
    row("runs out of order") << "*c*b*a"
                             << "abc" << false;
    // The first "bc" of the text lies right behind the a, but the pattern has no star at its end.
    // The last run has to be matched at the end of the text and not at the first place where it
    // fits.
    row("last run at the end") << "a*bc"
                               << "abcbc" << true;
    // The run "aba" is asked for twice, which takes six letters; "ababa" has five, and its middle
    // a may not serve both.
    row("runs may not overlap") << "*aba*aba*"
                                << "ababa" << false;
    row("question marks in a run") << "*a?c*"
                                   << "xxabcxx" << true;
    // The question mark needs a character, so a text that ends before it does not match.
    row("pattern longer than text") << "abc?"
                                    << "abc" << false;
    // The emoji takes two units in a QString but is one character, and ? has to step over both.
    row("one character outside the basic plane") << "a?b" << QString::fromUtf8("a😀b") << true;
    row("case-blind non-ASCII") << QString::fromUtf8("*MÜL*") << QString::fromUtf8("Hans Müller") << true;
    // The text holds U+E0FE, the form a genuine þ takes in an encoded column, and must match as
    // that letter.
    row("stored thorn as a thorn") << QString::fromUtf8("Þór*") << QString::fromUtf8("\uE0FEórður") << true;
    row("stored y-umlaut as the letter") << QString::fromUtf8("*Ÿ") << QString::fromUtf8("Y\uE0FF") << true;
    // ILIKE alone lowers a capital sigma before a wildcard or at the end as ς, and one inside a word as σ.
    row("capital sigma before a star") << QString::fromUtf8("*ΚΩΣ*") << QString::fromUtf8("ΚΩΣΤΑΣ") << true;
    // σ at the end of a word and ς are written differently but are the same letter in this
    // comparison, as is the capital Σ.
    row("final sigma against a sigma") << QString::fromUtf8("κώστασ") << QString::fromUtf8("ΚΏΣΤΑΣ") << true;
    // The micro sign U+00B5 and the Greek μ look alike and have different numbers; folding brings
    // them together.
    row("micro sign and mu") << QString::fromUtf8("*μ*") << QString::fromUtf8("µTool") << true;
    row("long s") << QString::fromUtf8("ſ") << QString::fromUtf8("S") << true;
    row("leading byte-order mark counts") << "?a" << QStringLiteral("\uFEFFa") << true;
    // The text is over after three characters, whatever the length of the pattern, and the matcher
    // must not read past its end.
    row("long pattern, short text") << QString(100000, QLatin1Char('a')) + "*"
                                    << "aaa" << false;
    // Five thousand stars and no b in the text: a matcher that tried every way to share out the
    // letters would practically never finish. Matching each run at its first fitting place is
    // enough, and then the missing b ends the search.
    row("many stars") << QStringLiteral("*a").repeated(5000) + "*b" << QString(20000, QLatin1Char('a')) << false;
}

// The same rule in C++ and in SQL, where the pattern is prepared once per statement.
void TestDatabase::likeMatches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    // First the C++ function by itself, then the same rule inside the engine, so a difference
    // between the two shows in the same row.
    QCOMPARE(AccessLike(pattern, text), matches);
    TempDatabase db;
    // Three equal rows, since the prepared pattern is used again for every row: one that was
    // spoilt after its first use would give 1 and not 3.
    for (int i = 0; i < 3; ++i)
        db.Exec("INSERT INTO Resellers (name) VALUES (" + QuoteForDatabase(text) + ")");
    QCOMPARE(db.Scalar("SELECT Count(*) FROM Resellers WHERE name LIKE " + QuoteForDatabase(pattern)).toInt(),
             matches ? 3 : 0);
}

void TestDatabase::thornAndYUmlautMatchTheirCapitals()
{
    TempDatabase db;
    // Names and addresses go in encoded, so the genuine þ and ÿ stand in the file in their
    // private-use forms.
    db.Exec("INSERT INTO Users (Name, Email) VALUES ('" + EncodeForDatabase(QString::fromUtf8("Þórður")) + "', '"
            + EncodeForDatabase(QString::fromUtf8("ÞÓR@example.is")) + "')");
    db.Exec("INSERT INTO Users (Name, Email) VALUES ('" + EncodeForDatabase(QString::fromUtf8("ÿvonne"))
            + "', 'y@x.fr')");
    // The value is encoded like the stored names, so both sides of the comparison carry the same
    // forms.
    const auto count = [&](const char* comparison, const char* value) {
        return db
            .Scalar(QStringLiteral("SELECT Count(*) FROM Users WHERE Name %1 '%2'")
                        .arg(QLatin1String(comparison), EncodeForDatabase(QString::fromUtf8(value))))
            .toInt();
    };
    // ICU reads the stored forms of þ and ÿ as private-use characters, not as the letters (schema-pg.sql): a plain
    // = there is ICU's; the program's lookups compare by SameTextSql's rule.
    const auto storedFormsDifferOnPostgres = [] {
        if (OnPostgres())
            QEXPECT_FAIL("", "a plain = on PostgreSQL tells a stored þ or ÿ from its capital", Continue);
    };
    // An expected failure covers the next check only, so this is called again before each
    // comparison with =. The LIKE in between has to succeed on both engines and gets no such
    // allowance.
    storedFormsDifferOnPostgres();
    QCOMPARE(count("=", "þórður"), 1);
    QCOMPARE(count("LIKE", "þór*"), 1);
    storedFormsDifferOnPostgres();
    QCOMPARE(count("=", "Ÿvonne"), 1);
    // Here the program's own lookup is asked and not a plain =, and þ has to find the stored Þ on
    // both engines.
    QVERIFY(GetUserIDByEmail(QString::fromUtf8("þór@example.is")) > 0);
    if (!OnPostgres())
        QCOMPARE(db.Scalar("PRAGMA integrity_check").toString(), QString("ok"));
}

void TestDatabase::noCaseOnUtf8AgreesWithTheFullComparison_data()
{
    if (OnPostgres())
        QSKIP("SQLite's own collation: PostgreSQL compares with ICU");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("order"); // of a against b
    const auto row
        = [](const char* name, QByteArray a, QByteArray b, int order) { QTest::newRow(name) << a << b << order; };
    row("empty both", "", "", 0);
    row("empty first", "", "a", -1);
    row("case only", "M\xC3\x9CLLER", "m\xC3\xBCller", 0);
    row("prefix", "M\xC3\xBCller", "M\xC3\x9CLLERS", -1);
    // The order is that of the folded characters' numbers: é is E9, z is 7A. Accented letters
    // therefore come behind all plain ones.
    row("accented after z", "\xC3\xA9", "Z", 1);
    // ß keeps its own number, DF, and is not spelled out as ss, so it comes behind s.
    row("sharp s is no ss", "\xC3\x9F", "ss", 1);
    // µ folds to the Greek μ, U+03BC, while a stored ÿ, being an apostrophe's form, counts as
    // U+E0FF. Going by the Latin-1 numbers of the raw bytes alone would miss both steps.
    row("micro folds beyond Latin-1, below a stored apostrophe", "\xC2\xB5", "\xC3\xBF", -1);
    row("micro is mu", "\xC2\xB5", "\xCE\xBC", 0);
    // Ÿ folds to the letter ÿ, but the stored ÿ means an apostrophe and counts as U+E0FF, so the
    // two are different and the stored form is the greater.
    row("stored apostrophe is no capital y-umlaut", "\xC3\xBF", "\xC5\xB8", 1);
    row("stored bar is no capital thorn", "\xC3\xBE", "\xC3\x9E", 1);
    row("stored y-umlaut is the capital's letter", "ab\xEE\x83\xBF", "AB\xC5\xB8", 0);
    row("stored y-umlaut is no stored apostrophe", "ab\xEE\x83\xBF", "AB\xC3\xBF", -1);
    // y followed by a combining diaeresis is composed to ÿ, the letter. It equals the private-use
    // form that stands for this letter and, in the next row, not the stored apostrophe.
    row("y and a diaeresis are the stored y-umlaut", "y\xCC\x88", "\xEE\x83\xBF", 0);
    row("y and a diaeresis are no stored apostrophe", "y\xCC\x88", "\xC3\xBF", -1);
    // The first bytes are equal apart from case, yet the e cannot be settled until the accent
    // behind it has been seen: together they are é.
    row("decomposed after a shared start", "Jose\xCC\x81", "JOS\xC3\x89", 0);
    row("decomposed against a longer shared start", "Jose\xCC\x81x", "Josex", 1);
    // Characters that a language-aware collation passes over have their place here. U+200B stands
    // where the other text has its second n, and its number is higher.
    row("zero-width space counts", "an\xE2\x80\x8Bna", "anna", 1);
    row("soft hyphen counts", "an\xC2\xADna", "anna", 1);
    row("fullwidth letter counts", "\xEF\xBD\x81nna", "anna", 1);
    row("ligature counts", "\xEF\xAC\x81le", "file", 1);
    row("stored thorn is the capital's letter", "\xEE\x83\xBE", "\xC3\x9E", 0);
    row("stored y-umlaut against z", "\xEE\x83\xBF", "z", 1);
    // The literal is cut in two because a hex escape takes every hex digit that follows, and the
    // letter a is one.
    row("byte-order mark counts",
        "\xEF\xBB\xBF"
        "a",
        "a",
        1);
    row("only a byte-order mark", "\xEF\xBB\xBF", "", 1);
    // The length is given along with the bytes, as the constructor would otherwise stop at the
    // NUL. What lies behind it decides: b comes before c.
    row("NULs inside", QByteArray("a\0b", 3), QByteArray("A\0c", 3), -1);
    row("NUL at the end", QByteArray("a\0", 2), "a", 1);
    row("encoded lone surrogate", "\xED\xA0\xBD", "a", 1);
    // A byte that is no UTF-8 counts as U+FFFD, which lies above U+E0FF, the value of a stored ÿ.
    // Taking FF for the Latin-1 letter would give another answer.
    row("invalid byte against the letter", "\xFF", "\xC3\xBF", 1);
    row("cut sequence", "a\xC3", "a\xC3\x83", 1);
    row("lead without continuation", "\xC3(", "\xC3\xA8", 1);
    row("lone continuation", "\x80", "\xC2\x80", 1);
    // Two bytes that spell an A in a longer form than allowed are malformed and must not be equal
    // to the letter.
    row("overlong A", "\xC1\x81", "a", 1);
    // The comparison goes by UTF-16 units: the emoji begins with D83D, which is below E0FF,
    // although its character number is far above it.
    row("outside the basic plane", "\xF0\x9F\x98\x80", "\xC3\xBF", -1);
    row("longer text ends outside Latin-1", "abc", "ABC\xC5\xB8", -1);
    row("same letters, then outside Latin-1", "ABC\xEE\x83\xBF", "abc\xC5\xB8", 0);
    // ç and Ç share their first byte, C3, and differ in the second. Skipping equal bytes must go
    // back to the start of the character before anything is folded.
    row("shared bytes end inside a letter", "Fran\xC3\xA7ois", "Fran\xC3\x87OIS", 0);
    // Three-byte forms with two bytes in common: read whole they are þ and ÿ, FE below FF.
    row("shared bytes end inside a stored form", "x\xEE\x83\xBE", "x\xEE\x83\xBF", -1);
    row("stored form after shared letters", "Abcdefghij\xEE\x83\xBF", "Abcdefghij\xC5\xB8", 0);
    row("byte-order mark after shared letters",
        "abcdefghij\xEF\xBB\xBF"
        "c",
        "abcdefghijc",
        1);
    row("shared byte-order mark",
        "\xEF\xBB\xBF"
        "a",
        "\xEF\xBB\xBF"
        "A",
        0);
    // These two share three of their four bytes and are the capital and small form of one letter,
    // so only whole characters give the right answer, 0.
    row("shared bytes end inside a character outside the basic plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0);
    row("long shared start, then the case", "anna.lefevre12@example.com", "anna.lefevre12@EXAMPLE.COM", 0);
    // The other text continues with the same byte and completes it to è. The cut one counts as
    // U+FFFD and is the greater.
    row("long shared start, then a cut sequence", "anna.lefevre\xC3", "anna.lefevre\xC3\xA8", 1);
}

// NOCASE compares Latin-1 texts without decoding them; any other answer would corrupt the indexes.
void TestDatabase::noCaseOnUtf8AgreesWithTheFullComparison()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, order);
    // The order is also given by hand, so a mistake that both comparisons share would not go
    // unnoticed.
    QCOMPARE(Sign(CompareNoCaseUtf8(a.constData(), int(a.size()), b.constData(), int(b.size()))), order);
    CheckUtf8AgreesWithFullComparison(a, b);
}

void TestDatabase::noCaseOnUtf8AgreesOnEveryPairOfLatin1Characters()
{
    if (OnPostgres())
        QSKIP("SQLite's own collation: PostgreSQL compares with ICU");
    // 256 times 256 characters, 65,536 pairs, each compared both ways round. The q and Q behind
    // them make the comparison go on after equal characters and fold once more.
    for (char16_t x = 0; x < 256; ++x) {
        const QByteArray a = QString(QChar(x)).toUtf8() + "q";
        for (char16_t y = 0; y < 256; ++y) {
            CheckUtf8AgreesWithFullComparison(a, QString(QChar(y)).toUtf8() + "Q");
            // The helper's failed check returned only from the helper; stopping here keeps one
            // mistake from filling the log and names the pair.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("U+%1 against U+%2").arg(int(x), 4, 16).arg(int(y), 4, 16)));
        }
    }
}

// Texts that share their first bytes compare as the full comparison orders them: a shared start that ends
// inside a character, before a byte-order mark, a stored form or a character whose fold differs decides nothing.
void TestDatabase::noCaseOnUtf8AgreesAfterASharedStart()
{
    if (OnPostgres())
        QSKIP("SQLite's own collation: PostgreSQL compares with ICU");
    // The starts differ in length and some end in a character of several bytes, so the first
    // difference falls at many places within the text. With 12 starts, 28 characters on each side
    // and two endings, 18,816 pairs are compared.
    const QList<QByteArray> starts = {"",
                                      "a",
                                      "abcdefg",
                                      "abcdefgh",
                                      "abcdefghijklmnopq",
                                      "\xC3\xA9",
                                      "\xEF\xBB\xBF",
                                      "\xEE\x83\xBF",
                                      "\xF0\x90\x90\x80",
                                      "x\xC2\xB5",
                                      "abcdefg\xC3\xA9",
                                      "M\xC3\xBCller Gr\xC3\xB6\xC3\x9F"
                                      "e, Stra\xC3\x9F"
                                      "e 12"};
    // Letters, stored forms, marks and malformed pieces. The empty entry lets one text end exactly
    // where the shared start ends, and the single NUL needs its length given.
    const QList<QByteArray> characters = {
        "",
        "a",
        "A",
        "z",
        "\xC3\xA9", // é
        "\xC3\x89", // É
        "\xC3\x9F", // ß
        "\xC3\xBF", // ÿ
        "\xC5\xB8", // Ÿ
        "\xC3\xBE", // þ
        "\xC3\x9E", // Þ
        "\xEE\x83\xBF", // stored ÿ
        "\xEE\x83\xBE", // stored þ
        "\xC2\xB5", // µ
        "\xCE\xBC", // μ
        "\xCE\x9C", // Μ
        "\xEF\xBB\xBF", // byte-order mark
        "\xEF\xBF\xBE", // a noncharacter
        "\xEF\xBF\xBD", // the replacement character
        "\xF0\x90\x90\x80", // Deseret capital
        "\xF0\x90\x90\xA8", // Deseret small
        "\xF0\x90\x90", // cut before its last byte
        "\xED\xA0\xBD", // an encoded surrogate
        "\xE0\x80\xAF", // overlong
        "\xC3",
        "\x80",
        "\xFF",
        QByteArray("\0", 1),
    };
    for (const QByteArray& start : starts) {
        for (const QByteArray& x : characters) {
            for (const QByteArray& y : characters) {
                // Without an ending the character is the last thing in the text, where a cut
                // sequence has nothing behind it. With one, q meets Q and has to fold.
                for (const char* end : {"", "q"}) {
                    CheckUtf8AgreesWithFullComparison(start + x + end, start + y + QByteArray(end).toUpper());
                    if (QTest::currentTestFailed())
                        QFAIL(qPrintable(QStringLiteral("%1 against %2 after %3")
                                             .arg(QString::fromLatin1(x.toHex()),
                                                  QString::fromLatin1(y.toHex()),
                                                  QString::fromLatin1(start.toHex()))));
                }
            }
        }
    }
}

void TestDatabase::indexesOfAnEarlierCollationAreRebuilt()
{
    if (OnPostgres())
        QSKIP("SQLite's own collation: PostgreSQL compares with ICU");
    QTemporaryDir dir;
    DbError error;
    QVERIFY(CreateEmptyDatabase(dir.filePath("Velmora.mdb"), &error));
    {
        // Written through SQLite's own NOCASE, as an earlier build's indexes were ordered by another rule.
        sqlite3* raw = nullptr;
        // This connection has only SQLite's built-in NOCASE, so the index entries are put in that
        // order, which ignores case for A to Z alone.
        sqlite3_open(QFile::encodeName(dir.filePath("Velmora.mdb")).constData(), &raw);
        // Þ and the stored form of þ are equal by the program's rule, while the built-in one
        // orders them by their bytes with the stored bar in between. The index is therefore out of
        // order as soon as the program's collation reads it.
        for (const char* name : {"\xC3\x9E", "b", "\xEE\x83\xBE", "a", "\xC3\xBE"})
            sqlite3_exec(raw,
                         (QByteArray("INSERT INTO Users (Name, Email) VALUES ('") + name + "', 'e')").constData(),
                         nullptr,
                         nullptr,
                         nullptr);
        // user_version is a number SQLite keeps for the program. Set to 0, it makes the next
        // opening treat the indexes as outdated.
        sqlite3_exec(raw, "PRAGMA user_version = 0", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    std::unique_ptr<Database> db = Database::Open(dir.filePath("Velmora.mdb"), &error);
    QVERIFY2(db, qPrintable(error.text));
    // The check compares neighbouring index entries with the collation of the connection that
    // asks. It says ok only if the indexes were rebuilt under the program's rule.
    QCOMPARE(Rows(*db, "PRAGMA integrity_check", {"integrity_check"}), QString("ok"));
    // The new number is what keeps the next opening from doing the work again.
    QCOMPARE(Rows(*db, "PRAGMA user_version", {"user_version"}), QString("3"));
}

// A file of the version before has the lookups by a column stored as typed on plain NOCASE indexes, which read ÿ
// there as an apostrophe's stored form: opened, it has them in the indexes that read it as the letter, once.
void TestDatabase::typedLookupsGetTheirIndexesOnce()
{
    if (OnPostgres())
        QSKIP("SQLite's upgrade: a PostgreSQL database gets its indexes in textKeyIndexesServeTheLookupsOnPostgres");
    QTemporaryDir dir;
    DbError error;
    QVERIFY(CreateEmptyDatabase(dir.filePath("Velmora.mdb"), &error));
    // Lists the old and the new names together. The LIKE is the program's own, so * is the
    // wildcard and the underscore an ordinary character.
    const auto indexes = [](Database& db) {
        return Rows(db,
                    "SELECT name FROM sqlite_master WHERE name LIKE 'Orders_Product*' OR name LIKE 'DeviceType_*' "
                    "ORDER BY name",
                    {"name"});
    };
    {
        // The new file is already up to date, so the state before the upgrade is made by hand: the
        // typed indexes go, the plain ones come back, a row is added, and the number is set back
        // to 2.
        std::unique_ptr<Database> db = Database::Open(dir.filePath("Velmora.mdb"), &error);
        QVERIFY2(db, qPrintable(error.text));
        db->Execute("DROP INDEX Orders_Product_TypedResellerOrder");
        db->Execute("DROP INDEX DeviceType_TypedName");
        db->Execute("CREATE INDEX Orders_Product_ResellerOrder ON Orders (ProductID, ResellerOrderID)");
        db->Execute("CREATE INDEX DeviceType_Name ON DeviceType (DeviceType)");
        db->Execute(QString::fromUtf8("INSERT INTO Orders (ProductID, ResellerOrderID) VALUES (1, 'ÿ-1')"));
        db->Execute("PRAGMA user_version = 2");
    }
    std::unique_ptr<Database> db = Database::Open(dir.filePath("Velmora.mdb"), &error);
    QVERIFY2(db, qPrintable(error.text));
    // Both directions are covered: the plain indexes are gone and the typed ones are there.
    QCOMPARE(indexes(*db), QString("DeviceType_TypedName;Orders_Product_TypedResellerOrder"));
    QCOMPARE(Rows(*db, "PRAGMA user_version", {"user_version"}), QString("3"));
    // The stored number begins with the letter ÿ as typed and is asked for with its capital. Plain
    // NOCASE would take the stored ÿ for an apostrophe and find nothing.
    const QString lookup = OrderIDByResellerOrderIDSql(QString::fromUtf8("Ÿ-1"), 1, SqlEngine::Sqlite);
    QCOMPARE(Rows(*db, lookup, {"OrderID"}), QString("1"));
    // The plan names the index it uses. SQLite takes an index on an expression only for a query
    // that contains the same expression, so this ties the lookup's text to the index definition.
    QVERIFY(Rows(*db, "EXPLAIN QUERY PLAN " + lookup, {"detail"}).contains("Orders_Product_TypedResellerOrder"));
    QCOMPARE(Rows(*db, "PRAGMA integrity_check", {"integrity_check"}), QString("ok"));
}

// A database made before the lookups' rule gets its indexes when it is opened, and the lookups read them.
void TestDatabase::textKeyIndexesServeTheLookupsOnPostgres()
{
    if (!OnPostgres())
        QSKIP("SQLite's NOCASE indexes follow the rule themselves");
    TempDatabase db;
    const QString count
        = QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname IN ('users_emailkey', "
                         "'products_namekey', 'devicetype_typednamekey', 'orders_product_typedresellerorderkey')");
    // A new database has all four, so what is missing further down is missing because it was
    // dropped here.
    QCOMPARE(db.Scalar(count).toInt(), 4);
    // As a database made before: two of them missing, and the indexes no lookup reads any more.
    db.Exec("DROP INDEX users_emailkey");
    // Together with the index dropped above, this leaves two for the opening to add; the two
    // created next are ones it has to remove.
    db.Exec("DROP INDEX orders_product_typedresellerorderkey");
    db.Exec("CREATE INDEX Users_Email ON Users (Email, UserID)");
    db.Exec(QStringLiteral("CREATE INDEX orders_product_resellerorderkey ON Orders (ProductID, %1, OrderID)")
                .arg(PgTextKeySql("ResellerOrderID")));
    // The upgrade happens on opening, so the program's database is closed and opened again from
    // the same folder.
    CloseProgramDatabase();
    OpenProgramDatabase(db.Dir());
    QCOMPARE(db.Scalar(count).toInt(), 4);
    QCOMPARE(db.Scalar("SELECT count(*) FROM pg_indexes WHERE indexname IN ('users_email', "
                       "'orders_product_resellerorderkey')")
                 .toInt(),
             0);
    // On tables this small the planner would read all rows whatever indexes exist. With sequential
    // scans discouraged it takes an index wherever the query can use one, so the plans below show
    // whether it can. The setting lasts for the session.
    db.Exec("SET enable_seqscan = off");
    // EXPLAIN returns its plan as rows of one text each; joined, they can be searched for the name
    // of an index.
    const auto plan = [&](const QString& sql) {
        QStringList lines;
        for (RecordSet rs = gDatabase->OpenRecordset("EXPLAIN " + sql); !rs.Eof(); rs.MoveNext())
            lines << rs.Fields(0).value.toString();
        return lines.join(QLatin1Char('\n'));
    };
    QVERIFY2(plan(UserIDByEmailSql("ann@example.com")).contains("users_emailkey"),
             qPrintable(plan(UserIDByEmailSql("ann@example.com"))));
    // Each lookup has to contain the indexed expression exactly as the index defines it. If one of
    // the two changed alone, the results would stay right and only the plan would show it.
    QVERIFY(plan(OrderIDByResellerOrderIDSql("R-1", 1)).contains("orders_product_typedresellerorderkey"));
    QVERIFY(plan(ProductIDByNameSql("Tool")).contains("products_namekey"));
    QVERIFY(plan(DeviceTypeIDByNameSql("Palm OS")).contains("devicetype_typednamekey"));
}

void TestDatabase::fileAloneHoldsEveryCommittedChange()
{
    if (OnPostgres())
        QSKIP("about SQLite's file and its journal");
    TempDatabase db;
    // Each insert is committed on its own, so at the moment of copying no change may be waiting
    // anywhere but in the file.
    for (int i = 1; i <= 20; ++i)
        db.Exec(QStringLiteral("INSERT INTO Resellers (name) VALUES ('R%1')").arg(i));
    // A copy of the one file, taken while the program still has it open, as a user backs it up.
    QTemporaryDir copy;
    QVERIFY(QFile::copy(db.FilePath(), copy.filePath("Velmora.mdb")));
    // No journal is left between transactions, so copying the one file misses nothing.
    QCOMPARE(QDir(db.Dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Velmora.mdb"});
    DbError error;
    std::unique_ptr<Database> copied = Database::Open(copy.filePath("Velmora.mdb"), &error);
    QVERIFY2(copied, qPrintable(error.text));
    QCOMPARE(Rows(*copied, "SELECT Count(*) AS n FROM Resellers", {"n"}), QString("20"));
    // In delete mode the journal is removed at each commit; with a write-ahead log, recent changes
    // could lie in a second file that a copy of the first would miss.
    QCOMPARE(Rows(*gDatabase, "PRAGMA journal_mode", {"journal_mode"}), QString("delete"));
    // 2 is SQLite's FULL: a commit waits until its data has been handed to the disk.
    QCOMPARE(Rows(*gDatabase, "PRAGMA synchronous", {"synchronous"}), QString("2"));
}

void TestDatabase::refusesAFolderWithoutRoomForTheJournal()
{
    if (OnPostgres())
        QSKIP("about SQLite's journal beside its file");
    // Permission bits do not bind root, so the folder would not be refused and the test could not
    // show anything.
    if (geteuid() == 0)
        QSKIP("root writes into any folder");
    QTemporaryDir dir;
    DbError error;
    QVERIFY(CreateEmptyDatabase(dir.filePath("Velmora.mdb"), &error));
    // Reading and entering stay allowed and the file itself stays writable. Only new files cannot
    // be made in the folder, and the rollback journal is one.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    std::unique_ptr<Database> db = Database::Open(dir.filePath("Velmora.mdb"), &error);
    // Given back before the checks, since a failing one leaves the function and the folder could
    // then not be deleted.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!db);
    // Refused on opening with the exact reason, not at the first change the user makes.
    QCOMPARE(error.number, SQLITE_READONLY_DIRECTORY);
    QVERIFY2(error.text.contains("cannot be written to"), qPrintable(error.text));
}

// The database's file (Velmora.mdb, or Velmora.connection on PostgreSQL) moved into such a folder.
void TestDatabase::opensInAFolderWithANonAsciiName()
{
    TempDatabase db;
    // Closed before the move, so that no open connection still holds the file under its old path.
    CloseProgramDatabase();
    QTemporaryDir parent;
    const QString dir = parent.filePath(QString::fromUtf8("Dätä ø 日本"));
    QVERIFY(QDir().mkpath(dir));
    const QStringList files = QDir(db.Dir()).entryList(QDir::Files);
    // On both engines the folder holds one file, so the rest of the test needs no knowledge of
    // which it is.
    QCOMPARE(files.size(), 1);
    QVERIFY(QFile::rename(QDir(db.Dir()).filePath(files[0]), QDir(dir).filePath(files[0])));
    OpenProgramDatabase(dir);
    gDatabase->Execute("INSERT INTO Resellers (name) VALUES ('x')");
    QCOMPARE(CountOf("Resellers"), 1);
    // A path converted wrongly would have made or opened a file elsewhere; the folder still holds
    // the one file under its own name.
    QCOMPARE(QDir(dir).entryList(QDir::Files), files);
    // Closed by hand because parent is declared after db and so is deleted first, while the
    // database would still be open in it.
    CloseProgramDatabase();
}

// An account stored before the CA file and the parallel connections existed keeps its row, reads no CA file (the
// system's certificates) and the default number of sessions.
void TestDatabase::mailAccountsOfAnEarlierDatabaseGainTheLaterColumns()
{
    TempDatabase db;
    db.Exec("INSERT INTO MailAccounts (name, SMTPServer) VALUES ('Sales', 'mail.example.test')");
    // Dropping the two columns from a new database gives the earlier shape, with the account's row
    // already in it.
    db.Exec("ALTER TABLE MailAccounts DROP COLUMN CAFile");
    db.Exec("ALTER TABLE MailAccounts DROP COLUMN ParallelConnections");
    // The columns are added on opening, so the database is closed and opened again.
    CloseProgramDatabase();
    OpenProgramDatabase(db.Dir());
    // Asking for the name along with the Null shows that the row survived and that the new column
    // reads as not set.
    QCOMPARE(db.Scalar("SELECT count(*) FROM MailAccounts WHERE CAFile IS NULL AND name = 'Sales'").toInt(), 1);
    // Here the column is filled with its default, 4, also for a row that was there before it.
    QCOMPARE(db.Scalar("SELECT ParallelConnections FROM MailAccounts").toInt(), 4);
    // A write and a read show that the added column can be used like the others.
    db.Exec("UPDATE MailAccounts SET CAFile = '/etc/velmora/internal-ca.pem'");
    QCOMPARE(db.Scalar("SELECT CAFile FROM MailAccounts").toString(), QString("/etc/velmora/internal-ca.pem"));
}

// The tests run for SQLite and for PostgreSQL; OnPostgres tells them which of the two is being
// tested.
VELMORA_TEST_ON_BOTH_ENGINES(TestDatabase)
#include "tst_database.moc"
