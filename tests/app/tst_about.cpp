/*
 * Tests the About window: its title, the form of its version, its default button, and the search
 * for a system information tool along PATH. The search is steered by replacing PATH for the length
 * of a call, first with an empty directory and then with the same directory holding a matching
 * file.
 */
#include "app/frmAbout.h"
#include "support/ScriptedPrompter.h"
#include "support/TestMain.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsTitleAndBuildVersion();
    void systemInfoToolIsLookedForOnThePath();

private:
    // Runs `body` with PATH holding `dir` alone.
    template <typename Body>
    void WithPath(const QString& dir, Body body)
    {
        const QByteArray saved = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir));
        // A failing QCOMPARE inside the body returns from the lambda alone, so PATH is still
        // restored afterwards.
        body();
        qputenv("PATH", saved);
    }
};

void TestAbout::showsTitleAndBuildVersion()
{
    frmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About MyApp"));
    QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QStringLiteral("Velmora"));
    const QString version = about.findChild<QLabel*>("lblVersion")->text();
    QVERIFY2(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+$").match(version).hasMatch(), qPrintable(version));
    QVERIFY(about.findChild<QPushButton*>("cmdOK")->isDefault());
}

void TestAbout::systemInfoToolIsLookedForOnThePath()
{
    QTemporaryDir dir;
    ScriptedPrompter prompts;
    frmAbout about;
    about.show();
    WithPath(dir.path(), [&] {
        QCOMPARE(FindSystemInfoTool(), QString());
        QTest::mouseClick(about.findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
        // Enter on the focused button presses it, not the default OK.
        auto* sysInfo = about.findChild<QPushButton*>("cmdSysInfo");
        sysInfo->setFocus();
        QTest::keyClick(sysInfo, Qt::Key_Return);
    });
    // One message comes from the mouse click and one from Enter. Had Enter reached the default OK
    // button, the second would be absent and the window closed.
    QCOMPARE(prompts.Texts(),
             (QStringList{"System Information is unavailable at this time",
                          "System Information is unavailable at this time"}));
    QVERIFY(about.isVisible());

    QFile tool(dir.filePath("hardinfo"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    // The file is looked up but not run here; the owner's execute permission makes it count as a
    // program.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WithPath(dir.path(), [&] { QCOMPARE(FindSystemInfoTool(), tool.fileName()); });
}

VELMORA_TEST(TestAbout)
#include "tst_about.moc"
