/*
 * Checks the users window's export end to end: two users are searched for and exported, and the
 * CSV file, read back by Python, must equal the grid's captions and cells.
 */
#include "UsersFixture.h"

#include "support/PythonCsv.h"
#include "support/TestMain.h"
#include "users/frmUsers.h"

#include <QLabel>
#include <QTemporaryDir>

class TestUsersExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportsTheListedUsers();
};

void TestUsersExport::exportsTheListedUsers()
{
    UsersFixture data;
    // A double quote, a comma, an apostrophe and a non-ASCII letter in one name: it survives only
    // if quoting and encoding both hold.
    data.AddUser(QStringLiteral("Seán \"Mac\" O'Brien, Jr."), QStringLiteral("sean@example.ie"));
    data.AddUser(QStringLiteral("Anna | Müller"), QStringLiteral("anna@example.de"));
    data.db.Exec(QStringLiteral("UPDATE Users SET UserStatus = %1").arg(data.firstUserStatus));
    frmUsers& list = frmUsers::Instance();
    list.OpenModeless();
    Click(&list, "btnSearch");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users.csv"));
    // Queued before the click, which takes it as the file dialog's answer.
    data.prompter.fileNames.enqueue(path);
    Click(&list, "btnExportList");

    QCOMPARE(data.prompter.fileDialogTitles, QStringList{"Export List"});
    QVERIFY(data.prompter.shown.isEmpty());
    const Grid& grid = *Control<Grid>(&list, "grid");
    QList<QStringList> expected{{"Name", "Email", "Country", "User Status", "Reg Date"}};
    for (int row = 1; row <= grid.MaxRows(); ++row) {
        QStringList cells;
        for (int col = 1; col <= 5; ++col)
            cells << grid.CellText(col, row);
        expected << cells;
        QVERIFY(!cells[0].isEmpty());
    }
    // The captions plus two users, so an empty grid cannot pass by matching an empty export.
    QCOMPARE(expected.size(), 3);
    QCOMPARE(ReadCsvWithPython(path), expected);
    QCOMPARE(Control<QLabel>(&list, "panel1")->text(), QStringLiteral("2 Users exported"));
    list.close();
}

VELMORA_TEST_ON_BOTH_ENGINES(TestUsersExport)
#include "tst_usersexport.moc"
