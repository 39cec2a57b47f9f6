/*
 * Tests the export of the orders list to a CSV file, from the menu action to the file's content
 * and the status panel. Each test loads the same three orders, chooses "ALL" so that they are
 * listed, and queues a file name with the prompter before triggering the export. An export without
 * a queued name counts as cancelled.
 */
#include "OrdersFixture.h"

#include "common/GridHelpers.h"
#include "support/PythonCsv.h"
#include "support/TestMain.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct ThreeOrders : OrdersFixture
{
    // Members are initialised in the order they are declared, so the product, reseller and users
    // have their keys before the orders below use them. The names hold a comma, double quotes and
    // a line break, the characters that CSV has to quote.
    int tool = AddProduct(QStringLiteral("Tom's Tool"));
    int shop = AddReseller(QStringLiteral("O'Reilly, Shop"));
    int sean = AddUser(QStringLiteral("Seán \"Mac\" O'Brien"), QStringLiteral("sean@example.ie"));
    int anna = AddUser(QStringLiteral("Anna Müller"), QStringLiteral("anna@example.de"));
    int zoe = AddUser(QStringLiteral("Zoë | Two\r\nLines"), QStringLiteral("zoe@example.fr"));
    int seanOrder = AddOrder(sean, tool, shop);
    int annaOrder = AddOrder(anna, tool, shop, QStringLiteral("Yes"));
    int zoeOrder = AddOrder(zoe, tool, shop);
};

void Export(const frmMain& window)
{
    window.findChild<QAction*>(QStringLiteral("exportListItem"))->trigger();
}

} // namespace

class TestExportList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportsTheListAsShown();
    void cancelledOrFailingExportWritesNothing();
};

void TestExportList::exportsTheListAsShown()
{
    ThreeOrders data;
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    Grid& grid = GridOf(*window);
    // Sorting changes the order in the grid, and the file is expected to follow it: Anna, Seán,
    // Zoë.
    SortGridByColumn(grid, 1, 0); // by name, ascending

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.csv"));
    data.prompter.fileNames.enqueue(path);
    Export(*window);

    QCOMPARE(data.prompter.fileDialogTitles, QStringList{"Export List"});
    QVERIFY(data.prompter.shown.isEmpty());
    // Python's reader parses the file independently of the program's own code, so wrong quoting
    // would show up as shifted or split fields.
    const QList<QStringList> rows = ReadCsvWithPython(path);
    // The header and three orders; the line break in Zoë's name must not make a fifth row.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0],
             (QStringList{"Name",
                          "Email",
                          "Reg Name",
                          "Date",
                          "Reg Code",
                          "Email Sent",
                          "Reseller Name",
                          "Order ID",
                          "Product Name",
                          "Status"}));
    // The header names ten columns, so mid(0, 10) leaves the grid's eleventh out of the
    // comparison.
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(rows[row], RowTexts(grid, row).mid(0, 10));
    QCOMPARE(rows[1][0], QStringLiteral("Anna Müller"));
    QCOMPARE(rows[3][0], QStringLiteral("Zoë | Two\r\nLines"));
    QCOMPARE(PanelText(*window, 1), QStringLiteral("3 Orders exported"));
}

void TestExportList::cancelledOrFailingExportWritesNothing()
{
    ThreeOrders data;
    auto window = data.Open();
    Choose(*window, QStringLiteral("ALL"));
    QTemporaryDir dir;

    Export(*window); // the dialog is cancelled
    QVERIFY(data.prompter.shown.isEmpty());
    // The panel keeps the plain count, as "exported" is added only when a file was written.
    QCOMPARE(PanelText(*window, 1), QStringLiteral("3 Orders"));

    const QString path = dir.filePath(QStringLiteral("missing/orders.csv"));
    data.prompter.fileNames.enqueue(path);
    Export(*window);
    QCOMPARE(data.prompter.shown.size(), 1);
    QVERIFY(data.prompter.shown[0].text.startsWith(QStringLiteral("The list could not be exported to ") + path));
    // Neither a partial file nor the absent directory may have been created.
    QVERIFY(QDir(dir.path()).isEmpty());

    // Chosen by mistake, the database file itself is refused and left as it is (a server's files are its own).
    if (TestEngine() == SqlEngine::Sqlite) {
        const qint64 size = QFileInfo(data.db.FilePath()).size();
        // The "/./" spells the path differently but names the same file, so comparing the two
        // paths as plain text would not recognise it.
        data.prompter.fileNames.enqueue(data.db.Dir() + QStringLiteral("/./Velmora.mdb"));
        Export(*window);
        QVERIFY(data.prompter.shown.last().text.startsWith(
            QStringLiteral("The list cannot be written over the open database")));
        QCOMPARE(QFileInfo(data.db.FilePath()).size(), size);
    }
    // Reading the list again shows that the database still answers after the refused exports.
    window->RefreshMainList();
    QCOMPARE(PanelText(*window, 1), QStringLiteral("3 Orders"));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestExportList)
#include "tst_exportlist.moc"
