/*
 * Starts the program through StartVelmora, once on an empty folder and twice on a prepared
 * database, and checks which windows are left on screen and what was asked on the way. Prompts go
 * to a scripted prompter, so a test reads them afterwards as text and nothing waits for a user.
 * The splash is also tested by itself, without a start. Windows are looked up by object name,
 * which works as well for one that was never created or is already gone.
 */
#include "OrdersFixture.h"

#include "app/Splash.h"
#include "common/Globals.h"
#include "data/CommandLine.h"
#include "data/Preferences.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>

namespace {

bool AnyVisible(const char* objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(objectName) && widget->isVisible())
            return true;
    return false;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test, also a failed one; the first test replaces the failure handler, which
    // would otherwise outlive it.
    void cleanup() { ThrowOnDatabaseFailure(); }
    void missingDatabaseEndsWithOneMessage();
    void startShowsMainWindowAndClosesSplash();
    void lastChosenAllAsksOverTheShownWindow();
    void splashShowsTheProgramAndClosesOnAKey();
};

void TestStartup::missingDatabaseEndsWithOneMessage()
{
    QTemporaryDir empty;
    ScriptedPrompter prompter;
    // The program's course is the message, then the end; here the end is an exception.
    SetDatabaseFailureHandler([](const DbError& error) {
        ReportDatabaseError(error);
        throw DatabaseFailure(error);
    });
    QVERIFY_THROWS_EXCEPTION(DatabaseFailure, StartVelmora(empty.path()));

    QCOMPARE(prompter.shown.size(), 1);
    QVERIFY2(prompter.shown[0].text.startsWith(QStringLiteral("Error 14")), qPrintable(prompter.shown[0].text));
    QCOMPARE(frmMain::Instance(), nullptr);
    QVERIFY(!AnyVisible("frmMain"));
    QVERIFY(!AnyVisible("frmSplash"));
    // A failed start leaves nothing behind, not even an empty database file.
    QCOMPARE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestStartup::startShowsMainWindowAndClosesSplash()
{
    OrdersFixture data;
    const auto window = StartVelmora(data.db.Dir());
    QVERIFY(window->isVisible());
    QCOMPARE(frmMain::Instance(), window.get());
    QVERIFY(!AnyVisible("frmSplash"));
    QVERIFY(data.prompter.shown.isEmpty());
}

void TestStartup::lastChosenAllAsksOverTheShownWindow()
{
    OrdersFixture data;
    const int product = data.AddProduct(QStringLiteral("Alpha"));
    const int user = data.AddUser(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    const int reseller = data.AddReseller(QStringLiteral("Shop"));
    data.AddOrder(user, product, reseller);
    data.AddOrder(user, product, reseller);
    // With a limit of 1, the 2 orders are enough to bring the question.
    data.SetPref(QStringLiteral("pref_gNumOfRecordsToWarnAbout"), QStringLiteral("1"));
    data.SetPref(QStringLiteral("main_prefLastSelectedProduct"), QStringLiteral("ALL"));

    // The question comes over the shown main window, its splash gone and the pointer not busy.
    bool mainShown = false;
    // Each flag starts at the opposite of what is expected, so the test also fails when the
    // question never comes and the callback does not run.
    bool splashShown = true;
    bool busy = true;
    data.prompter.whileAsking = [&] {
        mainShown = AnyVisible("frmMain");
        splashShown = AnyVisible("frmSplash");
        busy = QGuiApplication::overrideCursor() != nullptr;
    };
    const auto window = StartVelmora(data.db.Dir());
    QCOMPARE(data.prompter.Texts(),
             QStringList{"You are about to select 2 records from the database. Do you wish to proceed?"});
    QVERIFY(mainShown);
    QVERIFY(!splashShown);
    QVERIFY(!busy);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The stored ALL becomes product 0, and both orders fill a row.
    QCOMPARE(g().gListedProductID, 0);
    QCOMPARE(FilledRows(GridOf(*window)), 2);
}

void TestStartup::splashShowsTheProgramAndClosesOnAKey()
{
    frmSplash splash;
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QStringList texts;
    for (const QLabel* label : splash.findChildren<QLabel*>())
        texts << label->text();
    // The labels are compared as a list, so their order counts as well as their wording.
    QCOMPARE(texts,
             (QStringList{"Velmora",
                          "Your CRM Application for selling your software via the Internet ",
                          "for MS Windows",
                          QStringLiteral("Version ") + QLatin1String(VelmoraVersion())}));
    splash.show();
    QTest::keyClick(&splash, Qt::Key_Space);
    QVERIFY(!splash.isVisible());
}

VELMORA_TEST_ON_BOTH_ENGINES(TestStartup)
#include "tst_startup.moc"
