// velmora-bench drive: the main list and filter, the user and order editors and a lookup editor driven as a
// user would (keys and clicks, de_DE, a hostile text), printing what each step shows, so that two runs (SQLite
// and PostgreSQL) can be compared line by line.
#include "Bench.h"

#include "app/frmFilter.h"
#include "app/frmMain.h"
#include "catalogue/frmLookupEditor.h"
#include "common/CrossWindowValues.h"
#include "common/Grid.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"
#include "orders/frmOrderInfo.h"
#include "users/frmUserInfo.h"
#include "users/frmUsers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Each piece tries one thing: the apostrophe SQL quoting, the bar and tags any separator or markup
// handling, % and _ the wildcards of LIKE, the stars the patterns' own sign, the Greek, German and
// Turkish letters case mapping, the backslash escaping. The round trips below compare with this
// exact text.
const QString kHostile = QString::fromUtf8("O'Brien | <b>x</b> 100% a_b *st* ÄäÖö ΣΑΣ straße İı \\ end");

// Finds a control by its object name, null when there is none of that name and type. The callers
// use the result at once, so a control renamed in its window must be renamed here too.
template <typename T>
T* Named(const QWidget& window, const char* name)
{
    return window.findChild<T*>(QLatin1String(name));
}

// Replaces the box's text through key events, which pass through the box's validator and signals
// as typing does. An empty text leaves the box cleared.
void Type(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    // One key press per character, with the character as its text (QTest's own typing knows ASCII only).
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

QString Row(const Grid& grid, int row)
{
    QStringList cells;
    for (int col = 1; col < grid.MaxCols(); ++col)
        if (!grid.ColHidden(col))
            cells << grid.CellText(col, row);
    return cells.join(QLatin1Char('|'));
}

// The count the status bar shows, and the first and last rows of the list.
void PrintList(const char* step, const QWidget& window, const Grid& grid, double seconds)
{
    const int rows = grid.MaxRows();
    Print(QStringLiteral("%1: %2 first=[%3] last=[%4] s=%5")
              .arg(QLatin1String(step), Named<QLabel>(window, "panel1")->text(), Row(grid, 1), Row(grid, rows))
              .arg(seconds, 0, 'f', 2));
}

// The filter window's name box set to `pattern`, applied with OK.
void FilterByName(frmMain& window, Grid& grid, const char* step, const QString& pattern)
{
    frmFilter& filter = frmFilter::Instance();
    filter.OpenModeless();
    Type(Named<QLineEdit>(filter, "txtName"), pattern);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Named<QPushButton>(filter, "btnOK"), Qt::LeftButton);
    QApplication::processEvents();
    PrintList(step, window, grid, clock.elapsed() / 1000.0);
}

// Reads past the editor, straight from the table, so that a comparison tests what was saved and
// not what a box still shows. `column` goes into the SQL as it stands and must be a column name
// fixed in the code.
QString StoredUser(int userID, const char* column)
{
    return DecodeFromDatabase(GetFieldString(
        gDatabase
            ->OpenRecordset(
                QStringLiteral("SELECT %1 FROM Users WHERE UserID = %2").arg(QLatin1String(column)).arg(userID))
            .Fields(0),
        QString()));
}

// The steps build on each other: the user saved first is the owner of the order, and the name
// filters and the user search then look for that user's text. The current IDs pass between windows
// through g(). A mismatch shows only in the printed lines; the exit code is 2 without --dir and 0
// otherwise.
int RunDrive(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    if (dir.isEmpty()) {
        std::fprintf(stderr, "drive: --dir is required\n");
        return 2;
    }
    // Set before any window exists, so that the texts typed below are read the German way:
    // 05.03.2003 as 5 March, 1234,56 with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Declared before the window and so destroyed after it, which keeps messages answered even
    // while the window is torn down.
    BenchPrompter prompts{QString()};
    frmMain window;
    window.Load(dir);
    window.show();
    Grid& grid = *Named<Grid>(window, "grid");
    auto* products = Named<QComboBox>(window, "productsCombo");
    QElapsedTimer clock;
    clock.start();
    products->setCurrentIndex(products->findText(QStringLiteral("ALL")));
    QApplication::processEvents();
    PrintList("list all", window, grid, clock.elapsed() / 1000.0);
    FilterByName(window, grid, "filter none", QString());

    // Keys on the list.
    QTableView* view = grid.View();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_PageDown);
    // In a Qt table view End alone stays in the row; with Ctrl it goes to the last row, so the two
    // numbers printed next are meant to agree.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    Print(QStringLiteral("keys row=%1 of %2").arg(grid.Row()).arg(grid.MaxRows()));
    // The pattern is upper case with an umlaut, so it finds a Müller only where case is ignored
    // beyond ASCII. The label spells it in ASCII.
    FilterByName(window, grid, "filter *MUELLER*", QStringLiteral("*MÜLLER*"));
    FilterByName(window, grid, "filter o'b*", QStringLiteral("o'b*"));

    // A new user with the hostile text in every free field, typed; saved with Apply.
    g().gCurrentUserID = 0;
    int userID = 0;
    {
        frmUserInfo editor(&window);
        editor.show();
        for (const char* box : {"txtName", "txtAddr1", "txtCity", "txtCountry"})
            Type(Named<QLineEdit>(editor, box), kHostile);
        Type(Named<QLineEdit>(editor, "txtEMail"),
             QStringLiteral("hostile.obrien%1@example.com").arg(QDateTime::currentMSecsSinceEpoch()));
        Type(Named<QLineEdit>(editor, "txtRegDate"), QStringLiteral("05.03.2003"));
        QTest::mouseClick(Named<QPushButton>(editor, "btnApply"), Qt::LeftButton);
        // It was set to 0 above, so a number above 0 here is the ID the save handed out. Only that
        // test is printed, since the IDs may differ between two databases.
        userID = g().gCurrentUserID;
        Print(QStringLiteral("user saved id>0=%1 name-round-trip=%2 city=%3 regdate-shown=%4")
                  .arg(userID > 0)
                  .arg(StoredUser(userID, "Name") == kHostile)
                  .arg(StoredUser(userID, "City") == kHostile)
                  .arg(Named<QLineEdit>(editor, "txtRegDate")->text()));

        // A new order of that user: date and price typed the German way.
        g().gCurrentOrderID = 0;
        frmOrderInfo order(editor);
        order.show();
        for (const char* list : {"cmbProducts", "cmbResellers", "cmbDevices"})
            QTest::keyClick(Named<QComboBox>(order, list), Qt::Key_Down);
        Type(Named<QLineEdit>(order, "txtOrderID"), kHostile);
        Type(Named<QLineEdit>(order, "txtPilotUserName"), kHostile);
        Type(Named<QLineEdit>(order, "txtDate"), QStringLiteral("31.12.2004"));
        Type(Named<QLineEdit>(order, "txtPrice"), QStringLiteral("1234,56"));
        QTest::mouseClick(Named<QPushButton>(order, "OKButton"), Qt::LeftButton);
        const int orderID = g().gCurrentOrderID;
        Print(QStringLiteral("order saved id>0=%1").arg(orderID > 0));
        g().gCurrentOrderID = orderID;
        // Built from the current order ID alone, so its boxes show the stored order rather than
        // what was typed into the first editor.
        frmOrderInfo again(editor);
        Print(QStringLiteral("order shown date=%1 price=%2 id-round-trip=%3 regname-round-trip=%4")
                  .arg(Named<QLineEdit>(again, "txtDate")->text(), Named<QLineEdit>(again, "txtPrice")->text())
                  .arg(Named<QLineEdit>(again, "txtOrderID")->text() == kHostile)
                  .arg(Named<QLineEdit>(again, "txtPilotUserName")->text() == kHostile));
        again.reject();
        // Esc closes the user editor.
        QTest::keyClick(&editor, Qt::Key_Escape);
        Print(QStringLiteral("esc closes user editor=%1").arg(!editor.isVisible()));
    }

    FilterByName(window, grid, "filter hostile as typed", kHostile);
    // Upper-casing makes straße STRASSE, one letter longer, so this pattern can match only if ß
    // and SS are held equal.
    FilterByName(window, grid, "filter hostile upper", kHostile.toUpper());
    FilterByName(window, grid, "filter hostile lower", kHostile.toLower());
    FilterByName(window, grid, "filter *100%*", QStringLiteral("*100%*"));
    // Taken as a LIKE wildcard, _ would also let a name with axb through; the count tells the
    // difference.
    FilterByName(window, grid, "filter *a_b*", QStringLiteral("*a_b*"));
    // One backslash in the pattern. It is the default LIKE escape in PostgreSQL, while SQLite has
    // none unless the query names it, so the two can part here.
    FilterByName(window, grid, "filter *\\ end", QStringLiteral("*\\ end"));
    FilterByName(window, grid, "filter *<b>x</b>*", QStringLiteral("*<b>x</b>*"));
    FilterByName(window, grid, "filter *| <*", QStringLiteral("*| <*"));
    FilterByName(window, grid, "filter *STRASSE*", QStringLiteral("*STRASSE*"));
    FilterByName(window, grid, "filter *sigma*", QString::fromUtf8("*σας*"));
    FilterByName(window, grid, "filter none", QString());
    if (grid.MaxRows() > 1) {
        grid.SetRow(1);
        Print(QStringLiteral("list after edit row1=[%1]").arg(Row(grid, 1)));
    }

    // The users list searched for the hostile name in three ways, typed; the count its status bar shows.
    {
        frmUsers& users = frmUsers::Instance();
        users.OpenModeless();
        for (const QString& pattern : {kHostile, QStringLiteral("o'b*"), QStringLiteral("*100%*a_b*\\ end")}) {
            Type(Named<QLineEdit>(users, "txtName"), pattern);
            QTest::mouseClick(Named<QPushButton>(users, "btnSearch"), Qt::LeftButton);
            Print(QStringLiteral("users search %1: %2")
                      .arg(PrintableLine(pattern), Named<QLabel>(users, "panel1")->text()));
        }
        Type(Named<QLineEdit>(users, "txtName"), QString());
        users.close();
    }

    // A reseller named with the hostile text, typed into the resellers editor's new row and kept with OK.
    {
        frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::Resellers);
        editor.Load();
        editor.show();
        Grid& lookup = *Named<Grid>(editor, "grid");
        QAbstractItemModel* model = lookup.View()->model();
        // Model rows count from 0 and grid rows from 1, so this index is the grid's last row.
        // setData takes the place of typing into a cell editor.
        model->setData(model->index(lookup.MaxRows() - 1, 1), kHostile);
        QTest::mouseClick(Named<QPushButton>(editor, "OKButton"), Qt::LeftButton);
        const QString stored = GetFieldString(
            gDatabase->OpenRecordset(QStringLiteral("SELECT name FROM Resellers ORDER BY resellerID DESC")).Fields(0),
            QString());
        // Either form passes, the text as stored or its decoded form; the stored one is printed.
        Print(QStringLiteral("reseller stored round-trip=%1 (%2)")
                  .arg(DecodeFromDatabase(stored) == kHostile || stored == kHostile)
                  .arg(PrintableLine(stored)));
    }
    window.close();
    return 0;
}

const BenchmarkRegistrar registrar("drive", "--dir D (a seeded database; SQLite or a Velmora.connection)", RunDrive);

} // namespace
