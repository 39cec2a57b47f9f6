#include "ImportFixture.h"
#include "support/RefusingTrigger.h"
#include "support/TestMain.h"

namespace {

// A line of the default values with some changed.
QString LineWith(std::initializer_list<std::pair<ImportValue, const char*>> changes)
{
    QStringList values = ImportFixture::Values();
    for (const auto& [value, text] : changes)
        values[value] = QString::fromUtf8(text);
    return ImportFixture::Line(values);
}

// `count` lines of new orders, with the products taking turns; 40 users, each named again every 40 lines, every
// third time in capitals.
QStringList ManyLines(int count, int first = 1)
{
    QStringList lines;
    for (int k = first; k < first + count; ++k) {
        const QByteArray order = "R-" + QByteArray::number(k);
        const QByteArray email = (k % 3 == 0 ? "BUYER" : "buyer") + QByteArray::number(k % 40) + "@example.com";
        lines << LineWith({{kResellerOrderID, order.constData()},
                           {kEmail, email.constData()},
                           {kProductName, k % 2 ? "Zeta Notes" : "Ski Tracker"}});
    }
    return lines;
}

// One import of the table below: the file, the actions, what the database holds before.
struct EngineCase
{
    const char* name;
    QStringList lines;
    ExistingAction users = ExistingAction::Update;
    ExistingAction orders = ExistingAction::Skip;
    // Anna Smith and her order R-1 of Zeta Notes exist, e-mailed, with a typed registration code and price.
    bool existing = false;
    // Values whose field number is set to 0: an update keeps what is stored.
    QList<ImportValue> unmapped;
    // The answers to the questions about existing users and orders.
    QStringList choices;
    // The rows of Users and of Orders afterwards.
    int userRows = 0;
    int orderRows = 0;
};

const QList<EngineCase>& EngineCases()
{
    static const QList<EngineCase> cases = {
        {"new users and orders; an e-mail in other letter case is the same user",
         {LineWith({}),
          LineWith({{kResellerOrderID, "R-2"},
                    {kProductName, "Ski Tracker"},
                    {kUserName, "Bob Jones"},
                    {kEmail, "bob@example.com"}}),
          LineWith({{kResellerOrderID, "R-3"}, {kEmail, "ANNA@Example.com"}, {kUserName, "Anna S."}})},
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         2,
         3},
        {"hostile texts round-trip",
         {LineWith({{kUserName, "O'Brien | <b>Müller</b> ÿþ \\N"},
                    {kComments, "it's a \\ back'slash | bar"},
                    {kRegCode, "A'B|C"},
                    {kResellerOrderID, "R'1|x"},
                    {kCity, "Zürich ŒÆ 東京"}})},
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         1,
         1},
        {"update all keeps what the file does not hold and resets EmailSent",
         {LineWith({{kUserName, "Anna New"}, {kPrice, "7"}, {kRegCode, "FILE-REG"}, {kCity, "Dublin"}})},
         ExistingAction::Update,
         ExistingAction::Update,
         true,
         {kRegCode, kCity},
         {},
         1,
         1},
        {"skip keeps the existing user and order; a new order joins the existing user",
         {LineWith({{kUserName, "Anna New"}}), LineWith({{kResellerOrderID, "R-2"}})},
         ExistingAction::Skip,
         ExistingAction::Skip,
         true,
         {},
         {},
         1,
         2},
        {"lines without an e-mail make a user each",
         {LineWith({{kEmail, ""}}), LineWith({{kEmail, ""}, {kResellerOrderID, "R-2"}, {kUserName, "Bob"}})},
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         2,
         2},
        {"an order repeated in the file updates the one written before it",
         {LineWith({}), LineWith({{kQuantity, "4"}, {kComments, "second"}})},
         ExistingAction::Update,
         ExistingAction::Update,
         false,
         {},
         {},
         1,
         1},
        {"product missing on line 3 keeps lines 1 and 2",
         {LineWith({}),
          LineWith({{kResellerOrderID, "R-2"}}),
          LineWith({{kProductName, "Nowhere"}}),
          LineWith({{kResellerOrderID, "R-4"}})},
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         1,
         2},
        {"questions: skip all users, update all orders",
         {LineWith({{kUserName, "Anna New"}, {kComments, "first"}}),
          LineWith({{kUserName, "Anna Newer"}, {kComments, "again"}})},
         ExistingAction::Ask,
         ExistingAction::Ask,
         true,
         {},
         {"Skip all", "Update all"},
         1,
         1},
        {"several groups; a user an earlier line of the group made is updated",
         ManyLines(230),
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         40,
         230},
        {"a product missing after 150 lines keeps the lines before it",
         ManyLines(150) + QStringList{LineWith({{kProductName, "Nowhere"}, {kResellerOrderID, "R-X"}})}
             + ManyLines(5, 151),
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         40,
         150},
        {"a wrong date in the middle is told and its line imported",
         ManyLines(60) + QStringList{LineWith({{kOrderDate, "13/45/2003"}, {kResellerOrderID, "R-D"}})}
             + ManyLines(60, 61),
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         41,
         121},
        {"skip: a user and an order an earlier line of the group made",
         {LineWith({}),
          LineWith({{kEmail, "ANNA@EXAMPLE.COM"}, {kUserName, "Anna B"}, {kQuantity, "5"}}),
          LineWith({{kResellerOrderID, "R-2"}, {kUserName, "Anna C"}}),
          LineWith({{kResellerOrderID, "r-2"}, {kEmail, ""}})},
         ExistingAction::Skip,
         ExistingAction::Skip,
         false,
         {},
         {},
         2,
         2},
        {"ask about a user an earlier line of the group made",
         {LineWith({{kEmail, "bob@example.com"}}),
          LineWith({{kEmail, "Bob@Example.com"}, {kResellerOrderID, "R-2"}, {kUserName, "Bob B"}}),
          LineWith({{kEmail, "carol@example.com"}, {kResellerOrderID, "R-3"}}),
          LineWith({{kEmail, "BOB@example.com"}, {kResellerOrderID, "R-2"}, {kComments, "again"}})},
         ExistingAction::Ask,
         ExistingAction::Ask,
         false,
         {},
         {"No", "Update all", "Yes"},
         2,
         3},
        {"two lines of a group update the same user and order: the later wins",
         {LineWith({{kUserName, "Anna One"}, {kComments, "first"}, {kQuantity, "3"}}),
          LineWith({{kResellerOrderID, "R-2"}, {kUserName, "Anna Between"}}),
          LineWith({{kEmail, "ANNA@example.com"}, {kUserName, "Anna Two"}, {kComments, "second"}, {kCity, ""}})},
         ExistingAction::Update,
         ExistingAction::Update,
         true,
         {},
         {},
         1,
         2},
        {"amounts and dates",
         {LineWith({{kPrice, "($7.50)"}, {kOrderDate, "12/31/2003"}}),
          LineWith({{kResellerOrderID, "R-2"}, {kPrice, "$-7"}, {kOrderDate, "2/29/2004"}}),
          LineWith({{kResellerOrderID, "R-3"}, {kPrice, "+7"}, {kOrderDate, "1/1/1900"}})},
         ExistingAction::Update,
         ExistingAction::Skip,
         false,
         {},
         {},
         1,
         3},
    };
    return cases;
}

// The rows of Users and Orders with the keys replaced by what they point to, so that the two engines' rows
// compare whatever keys they made.
QStringList Rows()
{
    QStringList rows;
    const QString queries[] = {
        QStringLiteral("SELECT Name, Email, Address1, Address2, City, State, ZIP, Country, Phone, CellularPhone, "
                       "BusinessPhone, Fax, UserRegistrationDate, UserStatus FROM Users ORDER BY UserID"),
        QStringLiteral("SELECT u.Email, u.Name, p.ProductName, o.ResellerID, o.ResellerOrderID, o.DeviceType, "
                       "o.DeviceUniqueName, o.OrderDate, o.Quantity, o.Price, o.Comments, o.RegCode, o.EmailSent, "
                       "o.Status, o.Special1, o.Special2, o.Special3, o.Special4 FROM (Orders o LEFT JOIN Users u ON "
                       "u.UserID = o.UserID) LEFT JOIN Products p ON p.ProductID = o.ProductID ORDER BY o.OrderID"),
    };
    for (const QString& sql : queries) {
        for (RecordSet rs = gDatabase->OpenRecordset(sql); !rs.Eof(); rs.MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const QVariant value = rs.Fields(i).value;
                fields << (value.isValid() ? QStringLiteral("%1:%2").arg(value.typeName(), value.toString())
                                           : QStringLiteral("Null"));
            }
            rows << fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

struct EngineOutcome
{
    ImportOutcome outcome;
    ImportCounts counts;
    QStringList texts;
    QStringList rows;
    QStringList createdProducts;
    QStringList panels;
    // The log's records after the run's start, which holds the time.
    QString log;
};

EngineOutcome RunCase(const EngineCase& c, SqlEngine engine)
{
    ImportFixture fx(engine);
    if (c.existing) {
        const int anna = fx.AddUser(QStringLiteral("Anna Smith"), QStringLiteral("anna@example.com"));
        const int order = fx.AddOrder(anna, fx.zeta, fx.reseller, QStringLiteral("Yes"));
        fx.db.Exec(QStringLiteral("UPDATE Orders SET ResellerOrderID='R-1', RegCode='TYPED', Price=5, Quantity=2 "
                                  "WHERE OrderID=%1")
                       .arg(order));
        fx.db.Exec(QStringLiteral("UPDATE Users SET City='Cork', UserStatus=2 WHERE UserID=%1").arg(anna));
    }
    for (const ImportValue value : c.unmapped)
        fx.Map(value, 0);
    for (const QString& choice : c.choices)
        fx.prompter.choices.enqueue(choice);
    const QString log = QDir(fx.db.Dir()).filePath("import.log");
    const ImportResult result = fx.Import(fx.WriteLines(c.lines), fx.Inputs(c.users, c.orders, log));
    const QString logText = fx.LogText(log);
    return {result.outcome,
            result.counts,
            fx.prompter.Texts(),
            Rows(),
            fx.host.createdProducts,
            {fx.host.panels[0], fx.host.panels[1], fx.host.panels[2]},
            logText.mid(logText.indexOf(":\r\n"))};
}

} // namespace

// The import's main cases give the same rows, counts and messages on SQLite and on PostgreSQL.
class TestImportEngines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameRowsOnBothEngines_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < EngineCases().size(); ++i)
            QTest::newRow(EngineCases()[i].name) << i;
    }
    void sameRowsOnBothEngines()
    {
        QFETCH(int, index);
        const EngineCase& c = EngineCases()[index];
        const EngineOutcome sqlite = RunCase(c, SqlEngine::Sqlite);
        const EngineOutcome postgres = RunCase(c, SqlEngine::Postgres);
        QCOMPARE(postgres.rows, sqlite.rows);
        QCOMPARE(postgres.texts, sqlite.texts);
        QCOMPARE(postgres.createdProducts, sqlite.createdProducts);
        QCOMPARE(postgres.panels, sqlite.panels);
        QCOMPARE(postgres.log, sqlite.log);
        QCOMPARE(postgres.outcome, sqlite.outcome);
        QVERIFY(postgres.counts == sqlite.counts);
        QCOMPARE(postgres.rows.size(), c.userRows + c.orderRows);
    }

    // On PostgreSQL a failing statement undoes the whole transaction and the keys it drew are not drawn again:
    // the earlier lines are written again, and an order that found their new user keeps that user.
    void failureOnPostgresKeepsEarlierLinesWithTheirUser()
    {
        ImportFixture fx(SqlEngine::Postgres);
        fx.RefuseOrder("R-BAD");
        const QString bad = LineWith(
            {{kResellerOrderID, "R-BAD"}, {kEmail, "bob@example.com"}, {kUserName, "Bob Jones"}, {kComments, "it's"}});
        const QString path = fx.WriteLines({LineWith({}), LineWith({{kResellerOrderID, "R-2"}}), bad});
        QCOMPARE(fx.Import(path).outcome, ImportOutcome::Failed);
        const QStringList texts = fx.prompter.Texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith("refused (SQLSTATE P0001) ("), qPrintable(texts[0]));
        QCOMPARE(fx.Value("SELECT COUNT(*) FROM Users").toInt(), 1);
        QCOMPARE(fx.Value("SELECT COUNT(*) FROM Orders o INNER JOIN Users u ON u.UserID = o.UserID WHERE "
                          "u.Email = 'anna@example.com' AND o.ResellerOrderID IN ('R-1', 'R-2')")
                     .toInt(),
                 2);
        QCOMPARE(fx.Count("Orders"), 2);
        // The failing statement as it was sent, with its values.
        const QString log = fx.LogText(QDir(fx.db.Dir()).filePath("Error.log"));
        const QString command = ", 1, 'R-BAD', 'Tomÿs Palm', 1, '2003-03-05', 1, 19.95, 1, 'itÿs', "
                                "'REG-1', 0, 'New', 's1', 's2', 's3', 's4') RETURNING OrderID\r\n";
        QVERIFY2(log.contains("ERROR: LAST DB COMMAND:\r\nINSERT INTO Orders (UserID, ") && log.contains(command),
                 qPrintable(log));
    }

    // A failing line in the middle of a group: the groups before it stand, the lines of its group before it are
    // written again one by one and committed, and the failure is told with its own statement.
    void failureInTheMiddleOfAGroupKeepsTheLinesBeforeIt()
    {
        ImportFixture fx(SqlEngine::Postgres);
        fx.RefuseOrder("R-BAD");
        QStringList lines = ManyLines(170);
        lines[149] = LineWith({{kResellerOrderID, "R-BAD"}, {kEmail, "buyer7@example.com"}});
        QCOMPARE(fx.Import(fx.WriteLines(lines)).outcome, ImportOutcome::Failed);
        QCOMPARE(fx.prompter.Texts().size(), 1);
        QVERIFY2(fx.prompter.Texts()[0].startsWith("refused (SQLSTATE P0001)"), qPrintable(fx.prompter.Texts()[0]));
        QCOMPARE(fx.Count("Orders"), 149);
        QCOMPARE(fx.Value("SELECT MAX(ResellerOrderID) FROM Orders WHERE ResellerOrderID LIKE 'R-14*'").toString(),
                 QStringLiteral("R-149"));
        QCOMPARE(fx.Count("Users"), 40);
        const QString log = fx.LogText(QDir(fx.db.Dir()).filePath("Error.log"));
        QVERIFY2(log.contains("ERROR: LAST TEXT LINE:\r\n" + lines[149] + "\r\n") && log.contains(", 1, 'R-BAD', "),
                 qPrintable(log));
    }

    // A refusal met only at the commit: the group's lines are written again one by one, and the line whose own
    // commit fails is told with its own statement, not that of the line written before it.
    void refusalAtTheCommitNamesTheLineThatFailed()
    {
        ImportFixture fx(SqlEngine::Postgres);
        DbError error;
        QVERIFY2(
            gDatabase->ExecuteScript(
                QStringLiteral("CREATE FUNCTION late() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'late'; END $$ "
                               "LANGUAGE plpgsql; CREATE CONSTRAINT TRIGGER late AFTER INSERT ON Orders DEFERRABLE "
                               "INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.ResellerOrderID = 'R-BAD') EXECUTE "
                               "FUNCTION late();"),
                &error),
            qPrintable(error.text));
        QStringList lines = ManyLines(170);
        lines[149] = LineWith({{kResellerOrderID, "R-BAD"}, {kEmail, "buyer7@example.com"}});
        QCOMPARE(fx.Import(fx.WriteLines(lines)).outcome, ImportOutcome::Failed);
        QVERIFY2(fx.prompter.Texts().value(0).startsWith("late (SQLSTATE P0001)"),
                 qPrintable(fx.prompter.Texts().value(0)));
        QCOMPARE(fx.Count("Orders"), 149);
        const QString log = fx.LogText(QDir(fx.db.Dir()).filePath("Error.log"));
        QVERIFY2(log.contains("ERROR: LAST TEXT LINE:\r\n" + lines[149] + "\r\n")
                     && log.contains(QRegularExpression("LAST DB COMMAND:\r\nINSERT INTO Orders [^\r]*'R-BAD', ")),
                 qPrintable(log));
    }

    // The same for a user's update refused in the middle of a group, which fails the group's one statement for
    // all its updates: the line before it that updated the same user keeps its values.
    void refusedUserUpdateInTheMiddleOfAGroupKeepsTheLinesBeforeIt()
    {
        ImportFixture fx(SqlEngine::Postgres);
        const RefusingTrigger refusal(QStringLiteral("Users"),
                                      QStringLiteral("UPDATE"),
                                      QStringLiteral("refused"),
                                      QStringLiteral("NEW.Name = 'Refused'"));
        QStringList lines = ManyLines(170);
        // No later line of the group names this user again.
        lines[148] = LineWith({{kResellerOrderID, "R-149"}, {kEmail, "buyer30@example.com"}, {kUserName, "Kept"}});
        lines[149] = LineWith({{kResellerOrderID, "R-150"}, {kEmail, "BUYER30@example.com"}, {kUserName, "Refused"}});
        QCOMPARE(fx.Import(fx.WriteLines(lines)).outcome, ImportOutcome::Failed);
        QCOMPARE(fx.prompter.Texts().size(), 1);
        QVERIFY2(fx.prompter.Texts()[0].startsWith("refused (SQLSTATE P0001)"), qPrintable(fx.prompter.Texts()[0]));
        QCOMPARE(fx.Count("Orders"), 149);
        QCOMPARE(fx.Value("SELECT Name FROM Users WHERE Email = 'buyer30@example.com'").toString(),
                 QStringLiteral("Kept"));
        const QString log = fx.LogText(QDir(fx.db.Dir()).filePath("Error.log"));
        QVERIFY2(log.contains("ERROR: LAST TEXT LINE:\r\n" + lines[149] + "\r\n") && log.contains("UPDATE Users SET "),
                 qPrintable(log));
    }

    // A group's lookups go with the writes and commit of the full group of 200 lines before it: a failure in
    // that group's own writes leaves the group before standing with the keys it drew, and the failing line is met
    // and told on the line-by-line path.
    void failureInTheGroupAfterAFullOneKeepsIt()
    {
        ImportFixture fx(SqlEngine::Postgres);
        fx.RefuseOrder("R-BAD");
        QStringList lines;
        for (int k = 1; k <= 250; ++k) {
            const QByteArray order = "R-" + QByteArray::number(k);
            const QByteArray email = "buyer" + QByteArray::number(k) + "@example.com";
            lines << LineWith({{kResellerOrderID, order.constData()}, {kEmail, email.constData()}});
        }
        lines[229].replace(QStringLiteral("R-230"), QStringLiteral("R-BAD"));
        const ImportResult result = fx.Import(fx.WriteLines(lines));
        QCOMPARE(result.outcome, ImportOutcome::Failed);
        QCOMPARE(result.groupedLines, 200);
        const QStringList texts = fx.prompter.Texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith("refused (SQLSTATE P0001)"), qPrintable(texts[0]));
        QCOMPARE(fx.Count("Orders"), 229);
        QCOMPARE(fx.Value("SELECT COUNT(*) FROM Orders WHERE OrderID <= 200").toInt(), 200);
        QVERIFY(
            fx.LogText(QDir(fx.db.Dir()).filePath("Error.log")).contains("ERROR: LAST TEXT LINE:\r\n" + lines[229]));
    }

    // Only the lines that would ask, tell, fail or update a row of their own group go line by line: here the
    // first line that names a user again, which an earlier line of its group inserted.
    void groupsTakeEveryLineTheyCan()
    {
        {
            ImportFixture sqlite(SqlEngine::Sqlite);
            QCOMPARE(sqlite.Import(sqlite.WriteLines(ManyLines(5))).groupedLines, 0);
        }
        ImportFixture fx(SqlEngine::Postgres);
        const ImportResult result = fx.Import(fx.WriteLines(ManyLines(230)));
        QCOMPARE(result.outcome, ImportOutcome::Finished);
        QCOMPARE(result.groupedLines, 229);
        // No group was undone and done again, which would have drawn keys twice.
        QCOMPARE(fx.Value("SELECT MAX(UserID) FROM Users").toInt(), 40);
        QCOMPARE(fx.Value("SELECT MAX(OrderID) FROM Orders").toInt(), 230);
    }
};

VELMORA_TEST(TestImportEngines)
#include "tst_importengines.moc"
