/*
 * Calls the shared conversion, combo box, confirmation, file dialog, document and email helpers
 * directly and compares their results. The date and number helpers take no locale argument, so
 * those tests set the default QLocale from their data row before converting, and cleanup puts US
 * English back. Message boxes and file dialogs are answered and recorded by a ScriptedPrompter,
 * which has to exist before the call that prompts. Tests that change gSystemSettings or gAppPath
 * copy the old value first and write it back at the end.
 */
#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "data/Database.h"
#include "data/Preferences.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// "Yes" before "yes" and a repeated item data, so that a match that is not the first shows.
void FillYesNo(QComboBox& combo)
{
    combo.addItem(QStringLiteral("No"), 10);
    combo.addItem(QStringLiteral("Yes"), 20);
    combo.addItem(QStringLiteral("yes"), 30);
    combo.addItem(QStringLiteral("Maybe"), 20);
    // QComboBox makes its first added item current by itself; -1 undoes that, so the tests start
    // with nothing selected.
    combo.setCurrentIndex(-1);
}

// QTest matches streamed values to columns by position and type, so the order here has to follow
// the addColumn calls in the _data function.
void DateRow(const char* name, const char* locale, const char* text, const char* database)
{
    QTest::newRow(name) << QString::fromUtf8(locale) << QString::fromUtf8(text) << QString::fromUtf8(database);
}

// One text serves both widths. The value counts only where the error number is 0, so 32768 with
// errors 6 and 0 is compared for 32 bits alone.
void NumberRow(const char* name, const char* locale, const char* text, int value, int error16, int error32)
{
    QTest::newRow(name) << QString::fromUtf8(locale) << QString::fromUtf8(text) << value << error16 << error32;
}

// A failed conversion leaves the value alone, and a successful one the error number.
template <typename Whole>
void CheckWholeConversion(bool (*convert)(const QString&, Whole*, int*), const QString& text, int value, int expected)
{
    // No row expects 99, so it shows whether a failed conversion wrote to the result. For "32768"
    // in 16 bits the call must return false, set the error to 6 and leave 99 here.
    Whole result = 99;
    int error = 0;
    // A failing QCOMPARE returns from this helper only, so the caller still goes on to check the
    // other width.
    QCOMPARE(convert(text, &result, &error), expected == 0);
    QCOMPARE(error, expected);
    QCOMPARE(int(result), expected == 0 ? value : 99);
}

} // namespace

// Takes the place of the platform shell for file URLs, so that no test opens anything.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so comparing the whole list also checks the order of the opens.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices finds this by the name "open" and passes one QUrl, so it has to stay a slot
    // with this name and parameter.
    void open(const QUrl& url) { urls << url; }
};

class TestGlobals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this after each test function and each data row, even when a failed check
    // returned early, so a row's locale cannot leak into the next test.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // QtTest runs a _data slot first and then the slot of the same name once for each row it
    // added.
    void datesFollowTheRegionalOrder_data();
    void datesFollowTheRegionalOrder();
    void formatDateFallsBackToToday();

    void convertsNumbers_data();
    void convertsNumbers();

    void comboHelpers();
    void confirmsOnlyAboveTheThreshold();
    void fileDialogsGoThroughThePrompter();
    void opensDocumentsBesideTheProgramFirst();

    void validatesEmail_data();
    void validatesEmail();
};

void TestGlobals::datesFollowTheRegionalOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("database"); // "" when the text is no date

    // The expected text is day, month, year. The same "5/3/2003" is 5 March here and 3 May in the
    // en_US row below.
    DateRow("day first", "en_GB", "5/3/2003", "05-03-2003");
    DateRow("day first, points", "de_DE", "5.3.2003", "05-03-2003");
    DateRow("month first", "en_US", "5/3/2003", "03-05-2003");
    DateRow("time of day dropped", "en_GB", "5/3/2003 14:30:10", "05-03-2003");
    DateRow("time with AM/PM dropped", "en_US", "5/3/2003 2:30 PM", "03-05-2003");
    DateRow("two-digit year", "en_GB", "05/03/03", "05-03-2003");
    // This row and the next pin the turn of the century: 29 becomes 2029 and 30 becomes 1930.
    DateRow("two-digit year, last of the century", "en_US", "1/1/29", "01-01-2029");
    DateRow("two-digit year, first of the century", "de_DE", "1.1.30", "01-01-1930");
    DateRow("ISO form", "de_DE", "2003-03-05", "05-03-2003");
    // A day past the end of the month is refused, not carried over into March.
    DateRow("no such day", "en_GB", "31/2/2003", "");
    // The order is not swapped to rescue a date: 13 is no month, so day-first reading is not
    // tried.
    DateRow("month first rejects day 13 as month", "en_US", "13/5/2003", "");
    DateRow("words", "en_US", "no date", "");
    // Spaces alone are no date, while a wholly empty text counts as valid in
    // formatDateFallsBackToToday.
    DateRow("blank", "en_US", "   ", "");
}

void TestGlobals::datesFollowTheRegionalOrder()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, database);
    QLocale::setDefault(QLocale(locale));
    ScriptedPrompter prompts;

    QDate date;
    int error = 0;
    const bool valid = !database.isEmpty();
    QCOMPARE(ConvertDateText(text, &date, &error), valid);
    QCOMPARE(IsValidDate(text), valid);
    // Only valid rows go through FormatDateForDatabase, which shows a message for a malformed
    // text; a valid one must convert without any prompt.
    if (valid) {
        QCOMPARE(FormatDateForDatabase(text), database);
        QVERIFY(prompts.shown.isEmpty());
    } else {
        QCOMPARE(error, 13);
    }
}

void TestGlobals::formatDateFallsBackToToday()
{
    ScriptedPrompter prompts;
    // Today is read before and after the calls, since the date may change in between; a result may
    // match either reading.
    const QString before = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));

    QVERIFY(IsValidDate(QString()));
    const QString empty = FormatDateForDatabase(QString());
    const QString wrong = FormatDateForDatabase(QStringLiteral("no date"));

    // Either side of midnight.
    const QString after = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    QVERIFY(empty == before || empty == after);
    QVERIFY(wrong == before || wrong == after);
    // Exactly one message for two calls: the empty text becomes today silently, and only the
    // malformed one warns. This check also guards the index below, because a mismatch returns
    // before shown[0] is read.
    QCOMPARE(prompts.Texts(), QStringList{QStringLiteral("Wrong date format (error 13)")});
    QCOMPARE(prompts.shown[0].buttons, Prompter::Buttons::Ok);
}

void TestGlobals::convertsNumbers_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("error16"); // 0 when the conversion succeeds
    QTest::addColumn<int>("error32");

    NumberRow("whole", "en_US", "12", 12, 0, 0);
    NumberRow("spaces around", "en_US", " 12 ", 12, 0, 0);
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Rounding halves
    // up would fail on the first.
    NumberRow("half down to even", "en_US", "2.5", 2, 0, 0);
    NumberRow("half up to even", "en_US", "3.5", 4, 0, 0);
    NumberRow("negative half to even", "en_US", "-2.5", -2, 0, 0);
    NumberRow("fraction to nearest", "en_US", "2.6", 3, 0, 0);
    NumberRow("top of 16 bits", "en_US", "32767", 32767, 0, 0);
    NumberRow("past 16 bits", "en_US", "32768", 32768, 6, 0);
    // The range is judged after rounding: 32767.5 becomes 32768, which no longer fits in 16 bits.
    NumberRow("rounds past 16 bits", "en_US", "32767.5", 32768, 6, 0);
    NumberRow("bottom of 16 bits", "en_US", "-32768", -32768, 0, 0);
    NumberRow("below 16 bits", "en_US", "-32769", -32769, 6, 0);
    NumberRow("top of 32 bits", "en_US", "2147483647", 2147483647, 6, 0);
    // Both widths fail from here on where both errors are set, so the 0 is only a filler.
    NumberRow("past 32 bits", "en_US", "2147483648", 0, 6, 6);
    NumberRow("letters", "en_US", "abc", 0, 13, 13);
    NumberRow("number then letters", "en_US", "12abc", 0, 13, 13);
    NumberRow("empty", "en_US", "", 0, 13, 13);
    // Qt's own text-to-double conversion accepts "nan", so the helpers have to refuse it
    // themselves.
    NumberRow("not a number", "en_US", "nan", 0, 13, 13);
    NumberRow("comma decimal", "de_DE", "2,5", 2, 0, 0);
    NumberRow("comma decimal, up", "de_DE", "3,5", 4, 0, 0);
    // A point groups thousands in German, yet "2.6" is read as a decimal and rounds to 3, not as
    // 26.
    NumberRow("C form in a comma locale", "de_DE", "2.6", 3, 0, 0);
}

void TestGlobals::convertsNumbers()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, error16);
    QFETCH(int, error32);
    QLocale::setDefault(QLocale(locale));

    // The template takes the integer type from the function's pointer parameter, so one body
    // checks both widths.
    CheckWholeConversion(ConvertToInteger16, text, value, error16);
    CheckWholeConversion(ConvertToLong, text, value, error32);
}

void TestGlobals::comboHelpers()
{
    QComboBox combo;
    FillYesNo(combo);

    QCOMPARE(GetComboItemData(combo, 0), 10);
    // Index -1 asks for the current item. Nothing is selected yet, so the answer is 0; after the
    // selection further down it is 20.
    QCOMPARE(GetComboItemData(combo, -1), 0);
    QCOMPARE(GetComboItemData(combo, 2), 30);
    // Case is ignored and the first match wins, so index 1 is found before "yes" at 2.
    QCOMPARE(FindComboIndex(combo, QStringLiteral("YES")), 1);
    QCOMPARE(FindComboIndex(combo, QStringLiteral("Perhaps")), -1);
    QCOMPARE(FindComboIndex(combo, QString()), -1);

    SelectComboByText(combo, QStringLiteral("yes"));
    QCOMPARE(combo.currentText(), QStringLiteral("Yes"));
    QCOMPARE(GetComboItemData(combo, -1), 20);

    // Data 20 sits at index 1 and at index 3; ending on "Maybe" would mean the last match was
    // taken.
    SelectComboByItemData(combo, 20);
    QCOMPARE(combo.currentIndex(), 1);
    // Moving to index 0 also gives the checks without a match a known starting place.
    SelectComboByItemData(combo, 10);
    QCOMPARE(combo.currentText(), QStringLiteral("No"));

    // Nothing matches: the box stays as it was.
    SelectComboByText(combo, QStringLiteral("Perhaps"));
    SelectComboByItemData(combo, 99);
    QCOMPARE(combo.currentIndex(), 0);

    QComboBox empty;
    QCOMPARE(GetComboItemData(empty, 0), 0);
}

void TestGlobals::confirmsOnlyAboveTheThreshold()
{
    ScriptedPrompter prompts;
    // A copy, not a reference, so that the old settings survive the change and can be written
    // back.
    const SystemSettings saved = gSystemSettings();
    gSystemSettings().gNumOfRecordsToWarnAbout = 5000;

    // The threshold itself does not prompt: 5000 is let through and 5001 asks.
    QVERIFY(!ConfirmLargeSelection(5000));
    QVERIFY(prompts.shown.isEmpty());

    prompts.answers << Prompter::Answer::Ok << Prompter::Answer::Cancel;
    // True means the user cancelled. The queued Ok gives false and the queued Cancel gives true,
    // so a selection goes ahead on false.
    QVERIFY(!ConfirmLargeSelection(5001));
    QVERIFY(ConfirmLargeSelection(5001));
    const QString question
        = QStringLiteral("You are about to select 5001 records from the database. Do you wish to proceed?");
    QCOMPARE(prompts.Texts(), (QStringList{question, question}));
    QCOMPARE(prompts.shown[0].buttons, Prompter::Buttons::OkCancel);
    gSystemSettings() = saved;
}

void TestGlobals::fileDialogsGoThroughThePrompter()
{
    TempDatabase db(SqlEngine::Sqlite);
    // The first dialog must open at the samples folder, so no folder kept by an earlier choice may
    // remain.
    ResetCrossWindowValues();
    QDir(db.Dir()).mkdir(QStringLiteral("samples"));
    const QString samples = QDir(db.Dir()).filePath(QStringLiteral("samples"));
    QTemporaryDir elsewhere;
    const QString chosen = QDir(elsewhere.path()).filePath(QStringLiteral("orders.csv"));
    ScriptedPrompter prompts;
    // One name is queued for three dialogs; the second and third find none left and count as
    // cancelled, returning an empty text.
    prompts.fileNames << chosen;
    QCOMPARE(ChooseOpenFile(QStringLiteral("Select order file"), "import"), chosen);
    // The folder is kept under the second argument: "log" still opens at the samples although
    // "import" has just been used elsewhere.
    QCOMPARE(ChooseSaveFile(QStringLiteral("Select log file"), "log"), QString());
    QCOMPARE(ChooseOpenFile(QStringLiteral("Select order file"), "import"), QString());
    QCOMPARE(prompts.fileDialogTitles, (QStringList{"Select order file", "Select log file", "Select order file"}));
    // The first time at the samples beside the database, then where that kind of file was last chosen; a
    // cancelled dialog keeps nothing.
    QCOMPARE(prompts.fileDialogFolders, (QStringList{samples, samples, elsewhere.path()}));

    // A kept folder that is gone opens at the samples again.
    elsewhere.remove();
    ChooseOpenFile(QStringLiteral("Select order file"), "import");
    QCOMPARE(prompts.fileDialogFolders.last(), samples);
}

void TestGlobals::opensDocumentsBesideTheProgramFirst()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("docs")));
    // These two are the only files in the program folder, so "elsewhere.txt" cannot be found
    // there.
    for (const QString& name : {QStringLiteral("Velmora User Guide.html"), QStringLiteral("docs/Readme.txt")}) {
        QFile file(program.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString savedAppPath = gAppPath;
    gAppPath = program.path();
    OpenedUrls shell;
    // The handler has to be in place before the first OpenDocument call, or the URL would go to
    // the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");

    // Results above 32 mean success, as with ShellExecute on Windows.
    QVERIFY(OpenDocument(nullptr, QStringLiteral("Velmora User Guide.html")) > 32);
    // A backslash path must still reach docs/Readme.txt. The next name is absent from the program
    // folder and resolves against the current directory, and the last is absolute and stays as it
    // is.
    OpenDocument(nullptr, QStringLiteral("docs\\Readme.txt"));
    OpenDocument(nullptr, QStringLiteral("elsewhere.txt"));
    OpenDocument(nullptr, program.filePath(QStringLiteral("docs/Readme.txt")));

    // Unset while shell still exists, since it is a local object that the handler table points to.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    gAppPath = savedAppPath;
    const QList<QUrl> expected{
        QUrl::fromLocalFile(program.filePath(QStringLiteral("Velmora User Guide.html"))),
        QUrl::fromLocalFile(program.filePath(QStringLiteral("docs/Readme.txt"))),
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("elsewhere.txt"))),
        QUrl::fromLocalFile(program.filePath(QStringLiteral("docs/Readme.txt"))),
    };
    QCOMPARE(shell.urls, expected);
}

void TestGlobals::validatesEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Seven characters is the shortest length accepted: this text has six and the next has seven.
    QTest::newRow("six characters") << "a@b.cd" << false;
    QTest::newRow("seven characters") << "a@b.cde" << true;
    // The stop and the at sign only have to be present; their order and position are not checked.
    QTest::newRow("stop and at first") << ".@abcde" << true;
    QTest::newRow("no full stop") << "ann@example" << false;
    QTest::newRow("no at sign") << "ann.example.com" << false;
    QTest::newRow("apostrophe") << "o'neil@example.com" << false;
    QTest::newRow("number sign") << "ann#1@example.com" << false;
}

void TestGlobals::validatesEmail()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidEmail(text), valid);
}

// Q_OBJECT classes declared in a .cpp need their moc output included after them, hence the include
// that follows.
VELMORA_TEST(TestGlobals)
#include "tst_globals.moc"
