/*
 * Works the preferences window through its controls and buttons, then compares what the window
 * shows with the settings in memory and with the values stored in the database. The settings are
 * global, so init and cleanup reset them around a test and give it a database and a prompter of
 * its own. Tests call Open before they touch a control, because that loads the current settings
 * into the fields; anything put into the settings has to be there by then. OK, Apply and Cancel
 * differ in what they save and whether the window stays open, and most checks turn on that.
 */
#include "WindowControls.h"
#include "app/frmPref.h"
#include "data/Preferences.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

class TestPrefWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before and cleanup after a test function, and again for each of its data
    // rows, so no row sees what an earlier one saved.
    void init();
    void cleanup();
    void debugAddressDisabledButSaved();
    void ctrlTabWrapsAndCtrlShiftTabDoesNothing();
    void cancelAfterApplyKeepsApplied();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void refusesBadNumbers_data();
    void refusesBadNumbers();
    void aPastedNulIsSavedAsTheEngineCan();

private:
    // Hides the free function of the same name, so the call inside needs the leading :: to reach
    // it.
    template <typename T>
    T* Control(const char* name)
    {
        return ::Control<T>(m_window, name);
    }
    void Click(const char* button) { ::Click(m_window, button); }
    // Opens the window as OpenModal does, without the modal loop.
    void Open()
    {
        m_window->LoadPreferencesToFields();
        m_window->show();
    }

    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompts;
    // Not owned: it points to the instance that frmPref hands out and is fetched again in init.
    frmPref* m_window = nullptr;
};

void TestPrefWindow::init()
{
    m_db = std::make_unique<TempDatabase>();
    m_prompts = std::make_unique<ScriptedPrompter>();
    // The settings outlive a test; without this reset, refusesBadNumbers could not count on
    // finding 5000 and 50.
    gSystemSettings() = SystemSettings();
    frmPref::init();
    m_window = &frmPref::Instance();
}

void TestPrefWindow::cleanup()
{
    // The window is closed first, while the database and the prompter it may use still exist.
    m_window->close();
    gSystemSettings() = SystemSettings();
    m_prompts.reset();
    m_db.reset();
}

void TestPrefWindow::debugAddressDisabledButSaved()
{
    // Set before Open, which copies it into the box. With debug mode off the box is disabled but
    // still shows the address.
    gSystemSettings().gDefaultEmailAddress = "old@example.com";
    Open();
    auto* address = Control<QLineEdit>("txtDefaultEmail");
    auto* debug = Control<QCheckBox>("dbg");
    QVERIFY(!debug->isChecked());
    QVERIFY(!address->isEnabled());
    QCOMPARE(address->text(), QStringLiteral("old@example.com"));

    debug->click();
    QVERIFY(address->isEnabled());
    address->setText("me@example.com");
    // Switching debug mode off again disables the box without dropping the text typed meanwhile.
    // OK must save that text from the disabled box, next to a debug mode of 0.
    debug->click();
    QVERIFY(!address->isEnabled());
    Click("cmdOK");

    QVERIFY(!m_window->isVisible());
    QCOMPARE(gSystemSettings().gDebugMode, qint16(0));
    QCOMPARE(gSystemSettings().gDefaultEmailAddress, QStringLiteral("me@example.com"));
    QCOMPARE(Stored("pref_gDefaultEmailAddress"), QStringLiteral("me@example.com"));
}

void TestPrefWindow::ctrlTabWrapsAndCtrlShiftTabDoesNothing()
{
    Open();
    auto* tabs = Control<QTabBar>("tbsOptions");
    auto* pages = Control<QStackedWidget>("frames");
    QCOMPARE(tabs->currentIndex(), 0);
    QLineEdit* box = Control<QLineEdit>("txtNumOfRecordsToWarnAbout");

    // Sent to an edit box rather than to the window, as when the user is typing: the keys have to
    // switch the tab from there too.
    QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("frames(1)"));
    // With two tabs, the step after index 1 leads back to 0. The key goes to a box of the second
    // page, since that is the one now showing.
    QTest::keyClick(Control<QLineEdit>("txtNumOfEmailsInBulk"), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("frames(0)"));

    // Shift+Tab can arrive as Key_Tab with Shift or as Key_Backtab, so both forms are tried. The
    // Alt case shows that Ctrl+Tab counts only without further modifiers.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
                                         {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                                         {Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier}}) {
        QTest::keyClick(box, key, modifiers);
        QCOMPARE(tabs->currentIndex(), 0);
    }
}

void TestPrefWindow::cancelAfterApplyKeepsApplied()
{
    Open();
    // Apply is pressed on the second tab, yet it must save the boxes of both pages and remember
    // this tab.
    Control<QTabBar>("tbsOptions")->setCurrentIndex(1);
    Control<QLineEdit>("txtNumOfRecordsToWarnAbout")->setText("100");
    Control<QLineEdit>("txtNumOfEmailsInBulk")->setText("10");
    Click("cmdApply");
    QVERIFY(m_window->isVisible());

    // These changes come after Apply and are thrown away by Cancel: 200 must not replace 100,
    // debug mode stays 0, and going back to the first tab must not change the remembered one.
    Control<QTabBar>("tbsOptions")->setCurrentIndex(0);
    Control<QLineEdit>("txtNumOfRecordsToWarnAbout")->setText("200");
    Control<QCheckBox>("dbg")->click();
    Click("cmdCancel");

    QVERIFY(!m_window->isVisible());
    const SystemSettings& s = gSystemSettings();
    QCOMPARE(s.gNumOfRecordsToWarnAbout, 100);
    QCOMPARE(s.gNumOfEmailsInBulk, 10);
    QCOMPARE(s.gDebugMode, qint16(0));
    // The saved tab number counts from 1, the tab bar from 0: index 1 is saved as 2 and comes back
    // as index 1 on the next opening.
    QCOMPARE(s.gLastSelectedTab, 2);
    QCOMPARE(Stored("pref_gNumOfRecordsToWarnAbout"), QStringLiteral("100"));
    QCOMPARE(Stored("pref_gLastSelectedTab"), QStringLiteral("2"));

    // The next opening shows the applied values on the tab of the last Apply.
    Open();
    QCOMPARE(Control<QTabBar>("tbsOptions")->currentIndex(), 1);
    QCOMPARE(Control<QStackedWidget>("frames")->currentIndex(), 1);
    QCOMPARE(Control<QLineEdit>("txtNumOfRecordsToWarnAbout")->text(), QStringLiteral("100"));
    QVERIFY(!Control<QCheckBox>("dbg")->isChecked());
}

void TestPrefWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("open");
    // The two flags tell the buttons apart: OK saves and closes, Cancel closes without saving,
    // Apply saves and stays open. Enter in a box acts as OK.
    QTest::newRow("in a box: OK") << "txtNumOfRecordsToWarnAbout" << true << false;
    QTest::newRow("on Cancel") << "cmdCancel" << false << false;
    QTest::newRow("on Apply") << "cmdApply" << true << true;
}

void TestPrefWindow::enterPressesTheFocusedButton()
{
    QFETCH(QString, focus);
    QFETCH(bool, saved);
    QFETCH(bool, open);
    // Read before the window opens, so the Cancel case compares with whatever the database held
    // and not with a fixed number.
    const QString before = Stored("pref_gNumOfRecordsToWarnAbout");
    Open();
    // A widget gets the keyboard focus only in an active window, so the test waits for that before
    // it moves the focus.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    Control<QLineEdit>("txtNumOfRecordsToWarnAbout")->setText("200");
    auto* focused = m_window->findChild<QWidget*>(focus);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Return);

    QCOMPARE(Stored("pref_gNumOfRecordsToWarnAbout"), saved ? QStringLiteral("200") : before);
    QCOMPARE(m_window->isVisible(), open);
}

void TestPrefWindow::refusesBadNumbers_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("bulk");
    QTest::addColumn<QString>("message");
    // Error 13 goes with text that is no number, empty text included; error 6 goes with a number
    // outside the range. 32768 and -32769 each lie one step beyond a limit.
    const QString recordsMessage(
        "Please enter a whole number from -32768 to 32767 for the number of records (error %1)");
    const QString bulkMessage(
        "Please enter a whole number from -32768 to 32767 for the number of addresses per BCC batch (error %1)");
    QTest::newRow("records not a number") << "many"
                                          << "50" << recordsMessage.arg(13);
    QTest::newRow("records empty") << ""
                                   << "50" << recordsMessage.arg(13);
    QTest::newRow("records too large") << "32768"
                                       << "50" << recordsMessage.arg(6);
    QTest::newRow("bulk too small") << "5000"
                                    << "-32769" << bulkMessage.arg(6);
    QTest::newRow("bulk empty") << "5000"
                                << "" << bulkMessage.arg(13);
    // 0 and -4 are whole numbers within the range, so they pass the first check and are refused by
    // the separate minimum of 1.
    QTest::newRow("bulk zero") << "5000"
                               << "0"
                               << "The number of addresses per BCC batch must be at least 1";
    QTest::newRow("bulk negative") << "5000"
                                   << "-4"
                                   << "The number of addresses per BCC batch must be at least 1";
}

void TestPrefWindow::refusesBadNumbers()
{
    QFETCH(QString, records);
    QFETCH(QString, bulk);
    QFETCH(QString, message);
    Open();
    Control<QLineEdit>("txtNumOfRecordsToWarnAbout")->setText(records);
    Control<QLineEdit>("txtNumOfEmailsInBulk")->setText(bulk);
    // Debug mode and address are valid changes made alongside the bad number. They reveal a
    // partial save, which the number boxes alone might not, as the valid one often equals the
    // default already.
    Control<QCheckBox>("dbg")->click();
    Control<QLineEdit>("txtDefaultEmail")->setText("me@example.com");

    Click("cmdApply");
    Click("cmdOK");
    // Two copies of the message, one from Apply and one from OK: each button checks anew, and OK
    // must not close the window after a refusal.
    QCOMPARE(m_prompts->Texts(), QStringList(2, message));
    QVERIFY(m_window->isVisible());
    // Nothing is taken over, not even the boxes that were right.
    const SystemSettings& s = gSystemSettings();
    QCOMPARE(s.gNumOfRecordsToWarnAbout, 5000);
    QCOMPARE(s.gNumOfEmailsInBulk, 50);
    QCOMPARE(s.gDebugMode, qint16(0));
    QCOMPARE(s.gDefaultEmailAddress, QString());
    QCOMPARE(Stored("pref_gDebugMode"), QStringLiteral("0"));
}

// PostgreSQL's text holds no NUL: the address is saved without it there, and the window closes as usual.
void TestPrefWindow::aPastedNulIsSavedAsTheEngineCan()
{
    Open();
    Control<QCheckBox>("dbg")->click();
    // The NUL is joined on as a character of its own, so it counts as part of the text: 3 + 1 + 11
    // = 15 characters. PostgreSQL is expected to give back the other 14, the other engine all 15.
    const QString pasted = QStringLiteral("me@") + QChar(0) + QStringLiteral("example.com");
    Control<QLineEdit>("txtDefaultEmail")->setText(pasted);
    Click("cmdOK");
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_prompts->shown.isEmpty());
    QCOMPARE(Stored("pref_gDefaultEmailAddress"),
             TestEngine() == SqlEngine::Postgres ? QStringLiteral("me@example.com") : pasted);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestPrefWindow)
#include "tst_prefwindow.moc"
