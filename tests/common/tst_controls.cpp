/*
 * Shows a modeless dialog with a line edit, a Cancel button and a default OK button, then sends
 * one key to the named child. The dialog's result tells which button the key pressed: Cancel is
 * wired to reject and OK to accept.
 */
#include "common/Controls.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TestControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enterPressesTheFocusedButtonOrTheDefault_data();
    void enterPressesTheFocusedButtonOrTheDefault();
};

void TestControls::enterPressesTheFocusedButtonOrTheDefault_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter in a box: the default") << "box" << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Enter on Cancel") << "cancel" << int(Qt::Key_Return) << int(QDialog::Rejected);
    // The keypad key has its own key code, so it needs a row apart from Key_Return.
    QTest::newRow("keypad Enter on Cancel") << "cancel" << int(Qt::Key_Enter) << int(QDialog::Rejected);
    QTest::newRow("Enter on OK") << "ok" << int(Qt::Key_Return) << int(QDialog::Accepted);
}

void TestControls::enterPressesTheFocusedButtonOrTheDefault()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    QDialog dialog;
    auto* box = MakeNamed<QLineEdit>(&dialog, "box");
    QPushButton* cancel = MakeButton(&dialog, "cancel", QStringLiteral("Cancel"));
    QPushButton* ok = MakeButton(&dialog, "ok", QStringLiteral("OK"));
    // With the focus in the line edit, Enter has no button of its own and falls to this default.
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(cancel);
    layout->addWidget(ok);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Focus takes effect only in an active window, so setFocus below has to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QWidget* focused = dialog.findChild<QWidget*>(focus);
    focused->setFocus();
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::keyClick(focused, Qt::Key(key));
    // Exactly one finished signal shows that the key did not press two buttons.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), result);
}

VELMORA_TEST(TestControls)
#include "tst_controls.moc"
