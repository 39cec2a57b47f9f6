/*
 * Runs whole imports of reseller order files against a test database and compares what they leave
 * behind: outcome and counters, dialogs, host panels, table rows and log files. A test writes an
 * order file through the fixture, queues scripted answers, starts the import and then reads the
 * results back. Tests and import meet in the globals gDatabase and g(), and tests that change
 * fixtures midway destroy the old one before building the next. The prompter and the host keep
 * their records across imports, so a test that imports twice either clears them or expects the
 * sum.
 */
#include "ImportFixture.h"
#include "common/CrossWindowValues.h"
#include "data/FieldReaders.h"
#include "support/TestMain.h"

#include <QRegularExpression>

namespace {

const QString kLineA = ImportFixture::Line(ImportFixture::Values());

// Builds the summary text the import is expected to show and log. `counts` must hold six values in
// the order of the captions: new, skipped and updated users, then the same three for orders.
QString SummaryOf(const QStringList& products, const QList<int>& counts)
{
    QString text = QStringLiteral("You have completed import orders for the following products:\r\n");
    // A product line ends in a bare carriage return, unlike the count lines: {"Zeta Notes"} gives
    // "\tZeta Notes\r".
    for (const QString& product : products)
        text += QLatin1Char('\t') + product + QLatin1Char('\r');
    const char* const captions[] = {"Number of new users: ",
                                    "Number of skipped users: ",
                                    "Number of updated users: ",
                                    "Number of new orders: ",
                                    "Number of skipped orders: ",
                                    "Number of updated orders: "};
    QStringList lines;
    for (int i = 0; i < 6; ++i)
        lines << QLatin1String(captions[i]) + QLatin1Char('\t') + QString::number(counts[i]);
    // The join puts line ends between the counts only, so the text stops right after the last
    // number. The log test relies on that when it compares up to the end of the log.
    return text + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n"));
}

// Every row of both tables as text, to compare two databases.
QString Dump()
{
    QString dump;
    for (const char* table : {"Users", "Orders"}) {
        // Sorting by the first column gives the rows a fixed order, without which two equal
        // databases could give different text.
        RecordSet rs
            = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
        for (; !rs.Eof(); rs.MoveNext()) {
            for (int i = 0; i < rs.FieldCount(); ++i)
                dump += rs.Fields(i).value.toString() + QLatin1Char('|');
            dump += QLatin1Char('\n');
        }
    }
    return dump;
}

// Answers the import's questions from its queue; as it answers the question that starts with `trigger`, another user
// writes `statement` through a connection of its own.
class OtherUserWritesDuringAQuestion : public ScriptedPrompter
{
public:
    // Opens the second connection before the import starts, so that a failed connection stops the
    // test here instead of in the middle of a question.
    OtherUserWritesDuringAQuestion(const QString& trigger, const QString& statement)
        : m_trigger(trigger)
        , m_statement(statement)
    {
        DbError error;
        m_other = OpenSecondConnection(&error);
        if (!m_other)
            throw DatabaseFailure(error);
    }

    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override
    {
        // The exchange empties m_statement as it runs, so the write happens once even if a later
        // question has the same start. It runs before the answer is returned, so the row is there
        // when the import goes on.
        if (!m_statement.isEmpty() && text.startsWith(m_trigger))
            m_other->Execute(std::exchange(m_statement, QString()));
        return ScriptedPrompter::AskWithButtons(text, captions, caption);
    }

private:
    QString m_trigger;
    // Empty once the statement has run.
    QString m_statement;
    std::unique_ptr<Database> m_other;
};

} // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which then runs once for each row.
class TestImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, and before each row of a data-driven one, so
    // rows do not see one another's users and orders.
    void init() { m_fx = std::make_unique<ImportFixture>(); }
    // Runs after a failed test as well, so the next test does not inherit its fixture.
    void cleanup() { m_fx.reset(); }

    void noMappingAsksForNoFile();
    void summaryListsProductsInOrderAndSelectsTheLast();
    void blankLinesArePassedOverAndAnEmptyFileFinishes();
    void headerLineFailsOnItsQuantity();
    void fieldCounts();
    void amounts_data();
    void amounts();
    void productMissingOnThirdLine();
    void answers_data();
    void answers();
    void questionsLookAgainAtWhatAnotherUserWrote_data();
    void questionsLookAgainAtWhatAnotherUserWrote();
    void updateWritesOnlyWhatTheFileHolds();
    void emptyEmailAlwaysInsertsItsOwnUser();
    void hostileTextRoundTrips();
    void lineEndingsGiveTheSameDatabase();
    void encodingsGiveTheSameNames();
    void logRecordsAreAppended();
    void databaseFailureUndoesTheLineAndKeepsEarlierLines_data();
    void databaseFailureUndoesTheLineAndKeepsEarlierLines();
    void failureRecordNamesTheFailingLinesOwnStatement_data();
    void failureRecordNamesTheFailingLinesOwnStatement();
    void failuresBeforeTheFirstLine();
    void logFileThatIsTheOrderFileIsRefused();
    void deviceTypesPastTheBoundAreLookedUpAgain();

private:
    // Owned here and replaced midway by the tests that compare several databases.
    std::unique_ptr<ImportFixture> m_fx;
};

// A reseller added without a format mapping ends the import before the file dialog. The path
// passed to Import is therefore not asked for, and the list of dialog titles stays empty.
void TestImport::noMappingAsksForNoFile()
{
    ImportInputs inputs = m_fx->Inputs();
    inputs.resellerID = m_fx->AddReseller(QStringLiteral("PalmGear"));
    QCOMPARE(m_fx->Import(m_fx->WriteLines({kLineA}), inputs).outcome, ImportOutcome::NoMapping);
    QCOMPARE(m_fx->prompter.Texts(), QStringList{"A file format for this resellers' Orders File is required"});
    QVERIFY(m_fx->prompter.fileDialogTitles.isEmpty());
}

void TestImport::summaryListsProductsInOrderAndSelectsTheLast()
{
    // Three orders of one user: R-1 for Zeta Notes, R-1 for Ski Tracker and R-3 for Zeta Notes.
    // The second counts as new although its order ID repeats, because its product differs.
    const QString path = m_fx->WriteLines({ImportFixture::Line(kResellerOrderID, "R-1"),
                                           ImportFixture::Line(kProductName, "Ski Tracker"),
                                           ImportFixture::Line(kResellerOrderID, "R-3")});
    const ImportResult result = m_fx->Import(path);
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QCOMPARE(m_fx->prompter.fileDialogTitles, QStringList{"Please choose a file to Import:"});
    // The first line inserts the user and the other two update it, hence 1, 0, 2. Zeta Notes
    // occurs twice in the file but is listed once, at its first place.
    QCOMPARE(m_fx->prompter.Texts(), QStringList{SummaryOf({"Zeta Notes", "Ski Tracker"}, {1, 0, 2, 3, 0, 0})});
    // The last entry of the product list is selected, which is not the product of the last line:
    // that one is Zeta Notes.
    QCOMPARE(m_fx->host.selectedProducts, QStringList{"Ski Tracker"});
    QCOMPARE(m_fx->host.panels[0], QStringLiteral("Processing Record:3"));
    QCOMPARE(m_fx->host.panels[1], QStringLiteral("New Users:1"));
    QCOMPARE(m_fx->host.panels[2], QStringLiteral("New Orders:3"));
    // Every order is the one user's, new and not yet e-mailed.
    QCOMPARE(m_fx->Value("SELECT COUNT(*) FROM Orders WHERE UserID=1 AND EmailSent=No AND ResellerID=1").toInt(), 3);
}

void TestImport::blankLinesArePassedOverAndAnEmptyFileFinishes()
{
    const QString lineB = ImportFixture::Line(kResellerOrderID, "R-2");
    // Blank lines stand before, between and after the two orders. If one were taken for an order
    // line, the counts or the outcome would change.
    m_fx->Import(m_fx->WriteFile(("\r\n\r\n" + kLineA + "\r\n\r\n\r\n" + lineB + "\r\n\r\n").toUtf8()));
    QCOMPARE(m_fx->prompter.Texts(), QStringList{SummaryOf({"Zeta Notes"}, {1, 0, 1, 2, 0, 0})});

    // Both lists still hold the first import's entries, so they are cleared to let the checks
    // below see the second import alone.
    m_fx->prompter.shown.clear();
    m_fx->host.selectedProducts.clear();
    // A file of nothing but line ends, in all three styles, still finishes and shows a summary of
    // zeros. With no product met there is none to select.
    QCOMPARE(m_fx->Import(m_fx->WriteFile("\r\n\n\r")).outcome, ImportOutcome::Finished);
    QCOMPARE(m_fx->prompter.Texts(), QStringList{SummaryOf({}, {0, 0, 0, 0, 0, 0})});
    QVERIFY(m_fx->host.selectedProducts.isEmpty());
}

void TestImport::headerLineFailsOnItsQuantity()
{
    // Column titles in place of values: "Order Date" is no date and "Quantity" is no number.
    const QString header = QStringLiteral("Order ID,Device,Type,Order Date,Quantity,Product");
    QCOMPARE(m_fx->Import(m_fx->WriteLines({header, kLineA})).outcome, ImportOutcome::Failed);
    // Both messages belong to one run. The date text brings up the first, and the quantity text
    // the one that ends the import.
    QCOMPARE(m_fx->prompter.Texts(), (QStringList{"Wrong date format (error 13)", kFileFormatMessage}));
    QCOMPARE(m_fx->Count("Users"), 0);
    const QString log = m_fx->LogText(QDir(m_fx->db.Dir()).filePath("Error.log"));
    // The line failed while its fields were being read, before it had run a statement of its own,
    // so the record says (none) in place of a command.
    QCOMPARE(log, "\r\nERROR: LAST TEXT LINE:\r\n" + header + "\r\n\r\nERROR: LAST DB COMMAND:\r\n(none)\r\n");
}

// A line may have up to 51 fields. The first part tests the length of the line, the second the
// field numbers in the mapping.
void TestImport::fieldCounts()
{
    QStringList values = ImportFixture::Values();
    // Fills the default line up to exactly 51 fields, the longest that is accepted.
    while (values.size() < 51)
        values << QStringLiteral("extra");
    QCOMPARE(m_fx->Import(m_fx->WriteLines({ImportFixture::Line(values)})).outcome, ImportOutcome::Finished);

    m_fx->prompter.shown.clear();
    // The 52nd field goes over the limit.
    values << QStringLiteral("one too many");
    const QString path = m_fx->WriteLines({ImportFixture::Line(kResellerOrderID, "R-2"), ImportFixture::Line(values)});
    QCOMPARE(m_fx->Import(path).outcome, ImportOutcome::Failed);
    QCOMPARE(m_fx->prompter.Texts(), QStringList{"Subscript out of range (9)"});
    // R-1 from the first import and R-2 from the line before the overlong one: a failing line does
    // not take earlier lines with it.
    QCOMPARE(m_fx->Count("Orders"), 2);

    // A field number beyond the last slot fails as well; one the line does not reach reads as empty.
    m_fx->prompter.shown.clear();
    // The same limit holds for the mapping: field 52 is refused even though this line is much
    // shorter than that.
    m_fx->Map(kComments, 52);
    m_fx->Import(m_fx->WriteLines({kLineA}));
    QCOMPARE(m_fx->prompter.Texts(), QStringList{"Subscript out of range (9)"});
    m_fx->prompter.shown.clear();
    m_fx->Map(kComments, 51);
    // Field 51 for the comments now passes as empty text. Field 40 is empty too, but an empty
    // quantity is no number, so the message is the one about the file format and not the subscript
    // one.
    m_fx->Map(kQuantity, 40);
    m_fx->Import(m_fx->WriteLines({kLineA}));
    QCOMPARE(m_fx->prompter.Texts(), QStringList{kFileFormatMessage});
}

// Spellings of a price and the value each should be stored as. Parentheses mean a negative amount,
// and a dollar sign may stand before or after the minus.
void TestImport::amounts_data()
{
    // The field that the price is read from; 0 means that the file has no price column.
    QTest::addColumn<int>("fieldNumber");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("price"); // invalid: the run fails with the file-format message

    QTest::newRow("(7)") << 10 << "(7)" << QVariant(-7.0);
    QTest::newRow("-7") << 10 << "-7" << QVariant(-7.0);
    QTest::newRow("$-7") << 10 << "$-7" << QVariant(-7.0);
    QTest::newRow("-$7") << 10 << "-$7" << QVariant(-7.0);
    QTest::newRow("($7.50)") << 10 << "($7.50)" << QVariant(-7.5);
    // Parentheses around a minus do not cancel it: the result is -7, not 7.
    QTest::newRow("(-7) stays negative") << 10 << "(-7)" << QVariant(-7.0);
    QTest::newRow("+7") << 10 << "+7" << QVariant(7.0);
    QTest::newRow("$12.50") << 10 << "$12.50" << QVariant(12.5);
    // An empty price fails when the column is mapped, whereas the last row, with no column mapped,
    // stores 0.
    QTest::newRow("empty, mapped") << 10 << "" << QVariant();
    QTest::newRow("not a number") << 10 << "7 USD" << QVariant();
    // Two signs are no number, rather than a minus times a minus.
    QTest::newRow("($-5)") << 10 << "($-5)" << QVariant();
    QTest::newRow("--5") << 10 << "--5" << QVariant();
    QTest::newRow("-$-5") << 10 << "-$-5" << QVariant();
    QTest::newRow("+-5") << 10 << "+-5" << QVariant();
    // A plus inside parentheses is accepted and changes nothing: the amount is still -5.
    QTest::newRow("(+5)") << 10 << "(+5)" << QVariant(-5.0);
    QTest::newRow("empty, not mapped") << 0 << "" << QVariant(0.0);
}

void TestImport::amounts()
{
    QFETCH(int, fieldNumber);
    QFETCH(QString, text);
    QFETCH(QVariant, price);
    m_fx->Map(kPrice, fieldNumber);
    const ImportResult result = m_fx->Import(m_fx->WriteLines({ImportFixture::Line(kPrice, text)}));
    // An invalid QVariant is the data table's mark for a price that must be refused.
    if (!price.isValid()) {
        QCOMPARE(result.outcome, ImportOutcome::Failed);
        QCOMPARE(m_fx->prompter.Texts(), QStringList{kFileFormatMessage});
        // The user stands on the same line as the price, so the refused line must not leave one
        // behind either.
        QCOMPARE(m_fx->Count("Users"), 0);
        return;
    }
    QCOMPARE(result.outcome, ImportOutcome::Finished);
    // The query needs no condition, since the row's own fixture holds just this one order.
    QCOMPARE(m_fx->Value("SELECT Price FROM Orders").toDouble(), price.toDouble());
}

void TestImport::productMissingOnThirdLine()
{
    const QString logPath = QDir(m_fx->db.Dir()).filePath("import.log");
    // A value other than 0, so that the check for 0 after the run can tell a reset from a value
    // that was not touched.
    g().gCurrentProductID = 7;
    // The lines after the third fill the reader's queue ahead of the run, which stops all the same.
    const QString path = m_fx->WriteLines(QStringList{kLineA,
                                                      ImportFixture::Line(kProductName, "Ski Tracker"),
                                                      ImportFixture::Line(kProductName, "Tom's <b>New</b> App")}
                                          + QStringList(10000, kLineA));
    const ImportResult result = m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, logPath));
    QCOMPARE(result.outcome, ImportOutcome::ProductNotFound);
    // The line that stopped the run is counted as well, and none of the 10000 lines queued behind
    // it.
    QCOMPARE(result.counts.records, 3);
    // The product name appears as it stands in the file, apostrophe and markup included.
    QCOMPARE(m_fx->prompter.Texts(),
             QStringList{"Product 'Tom's <b>New</b> App' not found. Please create this product in the database, then "
                         "import it again. Do you wish to create this new product now?"});
    QCOMPARE(m_fx->prompter.shown[0].buttons, Prompter::Buttons::YesNo);
    // No answer was queued, and the scripted prompter's reply then leads to the new product, which
    // the host is given under its exact name.
    QCOMPARE(m_fx->host.createdProducts, QStringList{"Tom's <b>New</b> App"});
    QCOMPARE(g().gCurrentProductID, 0);
    QVERIFY(m_fx->host.selectedProducts.isEmpty());
    // The two lines before the missing product keep their orders, though the run did not finish.
    QCOMPARE(m_fx->Count("Orders"), 2);
    QCOMPARE(m_fx->Count("Users"), 1);
    // The log ends with what the first two lines wrote: a start record and the second line's user update.
    const QString log = m_fx->LogText(logPath);
    QVERIFY(log.endsWith("\r\nUPDATED USER:\r\n" + ImportFixture::Line(kProductName, "Ski Tracker") + "\r\n"));
    // A run that stops here writes no summary to the log.
    QVERIFY(!log.contains("SUMMARY"));

    // Declined: the editor stays closed.
    m_fx->prompter.answers.enqueue(Prompter::Answer::No);
    m_fx->Import(path);
    // Still the one product from the first run, because the host's list was not cleared in
    // between.
    QCOMPARE(m_fx->host.createdProducts.size(), 1);
}

// Rows for questions about users and orders that already exist. In the first two columns 2 stands
// for asking and 0 for skipping without a question.
void TestImport::answers_data()
{
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("orders");
    QTest::addColumn<QStringList>("choices");
    // Questions only; the summary that follows them is added in the test.
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<int>>("counts");

    // Three lines of one user and one reseller order ID: the first inserts both.
    QTest::newRow("user Skip all") << 2 << 0 << QStringList{"Skip all"} << 1 << QList<int>{1, 2, 0, 1, 2, 0};
    // The second line's No skips the user and the third line's Yes updates it. The orders are set
    // to be skipped, so both repeats count as skipped orders.
    QTest::newRow("user No") << 2 << 0 << QStringList{"No", "Yes"} << 2 << QList<int>{1, 1, 1, 1, 2, 0};
    // One answer settles the rest of the run: the second line asks, the third is updated without a
    // question.
    QTest::newRow("order Update all") << 0 << 2 << QStringList{"Update all"} << 1 << QList<int>{1, 2, 0, 1, 0, 2};
    // One order ends up updated and one skipped. No is the answer that skips, so the closed dialog
    // is the one that updates.
    QTest::newRow("closed dialog") << 0 << 2 << QStringList{"", "No"} << 2 << QList<int>{1, 2, 0, 1, 1, 1};
    // User questions still come after the orders were set to Update all, and the reverse.
    QTest::newRow("both asked") << 2 << 2 << QStringList{"No", "Update all", "Update all"} << 3
                                << QList<int>{1, 1, 1, 1, 0, 2};
}

// Imports the same line three times with the row's answers. In "both asked", line two skips the
// user on No and sets the orders to Update all; line three asks about the user alone, which makes
// three questions.
void TestImport::answers()
{
    QFETCH(int, users);
    QFETCH(int, orders);
    QFETCH(QStringList, choices);
    QFETCH(int, questions);
    QFETCH(QList<int>, counts);
    const QString logPath = QDir(m_fx->db.Dir()).filePath("import.log");
    // The answers are taken in this order, so they have to be queued before the import starts.
    for (const QString& choice : choices)
        m_fx->prompter.choices.enqueue(choice);
    const ImportResult result = m_fx->Import(m_fx->WriteLines({kLineA, kLineA, kLineA}),
                                             m_fx->Inputs(ExistingAction(users), ExistingAction(orders), logPath));
    const ImportCounts& c = result.counts;
    // The same order of six as in SummaryOf, so a row of the data table reads like the summary.
    QCOMPARE((QList<int>{c.newUsers, c.skippedUsers, c.updatedUsers, c.newOrders, c.skippedOrders, c.updatedOrders}),
             counts);
    // The extra dialog is the summary at the end.
    QCOMPARE(m_fx->prompter.shown.size(), questions + 1);
    // An answer left over would mean that fewer questions were asked than the row expects.
    QVERIFY(m_fx->prompter.choices.isEmpty());
    const QString log = m_fx->LogText(logPath);
    // The log gets one record for each update. New and skipped rows show up only in the summary,
    // whose captions are in lower case and so are not counted here.
    QCOMPARE(log.count("UPDATED USER:"), c.updatedUsers);
    QCOMPARE(log.count("UPDATED ORDER:"), c.updatedOrders);
    const ScriptedPrompter::Shown& first = m_fx->prompter.shown[0];
    QCOMPARE(first.caption, QStringLiteral("Import orders"));
    // When both kinds are asked about, the user question of a line comes before the order
    // question. The two texts differ in their last part: e-mail address or product.
    QCOMPARE(first.text,
             users == 2 ? QStringLiteral("Would you like to update user details with the following:\r05-03-2003,"
                                         "Anna Smith,anna@example.com ?")
                        : QStringLiteral("Would you like to update order details with the following:\r05-03-2003,"
                                         "Anna Smith,Zeta Notes ?"));
}

void TestImport::questionsLookAgainAtWhatAnotherUserWrote_data()
{
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("userExists");
    // The first word that differs between the two question texts, in the order in which the
    // questions must appear.
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QList<int>>("counts");

    // Anna is not there when her line is read, and the order R-1 is (another user's): while the order question is
    // open, another user adds Anna. She is found again and updated, or asked about, rather than added twice.
    QTest::newRow("user added during the order question, users updated")
        << int(ExistingAction::Update) << false << QStringList{"order"} << QList<int>{0, 0, 1, 0, 0, 1};
    // Anna turns up only after the order question, so here the user question comes second, the
    // reverse of the usual order.
    QTest::newRow("user added during the order question, users asked")
        << int(ExistingAction::Ask) << false << QStringList{"order", "user"} << QList<int>{0, 0, 1, 0, 0, 1};
    // Anna is there and R-1 is not: while the user question is open, another user adds the order R-1 for her.
    QTest::newRow("order added during the user question")
        << int(ExistingAction::Ask) << true << QStringList{"user", "order"} << QList<int>{0, 0, 1, 0, 0, 1};
}

void TestImport::questionsLookAgainAtWhatAnotherUserWrote()
{
    QFETCH(int, users);
    QFETCH(bool, userExists);
    QFETCH(QStringList, questions);
    QFETCH(QList<int>, counts);
    const QString addAnna = QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('Anna', 'anna@example.com')");
    // The order for R-1 needs an owner. It is Old when Anna is still missing, and Anna when she is
    // there from the start.
    int owner = m_fx->AddUser("Old", "old@example.com");
    if (userExists) {
        m_fx->db.Exec(addAnna);
        // Her ID is read back before addOrder is built below, because the owner's ID becomes part
        // of that statement's text.
        owner = m_fx->Value("SELECT UserID FROM Users WHERE Email = 'anna@example.com'").toInt();
    }
    const QString addOrder = QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, "
                                            "EmailSent) VALUES (%1, %2, %3, 'R-1', No)")
                                 .arg(owner)
                                 .arg(m_fx->zeta)
                                 .arg(m_fx->reseller);
    // Of the two rows one is in place before the import and the other arrives during the question:
    // here the order comes first and Anna later.
    if (!userExists)
        m_fx->db.Exec(addOrder);
    // The trigger has to match the start of the question that opens first, or the other user's row
    // is not written at all.
    OtherUserWritesDuringAQuestion asked(userExists ? "Would you like to update user details"
                                                    : "Would you like to update order details",
                                         userExists ? addOrder : addAnna);
    // The import puts its dialogs to this prompter instead of the fixture's, so the file name is
    // queued here and the import is called directly.
    asked.fileNames.enqueue(m_fx->WriteLines({kLineA}));
    const ImportResult result
        = ImportResellerFile(m_fx->Inputs(ExistingAction(users), ExistingAction::Ask), m_fx->host);

    QCOMPARE(result.outcome, ImportOutcome::Finished);
    QStringList shown = asked.Texts();
    // One more than the questions, for the summary.
    QCOMPARE(shown.size(), questions.size() + 1);
    for (int i = 0; i < questions.size(); ++i)
        QVERIFY2(shown[i].startsWith("Would you like to update " + questions[i] + " details"), qPrintable(shown[i]));
    const ImportCounts& c = result.counts;
    QCOMPARE((QList<int>{c.newUsers, c.skippedUsers, c.updatedUsers, c.newOrders, c.skippedOrders, c.updatedOrders}),
             counts);
    // One row, renamed from Anna to Anna Smith: the import updated the row the other user wrote
    // and added no second one.
    QCOMPARE(m_fx->Rows("SELECT Name FROM Users WHERE Email = 'anna@example.com'"), QStringList{"Anna Smith"});
    QCOMPARE(m_fx->Count("Users"), 2);
    // The order was updated in place, so there is still only the one.
    QCOMPARE(m_fx->Count("Orders"), 1);
}

void TestImport::updateWritesOnlyWhatTheFileHolds()
{
    m_fx->Import(m_fx->WriteLines({kLineA}));
    // The order and the user are moved away from what the import writes, so that the checks below
    // can see the update set them back.
    m_fx->db.Exec("UPDATE Orders SET EmailSent=Yes");
    m_fx->db.Exec("UPDATE Users SET UserStatus=2");
    // Field number 0 takes these values out of the mapping, as if the second file had no such
    // columns.
    for (ImportValue value : {kRegCode, kPrice, kOrderDate, kDeviceType, kAddress1})
        m_fx->Map(value, 0);
    QStringList values = ImportFixture::Values();
    values[kComments] = "changed";
    values[kUserName] = "Anna O'Brien";
    // Same e-mail, order ID and product as before, so the line updates both rows. The new name
    // also carries an apostrophe through an UPDATE.
    m_fx->Import(m_fx->WriteLines({ImportFixture::Line(values)}),
                 m_fx->Inputs(ExistingAction::Update, ExistingAction::Update));

    RecordSet order = gDatabase->OpenRecordset("SELECT * FROM Orders");
    QCOMPARE(GetDecodedFieldString(order.Fields("Comments"), {}), QStringLiteral("changed"));
    // An update marks the order as not yet e-mailed again, although the file says nothing about
    // that.
    QCOMPARE(GetFieldBool(order.Fields("EmailSent")), false);
    QCOMPARE(GetFieldString(order.Fields("RegCode"), {}), QStringLiteral("REG-1"));
    // In a new order an unmapped price is stored as 0, but in an update it must leave the 19.95
    // alone.
    QCOMPARE(order.Fields("Price").value.toDouble(), 19.95);
    QCOMPARE(order.Fields("OrderDate").value.toDate(), QDate(2003, 3, 5));
    QCOMPARE(order.Fields("DeviceType").value.toInt(), 1);
    RecordSet user = gDatabase->OpenRecordset("SELECT * FROM Users");
    QCOMPARE(GetDecodedFieldString(user.Fields("Name"), {}), QStringLiteral("Anna O'Brien"));
    QCOMPARE(GetDecodedFieldString(user.Fields("Address1"), {}), QStringLiteral("1 Road"));
    // The update sets the status back to 1 from the 2 written above.
    QCOMPARE(user.Fields("UserStatus").value.toInt(), 1);
    QCOMPARE(user.Fields("UserRegistrationDate").value.toDate(), QDate(2003, 3, 5));
}

void TestImport::emptyEmailAlwaysInsertsItsOwnUser()
{
    // A user who already has an empty e-mail. If the empty text were used for matching, both lines
    // of the file would land on this row.
    const int old = m_fx->AddUser("Old", "");
    QStringList second = ImportFixture::Values();
    second[kResellerOrderID] = "R-2";
    second[kEmail] = "";
    second[kUserName] = "Second";
    const QString path = m_fx->WriteLines({ImportFixture::Line(kEmail, ""), ImportFixture::Line(second)});
    m_fx->Import(path);
    // Old and one new user for each of the two lines, which do not match one another either.
    QCOMPARE(m_fx->Count("Users"), 3);
    QCOMPARE(m_fx->Value(QString("SELECT Name FROM Users WHERE UserID=%1").arg(old)).toString(), QStringLiteral("Old"));
    // Old has ID 1, so the orders belong to the two new users in the order of their lines.
    QCOMPARE(m_fx->Rows("SELECT UserID FROM Orders ORDER BY OrderID"), (QStringList{"2", "3"}));
}

void TestImport::hostileTextRoundTrips()
{
    // Quotes, markup, a separator and accented letters. Stored text uses ÿ for an apostrophe, as
    // the logged statement with 'itÿs' shows, so a real ÿ in the input is the hard case: it must
    // not come back as an apostrophe.
    const QString hostile = QStringLiteral("O'Brien|x <b>y</b> \"q\" Zoë ÿþ");
    const int product = m_fx->AddProduct(hostile);
    const int device = m_fx->Insert(
        QStringLiteral("INSERT INTO DeviceType (DeviceType) VALUES (%1)").arg(QuoteForDatabase(hostile)));
    QStringList values = ImportFixture::Values();
    // The number added to each text makes the values differ, so a value written to the wrong
    // column is noticed. The date, the quantity and the price stay as they are because they have
    // to parse.
    for (int value = 0; value < kImportValueCount; ++value)
        if (value != kOrderDate && value != kQuantity && value != kPrice)
            values[value] = hostile + QString::number(value);
    // These two are looked up by name and must equal the rows inserted above, so they go without
    // the number.
    values[kProductName] = hostile;
    values[kDeviceType] = hostile;
    m_fx->Import(m_fx->WriteLines({ImportFixture::Line(values)}));
    QCOMPARE(m_fx->Value("SELECT COUNT(*) FROM Orders WHERE ProductID=" + QString::number(product)).toInt(), 1);
    QCOMPARE(m_fx->Value("SELECT DeviceType FROM Orders").toInt(), device);

    const struct
    {
        const char* table;
        const char* column;
        ImportValue value;
        // True for columns that hold the text exactly as it came; the others are stored encoded
        // and must be decoded before the comparison.
        bool verbatim;
    } columns[] = {
        {"Orders", "ResellerOrderID", kResellerOrderID, true},
        {"Orders", "RegCode", kRegCode, true},
        {"Orders", "DeviceUniqueName", kDeviceUniqueName, false},
        {"Orders", "Comments", kComments, false},
        {"Orders", "Status", kStatus, false},
        {"Orders", "Special4", kSpecial4, false},
        {"Users", "Name", kUserName, false},
        {"Users", "Email", kEmail, false},
        {"Users", "ZIP", kZip, false},
        {"Users", "Fax", kFax, false},
        {"Users", "CellularPhone", kCellPhone, false},
    };
    for (const auto& c : columns) {
        RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT %1 FROM %2").arg(c.column, c.table));
        const Field field = rs.Fields(0);
        // `value` is also the index into the list the line was made from, so the expected text
        // comes straight from the input.
        QCOMPARE(c.verbatim ? GetFieldString(field, {}) : GetDecodedFieldString(field, {}), values[c.value]);
    }
    // A second run finds the user and the order by their hostile e-mail and reseller order ID.
    const ImportResult again = m_fx->Import(m_fx->WriteLines({ImportFixture::Line(values)}));
    // The default inputs update existing users and skip existing orders, so these two counts show
    // that both were found. A failed match would have counted them as new.
    QCOMPARE(again.counts.updatedUsers, 1);
    QCOMPARE(again.counts.skippedOrders, 1);
}

void TestImport::lineEndingsGiveTheSameDatabase()
{
    // The second line has another user but the same order ID and product, so it adds Bob and no
    // order. The third has another product and adds one.
    const QStringList lines
        = {kLineA, ImportFixture::Line(kEmail, "bob@example.com"), ImportFixture::Line(kProductName, "Ski Tracker")};
    QStringList dumps;
    for (const char* end : {"\r\n", "\n", "\r"}) {
        // Destroyed first on purpose: assigning alone would build the new fixture while the old
        // one still exists, and both work with the global gDatabase.
        m_fx.reset();
        m_fx = std::make_unique<ImportFixture>();
        m_fx->Import(m_fx->WriteFile((lines.join(QLatin1String(end)) + QLatin1String(end)).toUtf8()));
        // Guards the comparison below: three dumps that were all empty or cut short would be equal
        // too.
        QCOMPARE(m_fx->Count("Orders"), 2);
        dumps << Dump();
    }
    QCOMPARE(dumps[1], dumps[0]);
    QCOMPARE(dumps[2], dumps[0]);
}

void TestImport::encodingsGiveTheSameNames()
{
    // The @ holds the place of text that is put in as raw bytes afterwards, so that the file has
    // exactly the bytes of the encoding under test.
    const QByteArray line = ImportFixture::Line(kUserName, "@").toUtf8();
    // In Windows-1252 the byte E9 is é and 80 is the euro sign. Neither fits into valid UTF-8
    // where it stands here.
    const QByteArray windows = QByteArray(line).replace('@', "Ren\xE9 \x80");
    // The same text as UTF-8, with the three bytes of the byte-order mark in front of the line.
    const QByteArray utf8 = "\xEF\xBB\xBF" + QByteArray(line).replace('@', "Ren\xC3\xA9 \xE2\x82\xAC");
    for (const QByteArray& bytes : {windows, utf8}) {
        m_fx.reset();
        m_fx = std::make_unique<ImportFixture>();
        m_fx->Import(m_fx->WriteFile(bytes + "\r\n"));
        RecordSet rs = gDatabase->OpenRecordset("SELECT Name FROM Users");
        QCOMPARE(GetDecodedFieldString(rs.Fields(0), {}), QStringLiteral("René €"));
        // The byte-order mark is not part of the first field.
        QCOMPARE(m_fx->Value("SELECT ResellerOrderID FROM Orders").toString(), QStringLiteral("R-1"));
    }
}

void TestImport::logRecordsAreAppended()
{
    const QString logPath = QDir(m_fx->db.Dir()).filePath("import.log");
    // The log already has text from before, which the import must keep and write after.
    m_fx->WriteFile("earlier run\r\n", "import.log");
    // Only the comment differs, so the second line finds the user and the order of the first and
    // updates both.
    const QString lineB = ImportFixture::Line(kComments, "again");
    m_fx->Import(m_fx->WriteLines({kLineA, lineB}),
                 m_fx->Inputs(ExistingAction::Update, ExistingAction::Update, logPath));
    const QString log = m_fx->LogText(logPath);
    // The time of the run is not known beforehand, so the first record is matched by its shape,
    // such as "Mar 5 2003, 01:02:03 PM:". The pattern starts with the old text, which proves that
    // it is still at the top.
    static const QRegularExpression start(
        "^earlier run\r\n\r\n\r\nSTART IMPORT on [A-Z][a-z]{2} \\d{1,2} \\d{4}, \\d{2}:\\d{2}:\\d{2} [AP]M:\r\n");
    const QRegularExpressionMatch match = start.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log));
    // After the start record the log is compared to the last character. The first line only
    // inserted rows and so has no record of its own.
    QCOMPARE(log.mid(match.capturedEnd()),
             "\r\nUPDATED USER:\r\n" + lineB + "\r\n\r\nUPDATED ORDER:\r\n" + lineB + "\r\n\r\n\r\nIMPORT SUMMARY:\r\n"
                 + SummaryOf({"Zeta Notes"}, {1, 0, 1, 1, 0, 1}));
}

void TestImport::databaseFailureUndoesTheLineAndKeepsEarlierLines_data()
{
    QTest::addColumn<QString>("raise");
    QTest::addColumn<QString>("email");
    // The user the refused order was written for, as the logged statement must show: 2 for the new
    // Bob, 1 for Anna, who is there from the first line.
    QTest::addColumn<int>("userID");
    // The failing line's second write fails after its first one inserted or updated a user. ABORT undoes the
    // failing statement only; ROLLBACK the whole transaction, with the first line in it (as PostgreSQL does
    // with either).
    QTest::newRow("new user, statement undone") << "ABORT"
                                                << "bob@example.com" << 2;
    QTest::newRow("new user, transaction undone") << "ROLLBACK"
                                                  << "bob@example.com" << 2;
    QTest::newRow("updated user, statement undone") << "ABORT"
                                                    << "anna@example.com" << 1;
    QTest::newRow("updated user, transaction undone") << "ROLLBACK"
                                                      << "anna@example.com" << 1;
}

void TestImport::databaseFailureUndoesTheLineAndKeepsEarlierLines()
{
    QFETCH(QString, raise);
    QFETCH(QString, email);
    QFETCH(int, userID);
    // Makes the database refuse the order with this ID, in the way the row names, while the writes
    // before it go through.
    m_fx->RefuseOrder("R-BAD", qPrintable(raise));
    QStringList bad = ImportFixture::Values();
    bad[kResellerOrderID] = "R-BAD";
    bad[kEmail] = email;
    bad[kUserName] = "Bob Jones";
    // The apostrophe lets the check of the logged statement see the encoded form.
    bad[kComments] = "it's";
    const QString badLine = ImportFixture::Line(bad);
    QCOMPARE(m_fx->Import(m_fx->WriteLines({kLineA, badLine, kLineA})).outcome, ImportOutcome::Failed);
    const QStringList texts = m_fx->prompter.Texts();
    QCOMPARE(texts.size(), 1);
    // The engines report the same refusal with different codes, and PostgreSQL adds more text
    // after its own, so there only the start is compared.
    if (TestEngine() == SqlEngine::Sqlite)
        QCOMPARE(texts[0], QStringLiteral("refused (1811)"));
    else
        QVERIFY2(texts[0].startsWith("refused (SQLSTATE P0001) ("), qPrintable(texts[0]));
    // The failing line's user write is gone with it; the first line is whole.
    QCOMPARE(m_fx->Rows("SELECT Email, Name FROM Users"), QStringList{"anna@example.com Anna Smith"});
    QCOMPARE(m_fx->Rows("SELECT u.Email, o.ResellerOrderID FROM Orders o INNER JOIN Users u ON u.UserID = o.UserID"),
             QStringList{"anna@example.com R-1"});
    // Without a log file in the inputs, the failure record still goes to Error.log in the
    // database's folder.
    const QString log = m_fx->LogText(QDir(m_fx->db.Dir()).filePath("Error.log"));
    QVERIFY2(log.startsWith("\r\nERROR: LAST TEXT LINE:\r\n" + badLine
                            + "\r\n\r\nERROR: LAST DB COMMAND:\r\n"
                              "INSERT INTO Orders (UserID, ResellerID, ResellerOrderID, "),
             qPrintable(log));
    // The statement as it ran, with its values. PostgreSQL never draws a key twice: a new user written again
    // after the transaction was undone has a key of its own.
    const bool drawnAgain = TestEngine() == SqlEngine::Postgres && email != "anna@example.com";
    // Bob is user 2 on SQLite. On PostgreSQL his ID was drawn once more when his line was written
    // again, so any number is accepted there. The apostrophes of the device name and the comment
    // appear as ÿ.
    const QRegularExpression statement(
        QStringLiteral("VALUES \\(%1, 1, 'R-BAD', 'Tomÿs Palm', 1, '2003-03-05', 1, 19\\.95, 1, 'itÿs', 'REG-1', 0,")
            .arg(drawnAgain ? QStringLiteral("\\d+") : QString::number(userID)));
    QVERIFY2(statement.match(log).hasMatch(), qPrintable(log));
}

void TestImport::failureRecordNamesTheFailingLinesOwnStatement_data()
{
    QTest::addColumn<QString>("failing");
    // A regular expression for the logged command. The [^\r]* parts keep the match within the
    // statement's own line.
    QTest::addColumn<QString>("statement");
    // The third line fails after two lines wrote (on PostgreSQL in one group): its record never names their
    // statements. The lines before it name no device type, so that only the third one looks one up.
    QTest::newRow("file format: none") << "quantity"
                                       << "\\(none\\)";
    QTest::newRow("lookup: the lookup") << "lookup"
                                        << "SELECT ID FROM DeviceType WHERE [^\r]*'Phone'[^\r]*";
    QTest::newRow("insert: the insert") << "insert"
                                        << "INSERT INTO Orders \\(UserID, [^\r]*'R-3'[^\r]*";
}

void TestImport::failureRecordNamesTheFailingLinesOwnStatement()
{
    QFETCH(QString, failing);
    QFETCH(QString, statement);
    QStringList third = ImportFixture::Values();
    third[kResellerOrderID] = "R-3";
    if (failing == "quantity") {
        // Fails while the fields are read, before the line runs a statement.
        third[kQuantity] = "many";
    } else if (failing == "lookup") {
        third[kDeviceType] = "Phone";
        // Reading the device types fails, as a damaged table or a refusing server would.
        const QString view = QStringLiteral("DROP TABLE DeviceType; CREATE VIEW DeviceType AS SELECT 1 AS ID, ");
        // The view takes the table's place and can be created without trouble; the error comes
        // only when a row is read. SQLite gets there with malformed JSON, PostgreSQL with a
        // function that raises an exception.
        const QString script = TestEngine() == SqlEngine::Sqlite
            ? view + QStringLiteral("json('x') AS DeviceType")
            : QStringLiteral("CREATE FUNCTION refuse_read() RETURNS text AS $$ BEGIN RAISE EXCEPTION 'refused'; END "
                             "$$ LANGUAGE plpgsql; ")
                + view + QStringLiteral("refuse_read() AS DeviceType");
        DbError error;
        QVERIFY2(gDatabase->ExecuteScript(script, &error), qPrintable(error.text));
    } else {
        m_fx->RefuseOrder("R-3");
    }
    QStringList first = ImportFixture::Values();
    // An empty device type needs no lookup, so the first two lines get past the broken view.
    first[kDeviceType] = "";
    QStringList second = first;
    second[kResellerOrderID] = "R-2";
    const QStringList lines{ImportFixture::Line(first), ImportFixture::Line(second), ImportFixture::Line(third)};
    QCOMPARE(m_fx->Import(m_fx->WriteLines(lines)).outcome, ImportOutcome::Failed);
    // The orders of the first two lines stay, whether or not they were written in one group with
    // the third.
    QCOMPARE(m_fx->Count("Orders"), 2);
    const QString log = m_fx->LogText(QDir(m_fx->db.Dir()).filePath("Error.log"));
    // The pattern has to match the whole log, so one record with this one command is all it may
    // hold. The fixed part is escaped because the line's own text may contain characters with a
    // meaning in a pattern.
    const QRegularExpression record(QRegularExpression::anchoredPattern(
        QRegularExpression::escape("\r\nERROR: LAST TEXT LINE:\r\n" + lines[2] + "\r\n\r\nERROR: LAST DB COMMAND:\r\n")
        + statement + "\r\n"));
    QVERIFY2(record.match(log).hasMatch(), qPrintable(log));
}

void TestImport::failuresBeforeTheFirstLine()
{
    // A mapping column without a number, a missing lookup table, a file that is not there: each takes the
    // failure path and the program goes on.
    m_fx->db.Exec("UPDATE FileFormatMapping SET city=NULL");
    QCOMPARE(m_fx->Import(m_fx->WriteLines({kLineA})).outcome, ImportOutcome::Failed);
    // The file name is still queued: the bad mapping ended the import before the file dialog took
    // it.
    QCOMPARE(m_fx->prompter.fileNames.size(), 1);
    // Otherwise the next import would be given this leftover name first.
    m_fx->prompter.fileNames.clear();
    // Repairs the mapping, so that the next run gets as far as the missing table.
    m_fx->Map(kCity, 19);
    m_fx->db.Exec("DROP TABLE DeviceType");
    m_fx->Import(m_fx->WriteLines({kLineA}));
    // The table is still gone in this run, yet the message below is about the file, so the missing
    // file is met first.
    m_fx->Import(QDir(m_fx->db.Dir()).filePath("missing.csv"));
    const QStringList texts = m_fx->prompter.Texts();
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts[0], QString(kFileFormatMessage));
    QVERIFY2(texts[1].startsWith(TestEngine() == SqlEngine::Sqlite ? "no such table: DeviceType (1)"
                                                                   : "relation \"devicetype\" does not exist"),
             qPrintable(texts[1]));
    QVERIFY2(texts[2].endsWith("(53)"), qPrintable(texts[2]));
    // Each failure adds its own record to the same log, also when no line had been read yet.
    QCOMPARE(m_fx->LogText(QDir(m_fx->db.Dir()).filePath("Error.log")).count("ERROR: LAST DB COMMAND:"), 3);
}

void TestImport::logFileThatIsTheOrderFileIsRefused()
{
    const QString path = m_fx->WriteLines({kLineA});
    // The same file under another spelling, so comparing the two paths as plain text would not
    // notice it.
    const QString sameFile = QDir(m_fx->db.Dir()).filePath("./orders.csv");
    QCOMPARE(m_fx->Import(path, m_fx->Inputs(ExistingAction::Update, ExistingAction::Skip, sameFile)).outcome,
             ImportOutcome::Refused);
    QCOMPARE(m_fx->prompter.Texts(), QStringList{"The log file is the file to import. Please choose another log file"});
    QCOMPARE(m_fx->Count("Users"), 0);
    // The order file is byte for byte what was written: the refusal comes before a log record
    // could be added to it.
    QCOMPARE(m_fx->LogText(path), kLineA);
}

void TestImport::deviceTypesPastTheBoundAreLookedUpAgain()
{
    // A file may name a device of its own on every line; the run forgets the types it keeps once it knows too
    // many, and looks up the ones it meets again.
    QStringList values = ImportFixture::Values();
    // Pocket PC is met once at the start and once at the end, with enough other names in between
    // to push it out of the known types.
    values[kResellerOrderID] = QStringLiteral("R-first");
    values[kDeviceType] = QStringLiteral("Pocket PC");
    QStringList lines{ImportFixture::Line(values)};
    // The loop includes kKnownTexts itself, so it makes one name more than the bound: a bound of
    // 100 would give Handheld 0 to Handheld 100, 101 names.
    for (int i = 0; i <= kKnownTexts; ++i) {
        values[kResellerOrderID] = QStringLiteral("R-%1").arg(i);
        values[kDeviceType] = QStringLiteral("Handheld %1").arg(i);
        lines << ImportFixture::Line(values);
    }
    values[kResellerOrderID] = QStringLiteral("R-last");
    values[kDeviceType] = QStringLiteral("Pocket PC");
    lines << ImportFixture::Line(values);
    QCOMPARE(m_fx->Import(m_fx->WriteLines(lines)).outcome, ImportOutcome::Finished);
    const int pocketPC = m_fx->Value("SELECT ID FROM DeviceType WHERE DeviceType = 'Pocket PC'").toInt();
    // Both orders have the type's real ID, so the second lookup gave the same result as the first.
    QCOMPARE(
        m_fx->Rows("SELECT DeviceType FROM Orders WHERE ResellerOrderID IN ('R-first', 'R-last') ORDER BY OrderID"),
        QStringList({QString::number(pocketPC), QString::number(pocketPC)}));
    // The Handheld names are not in the table, and their orders get type 3. The cast gives both
    // sides of the comparison the same type, which QCOMPARE requires.
    QCOMPARE(m_fx->Value("SELECT COUNT(*) FROM Orders WHERE DeviceType = 3").toInt(), int(kKnownTexts) + 1);
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below,
// after the class.
VELMORA_TEST_ON_BOTH_ENGINES(TestImport)
#include "tst_import.moc"
