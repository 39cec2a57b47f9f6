/*
 * Drives the mail accounts window with simulated keys and checks what reaches the userPassword
 * column, the grid and the key file. A typed password goes from the cell's editor through the grid
 * to the row when OK is pressed, is sealed on the way, and comes back to the screen as a mask. The
 * tests also cover values stored readable, values sealed with a key that is gone, and a key file
 * of the wrong length. The window is one shared instance and the key file path is a global
 * setting, so the fixture must be built before any password is sealed or any window is opened.
 */
#include "app/OrdersFixture.h"
#include "app/WindowControls.h"
#include "catalogue/frmLookupEditor.h"
#include "data/StoredPassword.h"
#include "mail/MailAccount.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableView>

namespace {

// Counted from 1, as the grid counts. The view's model counts from 0, so code that builds a model
// index uses kPasswordColumn - 1, which is 6.
constexpr int kPasswordColumn = 7;
const QString kMask = QStringLiteral("********");

// Gives each test its own key file in a temporary folder. The base fixture is built first, so the
// database exists before the key path is set.
struct Accounts : OrdersFixture
{
    QTemporaryDir keys;
    Accounts() { SetPasswordKeyFilePath(keys.filePath(QStringLiteral("velmora/mail-password.key"))); }
    // The body runs before the members and the base are destroyed: the shared window closes while
    // the database is still there, and the global path stops pointing into the folder before that
    // folder is deleted.
    ~Accounts()
    {
        frmLookupEditor::Instance(LookupTable::MailAccounts).close();
        SetPasswordKeyFilePath(QString());
    }
    // Has no WHERE clause, so it suits tests with a single account. A Null password and an empty
    // one both come back as an empty string.
    QString Stored() const { return db.Scalar(QStringLiteral("SELECT userPassword FROM MailAccounts")).toString(); }
    // The database file as it lies on the disk, with a journal if one is left.
    QByteArray FileBytes() const
    {
        // A file that cannot be opened adds nothing, so a missing journal is no error. An empty
        // result is possible too, so a caller should first look for something that must be there.
        QByteArray bytes;
        for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
            QFile file(db.FilePath() + suffix);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
};

frmLookupEditor& OpenAccounts()
{
    // Instance hands out the same window each time, so an editor or grid reference taken earlier
    // still holds after a second call. Load runs again to show what the database has now.
    frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::MailAccounts);
    editor.Load();
    editor.show();
    editor.activateWindow();
    return editor;
}

Grid& GridOf(const frmLookupEditor& editor)
{
    return *Control<Grid>(&editor, "grid");
}

// The editor open on the current cell.
QLineEdit* EditorOf(const Grid& grid)
{
    // Null when no editor is open on the current cell, or when the open one is not a line edit.
    return qobject_cast<QLineEdit*>(grid.View()->indexWidget(grid.View()->currentIndex()));
}

// Types into a cell with the keyboard, as the user does: the keys open the cell's editor, Enter leaves it.
QLineEdit* TypeKeys(Grid& grid, int col, int row, const QString& text)
{
    // Column and row count from 1 here: column 7, row 1 becomes model index (0, 6). The text must
    // not be empty, since its first character is what opens the editor.
    QTableView* view = grid.View();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row - 1, col - 1));
    // Key events that carry their text, so that any character can be typed.
    const auto press = [](QWidget* target, QChar c) {
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    // The first key goes to the view, which opens the editor and passes the key on to it. The rest
    // must go to the editor itself, so the loop starts at 1.
    press(view, text[0]);
    auto* box = EditorOf(grid);
    for (qsizetype i = 1; box && i < text.size(); ++i)
        press(box, text[i]);
    return box;
}

// Enter leaves the cell's editor; the view takes the text over once events are processed.
void Enter(Grid& grid)
{
    if (QLineEdit* box = EditorOf(grid))
        QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
}

} // namespace

class TestMailPasswords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedPasswordIsStoredSealedAndShownMasked();
    void onlyAnEditedCellIsWritten();
    void legacyReadableValueIsMaskedAndStillRead();
    void passwordOfAnotherKeyIsReportedAndTypedAgain();
    void aDamagedKeyIsReplacedWhenTheUserAgrees_data();
    void aDamagedKeyIsReplacedWhenTheUserAgrees();
    void readablePasswordIsSealedWhenFirstRead();
};

void TestMailPasswords::typedPasswordIsStoredSealedAndShownMasked()
{
    Accounts data;
    frmLookupEditor& editor = OpenAccounts();
    Grid& grid = GridOf(editor);
    // The apostrophe would end an SQL text literal if it were written unescaped, and the ö lies
    // outside ASCII, so the round trip below covers both.
    const QString typed = QStringLiteral("Sesam-öffne-dich'42");
    TypeKeys(grid, 2, 1, QStringLiteral("Sales"));
    Enter(grid);
    QLineEdit* box = TypeKeys(grid, kPasswordColumn, 1, typed);
    QVERIFY(box);
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    Enter(grid);
    QCOMPARE(grid.CellText(kPasswordColumn, 1), kMask);
    Click(&editor, "OKButton");
    QVERIFY(!editor.isVisible());

    const QString stored = data.Stored();
    QVERIFY(IsProtectedPassword(stored));
    QCOMPARE(ReadablePassword(stored), std::optional<QString>(typed));
    // A server keeps its files to itself: what it holds is the stored value above.
    if (TestEngine() == SqlEngine::Sqlite) {
        const QByteArray bytes = data.FileBytes();
        // Proves that the bytes searched do hold the saved row. Without it the two checks for
        // absence would also pass on an empty array.
        QVERIFY(bytes.contains("Sales"));
        QVERIFY(!bytes.contains(typed.toUtf8()));
        // The plain ASCII start is searched as well, because the ö could lie in the file in
        // another encoding than UTF-8 and hide the full text from the check above.
        QVERIFY(!bytes.contains(QByteArrayLiteral("Sesam")));
    }
    // Equality, not a test for single bits: any permission for the group or for others makes this
    // fail. Qt reports the owner's rights also as those of the current user, hence the pairs.
    QCOMPARE(QFile::permissions(PasswordKeyFilePath()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Shown again: the mask in the cell and in its editor, never the password.
    OpenAccounts();
    QCOMPARE(grid.CellText(kPasswordColumn, 1), kMask);
    QTableView* view = grid.View();
    view->setCurrentIndex(view->model()->index(0, kPasswordColumn - 1));
    // Opened by a call, not by a key, so the text in the box is what the grid supplied.
    view->edit(view->currentIndex());
    box = EditorOf(grid);
    QVERIFY(box);
    QCOMPARE(box->text(), kMask);
    QCOMPARE(box->echoMode(), QLineEdit::Password);
}

void TestMailPasswords::onlyAnEditedCellIsWritten()
{
    Accounts data;
    // Needs the fixture above it, which sets where the key file lies. The same key then has to
    // serve the rest of the test.
    const QString sealed = *ProtectPassword(QStringLiteral("first"));
    data.Insert(QStringLiteral("INSERT INTO MailAccounts (name, userPassword) VALUES ('Sales', '%1')").arg(sealed));
    frmLookupEditor& editor = OpenAccounts();
    Grid& grid = GridOf(editor);

    // Leaving the password's editor without typing changes nothing.
    TypeKeys(grid, 2, 1, QStringLiteral("Support"));
    Enter(grid);
    QTableView* view = grid.View();
    view->setCurrentIndex(view->model()->index(0, kPasswordColumn - 1));
    view->edit(view->currentIndex());
    Enter(grid);
    Click(&editor, "OKButton");
    // Compares the stored text itself, not the password read from it, so a needless write that
    // produced another sealed text would show. The changed name below proves that the row was
    // saved.
    QCOMPARE(data.Stored(), sealed);
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT name FROM MailAccounts")).toString(), QStringLiteral("Support"));

    // Typing the mask itself is a new password, and an emptied cell is no password.
    OpenAccounts();
    TypeKeys(grid, kPasswordColumn, 1, kMask);
    Enter(grid);
    Click(&editor, "OKButton");
    QCOMPARE(ReadablePassword(data.Stored()), std::optional<QString>(kMask));
    OpenAccounts();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, kPasswordColumn - 1));
    // F2 opens the editor with its text selected, so the one Backspace below empties the whole
    // box.
    QTest::keyClick(view, Qt::Key_F2);
    auto* box = EditorOf(grid);
    QVERIFY(box);
    QTest::keyClick(box, Qt::Key_Backspace);
    Enter(grid);
    QCOMPARE(grid.CellText(kPasswordColumn, 1), QString());
    Click(&editor, "OKButton");
    QCOMPARE(data.Stored(), QString());
}

void TestMailPasswords::legacyReadableValueIsMaskedAndStillRead()
{
    Accounts data;
    data.Insert(QStringLiteral("INSERT INTO MailAccounts (name, userPassword) VALUES ('Old', 'plain-old')"));
    frmLookupEditor& editor = OpenAccounts();
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.CellText(kPasswordColumn, 1), kMask);
    // Looks through every column, hidden ones included, in case the value turns up outside the
    // password's own.
    for (int col = 1; col <= grid.MaxCols(); ++col)
        QVERIFY(!grid.CellText(col, 1).contains(QStringLiteral("plain")));
    // Changes another column so that OK has something to save. The password must come through that
    // save unsealed, exactly as it was.
    TypeKeys(grid, 4, 1, QStringLiteral("smtp.example.com:587"));
    Enter(grid);
    Click(&editor, "OKButton");
    QCOMPARE(data.Stored(), QStringLiteral("plain-old"));
    QCOMPARE(ReadablePassword(data.Stored()), std::optional<QString>(QStringLiteral("plain-old")));
}

void TestMailPasswords::passwordOfAnotherKeyIsReportedAndTypedAgain()
{
    Accounts data;
    const QString foreign = *ProtectPassword(QStringLiteral("elsewhere"));
    // With the key file gone, the value sealed above can no longer be opened, as if it came from
    // another machine.
    QFile::remove(PasswordKeyFilePath());
    data.Insert(QStringLiteral("INSERT INTO MailAccounts (name, userPassword) VALUES ('Moved', '%1')").arg(foreign));
    QString problem;
    QVERIFY(!ReadablePassword(foreign, &problem));
    QVERIFY2(problem.contains(QStringLiteral("type the password again")), qPrintable(problem));

    frmLookupEditor& editor = OpenAccounts();
    Grid& grid = GridOf(editor);
    QCOMPARE(grid.CellText(kPasswordColumn, 1), kMask);
    TypeKeys(grid, kPasswordColumn, 1, QStringLiteral("again"));
    Enter(grid);
    Click(&editor, "OKButton");
    QCOMPARE(ReadablePassword(data.Stored()), std::optional<QString>(QStringLiteral("again")));
}

void TestMailPasswords::aDamagedKeyIsReplacedWhenTheUserAgrees_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestMailPasswords::aDamagedKeyIsReplacedWhenTheUserAgrees()
{
    QFETCH(bool, replace);
    Accounts data;
    QVERIFY(ProtectPassword(QStringLiteral("makes the key")));
    // Shortens the file that the call above created, which is enough for the key to count as
    // damaged.
    QVERIFY(QFile::resize(PasswordKeyFilePath(), 31));
    data.Insert(QStringLiteral("INSERT INTO MailAccounts (name) VALUES ('Sales')"));
    frmLookupEditor& editor = OpenAccounts();
    Grid& grid = GridOf(editor);
    TypeKeys(grid, kPasswordColumn, 1, QStringLiteral("retyped"));
    Enter(grid);
    // Queued before the click, because the question comes up while OK is being handled.
    data.prompter.answers.enqueue(replace ? Prompter::Answer::Yes : Prompter::Answer::No);
    Click(&editor, "OKButton");
    QVERIFY2(data.prompter.Texts().value(0).contains(QDir::toNativeSeparators(PasswordKeyFilePath()))
                 && data.prompter.Texts().value(0).contains(QStringLiteral("Replace it with a new key?")),
             qPrintable(data.prompter.Texts().join('|')));
    // Yes saves and closes. No keeps the window open, with the row and the shortened key file as
    // they were and a second message about the damage.
    QCOMPARE(editor.isVisible(), !replace);
    if (replace) {
        QCOMPARE(ReadablePassword(data.Stored()), std::optional<QString>(QStringLiteral("retyped")));
    } else {
        QCOMPARE(data.Stored(), QString());
        QCOMPARE(QFile(PasswordKeyFilePath()).size(), 31);
        QVERIFY2(data.prompter.Texts().value(1).contains(QStringLiteral("is damaged")),
                 qPrintable(data.prompter.Texts().join('|')));
    }
}

void TestMailPasswords::readablePasswordIsSealedWhenFirstRead()
{
    Accounts data;
    const int id = data.Insert(QStringLiteral(
        "INSERT INTO MailAccounts (name, authentication, userPassword) VALUES ('Old', Yes, 'plain-old')"));
    MailAccount account;
    QVERIFY(ReadMailAccount(id, &account));
    // Reading has a side effect: the caller gets the readable password, and the row is rewritten
    // in sealed form, as the checks below show.
    QVERIFY(ReadAccountPassword(&account));
    QCOMPARE(account.password, QStringLiteral("plain-old"));
    QVERIFY(IsProtectedPassword(data.Stored()));
    QCOMPARE(ReadablePassword(data.Stored()), std::optional<QString>(QStringLiteral("plain-old")));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestMailPasswords)
#include "tst_mailpasswords.moc"
