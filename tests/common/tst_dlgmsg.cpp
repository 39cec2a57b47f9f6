/*
 * Opens the message dialog through AskWithButtons, directly and through QtPrompter, and checks the
 * answer together with what was on screen. Both calls block until the dialog closes, so each test
 * first queues a callback with WhenShown. That callback runs inside the modal loop, copies the
 * dialog's state into a Seen and then closes the dialog by key, click or close().
 */
#include "common/QtPrompter.h"
#include "common/dlgMsg.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Filled while the dialog is open and compared after it has closed; it has to outlive the blocking
// call, since the callback holds a pointer to it.
struct Seen
{
    QString message;
    Qt::TextFormat format = Qt::AutoText;
    QStringList visibleButtons;
    QString title;
};

// Runs `act` on the dialog once its modal loop runs, after noting what it shows.
void WhenShown(Seen* seen, std::function<void(QDialog*)> act)
{
    // The zero timer fires only once an event loop runs, here the dialog's own, so it must be
    // queued before the blocking call.
    QTimer::singleShot(0, [seen, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const auto* msg = dialog->findChild<QLabel*>(QStringLiteral("msg"));
        seen->message = msg->text();
        seen->format = msg->textFormat();
        seen->title = dialog->windowTitle();
        // The captions are gathered in this fixed order, whatever the layout, and hidden buttons
        // are left out.
        for (const char* name : {"ok", "cancel", "btn3", "btn4"}) {
            const auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
            if (button->isVisible())
                seen->visibleButtons << button->text();
        }
        // Comes last because it ends the dialog, after which there is nothing left to note.
        act(dialog);
    });
}

} // namespace

class TestDlgMsg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void emptyCaptionsKeepTheButtons();
    void prompterShowsFileTextPlainWithItsLineBreaks();
};

void TestDlgMsg::answers_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("answer");
    // The answer is the caption of the button, not a number. Esc and the title bar both count as
    // the second button.
    QTest::newRow("Enter") << 0 << "Yes";
    QTest::newRow("Esc") << 1 << "No";
    QTest::newRow("title bar") << 2 << "No";
    QTest::newRow("fourth button") << 3 << "Update all";
}

void TestDlgMsg::answers()
{
    QFETCH(int, how);
    QFETCH(QString, answer);
    Seen seen;
    WhenShown(&seen, [how](QDialog* dialog) {
        switch (how) {
        case 0:
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
        case 1:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case 2:
            dialog->close();
            break;
        default:
            dialog->findChild<QPushButton*>(QStringLiteral("btn4"))->click();
            break;
        }
    });
    QCOMPARE(AskWithButtons(nullptr, "Import orders", "Update?", "Yes", "No", "Skip all", "Update all"), answer);
    QCOMPARE(seen.visibleButtons, (QStringList{"Yes", "No", "Skip all", "Update all"}));
    QCOMPARE(seen.title, QStringLiteral("Import orders"));
}

void TestDlgMsg::emptyCaptionsKeepTheButtons()
{
    Seen seen;
    WhenShown(&seen, [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    // Without captions the first two buttons fall back to OK and Cancel, and the other two stay
    // hidden.
    QCOMPARE(AskWithButtons(nullptr, "Velmora", "Go on?", "", "", "", ""), QStringLiteral("Cancel"));
    QCOMPARE(seen.visibleButtons, (QStringList{"OK", "Cancel"}));
}

void TestDlgMsg::prompterShowsFileTextPlainWithItsLineBreaks()
{
    QtPrompter qt;
    Seen seen;
    WhenShown(&seen, [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    QCOMPARE(qt.AskWithButtons("Update:\r<b>Tom</b>\r\nx", {"Yes", "No"}, QString()), QStringLiteral("Yes"));
    // A lone CR and a CRLF each become one LF, and the tags stay visible as text.
    QCOMPARE(seen.message, QStringLiteral("Update:\n<b>Tom</b>\nx"));
    QCOMPARE(seen.format, Qt::PlainText);
    // The call passed no title of its own, so the dialog shows this one.
    QCOMPARE(seen.title, QStringLiteral("Velmora"));
}

VELMORA_TEST(TestDlgMsg)
#include "tst_dlgmsg.moc"
