/*
 * Tests the product editor and the product list through their controls, then compares messages,
 * window state and table rows. Most tests follow one path: the fixture inserts rows, a helper
 * loads and shows a window, a button is clicked, and the database is read back. Both windows are
 * shared instances, and the editor takes its product from the global gCurrentProductID, which must
 * be set before it loads. Prices get the closest look, since what is typed, shown and stored can
 * differ by locale and by rounding. The last test adds the main window, whose product selector has
 * to follow changes made in the other two.
 */
#include "app/OrdersFixture.h"
#include "app/WindowControls.h"
#include "catalogue/frmProductInfo.h"
#include "catalogue/frmProducts.h"
#include "support/RefusingTrigger.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Starts with one mail account, so that the editor's account box has an entry to choose and a
// complete product can refer to it.
struct Catalogue : OrdersFixture
{
    // Runs after the base fixture is built, so the database is open by then. Insert returns the
    // new row's key.
    int account = Insert(QStringLiteral("INSERT INTO MailAccounts (name) VALUES ('Sales')"));

    // The windows store their widths on closing, while the database is still there.
    ~Catalogue()
    {
        frmProductInfo::Instance().close();
        frmProducts::Instance().close();
    }

    // Fills the fields that the editor insists on, so a product made here can be opened and saved
    // without a complaint. EncodeForDatabase lets a name with an apostrophe stand inside the
    // quoted literal. The name is filled in before the account key, so it must not contain %2
    // itself.
    int AddFullProduct(const QString& name) const
    {
        return Insert(QStringLiteral("INSERT INTO Products (ProductName, EmailFileName, Subject, EmailAccount, Price) "
                                     "VALUES ('%1', 'mail.txt', 'Hello', %2, 5)")
                          .arg(EncodeForDatabase(name))
                          .arg(account));
    }
    int Count(const QString& table) const
    {
        return db.Scalar(QStringLiteral("SELECT Count(*) FROM %1").arg(table)).toInt();
    }
};

// The editor for gCurrentProductID as opening shows it, without the modal loop.
frmProductInfo& OpenEditor(int productID)
{
    // Has to come before Load. 0 opens the editor for a new product, an existing key opens that
    // product.
    g().gCurrentProductID = productID;
    frmProductInfo& editor = frmProductInfo::Instance();
    editor.Load();
    editor.show();
    return editor;
}

// Leaves the attachment box alone. A test that cares about the attachment has to set or clear it
// itself.
void Fill(frmProductInfo& editor, const QString& name, const QString& price)
{
    Control<QLineEdit>(&editor, "txtProductName")->setText(name);
    Control<QLineEdit>(&editor, "txtPrice")->setText(price);
    Control<QLineEdit>(&editor, "txtFile")->setText(QStringLiteral("\\mail.txt"));
    Control<QLineEdit>(&editor, "txtSubject")->setText(QStringLiteral("Your $RegCode"));
    // The fixture's single account is the first entry.
    Control<QComboBox>(&editor, "cmbMailAccounts")->setCurrentIndex(0);
}

frmProducts& OpenList()
{
    // Load reads the products again, so rows added since the last call are listed.
    frmProducts& list = frmProducts::Instance();
    list.Load();
    list.show();
    return list;
}

Grid& ListGrid()
{
    // Looks the grid up in the shared list window. A test must have opened the list first for the
    // rows to be current.
    return *Control<Grid>(&frmProducts::Instance(), "grid");
}

} // namespace

class TestProducts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedPriceKeepsTwoDecimals_data();
    void typedPriceKeepsTwoDecimals();
    void untouchedPriceIsKept_data();
    void untouchedPriceIsKept();
    void choosersOpenWhereThatKindOfFileWasLast();
    void requiredFieldsAndDuplicates_data();
    void requiredFieldsAndDuplicates();
    void renamingOntoAnotherNameIsAccepted();
    void newProductWithNameTypedForTheImport();
    void databaseFailureIsNotAPriceError();
    void listShowsAndDeletes();
    void listIsInNameOrder();
    void productWithOrdersIsNotDeleted();
    void selectorStaysOnItsProductByKey();
};

void TestProducts::typedPriceKeepsTwoDecimals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored"); // invalid: nothing written
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("locale");
    // Each row gives the typed text, the price expected in the table, the message expected, if
    // any, and the locale in which the text is read.
    QTest::newRow("two decimals as typed") << "19.95" << QVariant(19.95) << QString() << "en_US";
    QTest::newRow("German decimal comma") << "14,5" << QVariant(14.5) << QString() << "de_DE";
    QTest::newRow("empty is 0") << "" << QVariant(0.0) << QString() << "en_US";
    // Tells the rounding rule apart from rounding to the even digit, which would turn 12.345 into
    // 12.34.
    QTest::newRow("a decimal half rounds up")
        << "12.345" << QVariant(12.35) << "The price 12.345 was saved rounded to two decimals: 12.35"
        << "en_US";
    // -0.125 is exact in binary, so this is a true half. Rounding upwards or to the even digit
    // would both give -0.12. The message repeats the number with the locale's comma.
    QTest::newRow("negative half rounds away from zero")
        << "-0,125" << QVariant(-0.13) << "The price -0,125 was saved rounded to two decimals: -0,13"
        << "de_DE";
    // Thirteen digits before the point and two after it make fifteen, the most that is accepted.
    // The next whole number, 10000000000000, would need sixteen with its cents and is refused in
    // the last row.
    QTest::newRow("largest price") << "9999999999999.99" << QVariant(9999999999999.99) << QString() << "en_US";
    QTest::newRow("no number") << "abc" << QVariant() << "Wrong price (error 13)"
                               << "en_US";
    QTest::newRow("beyond fifteen digits") << "10000000000000" << QVariant() << "Wrong price (error 6)"
                                           << "de_DE";
}

void TestProducts::typedPriceKeepsTwoDecimals()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(QString, message);
    QFETCH(QString, locale);
    // Set before the windows load, so that they read and show numbers in this locale.
    QLocale::setDefault(QLocale(locale));
    // A failing QCOMPARE returns from the function at once, so the default locale is restored by a
    // guard and not by a last line. Being declared before the fixture, the guard runs after the
    // fixture is gone.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
    Catalogue data;
    frmProductInfo& editor = OpenEditor(0);
    Fill(editor, QStringLiteral("Tool"), typed);
    Click(&editor, "OKButton");

    QCOMPARE(data.prompter.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // A price that was refused leaves the window open for another try. One that was only rounded
    // is saved and the window closes.
    QCOMPARE(editor.isVisible(), !stored.isValid());
    // With no row in the table the query yields an invalid QVariant, which is what the refused
    // cases expect.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Price FROM Products")), stored);
    // The refused text stays in the box as typed, so the user can correct it.
    if (!stored.isValid())
        QCOMPARE(Control<QLineEdit>(&editor, "txtPrice")->text(), typed);
}

void TestProducts::untouchedPriceIsKept_data()
{
    QTest::addColumn<QString>("price"); // as the fixture writes it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("locale");
    QTest::newRow("sample price") << "19.95"
                                  << "19.95" << QVariant(19.95) << "en_US";
    QTest::newRow("shown with its cents") << "14.5"
                                          << "14,50" << QVariant(14.5) << "de_DE";
    // The case that matters most: the box shows 20.00 while the table holds 19.999. Saving the
    // box's text unasked would change the price by 0.001.
    QTest::newRow("more decimals than shown") << "19.999"
                                              << "20.00" << QVariant(19.999) << "en_US";
    // The price goes into the statement unquoted, so Null here is the SQL value. It must stay
    // Null, whereas an empty box on a new product is stored as 0.
    QTest::newRow("no price") << "Null"
                              << "" << QVariant() << "en_US";
}

// Opening a product and pressing OK must not change its price, however the box shows it.
void TestProducts::untouchedPriceIsKept()
{
    QFETCH(QString, price);
    QFETCH(QString, shown);
    QFETCH(QVariant, stored);
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
    Catalogue data;
    const int productID = data.AddFullProduct(QStringLiteral("Tool"));
    // No WHERE clause is needed, as the table holds just the one product.
    data.db.Exec(QStringLiteral("UPDATE Products SET Price=%1").arg(price));
    OpenList();
    // Column 7 of the list is the price, and it must show the same text as the editor's box.
    QCOMPARE(ListGrid().CellText(7, 1), shown);
    frmProductInfo& editor = OpenEditor(productID);
    QCOMPARE(Control<QLineEdit>(&editor, "txtPrice")->text(), shown);
    Click(&editor, "OKButton");

    QCOMPARE(data.prompter.Texts(), QStringList());
    QVERIFY(!editor.isVisible());
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Price FROM Products")), stored);
}

void TestProducts::choosersOpenWhereThatKindOfFileWasLast()
{
    Catalogue data;
    // The folder is made before the editor opens, since the first dialogs are expected to start
    // there.
    QDir(data.db.Dir()).mkdir(QStringLiteral("samples"));
    const QString samples = QDir(data.db.Dir()).filePath(QStringLiteral("samples"));
    QTemporaryDir templates;
    const QString welcome = QDir(templates.path()).filePath(QStringLiteral("welcome.txt"));
    frmProductInfo& editor = OpenEditor(0);
    // One file name for three dialogs: the first click takes it, and the other two return without
    // a choice. The last check on txtFile shows that this leaves the chosen path in place.
    data.prompter.fileNames << welcome;
    Click(&editor, "btnChooseMail");
    Click(&editor, "btnChooseAttach");
    Click(&editor, "btnChooseMail");
    QCOMPARE(Control<QLineEdit>(&editor, "txtFile")->text(), welcome);
    // The mail chooser starts in samples and then remembers the folder of welcome.txt. The
    // attachment chooser, opened in between, still starts in samples, so the two folders are kept
    // apart.
    QCOMPARE(data.prompter.fileDialogFolders, (QStringList{samples, samples, templates.path()}));
}

void TestProducts::requiredFieldsAndDuplicates_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString required
        = QStringLiteral("You must select an Email account, Email File Name and specify the Subject");
    QTest::newRow("no name") << "txtProductName"
                             << "" << required;
    QTest::newRow("no template") << "txtFile"
                                 << "" << required;
    QTest::newRow("no subject") << "txtSubject"
                                << "" << required;
    // Differs from the stored name in case alone, and its apostrophe is stored in encoded form, so
    // the comparison has to cope with both.
    QTest::newRow("same name in other letters") << "txtProductName"
                                                << "JOE'S TOOL"
                                                << "A Product with the same name already exists in the database";
}

void TestProducts::requiredFieldsAndDuplicates()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Catalogue data;
    data.AddFullProduct(QStringLiteral("Joe's Tool"));
    frmProductInfo& editor = OpenEditor(0);
    Fill(editor, QStringLiteral("Other"), QString());
    // Fill has made the form complete, and this spoils a single box, so the message can come from
    // that box alone.
    Control<QLineEdit>(&editor, box.toLatin1().constData())->setText(text);
    Click(&editor, "OKButton");

    QCOMPARE(data.prompter.Texts(), QStringList{message});
    QVERIFY(editor.isVisible());
    // The one product is the one inserted above. The refused form added nothing.
    QCOMPARE(data.Count(QStringLiteral("Products")), 1);
}

void TestProducts::renamingOntoAnotherNameIsAccepted()
{
    Catalogue data;
    data.AddFullProduct(QStringLiteral("Joe's Tool"));
    const int other = data.AddFullProduct(QStringLiteral("Other"));
    frmProductInfo& editor = OpenEditor(other);
    QCOMPARE(Control<QLineEdit>(&editor, "txtProductName")->text(), QStringLiteral("Other"));
    QCOMPARE(Control<QComboBox>(&editor, "cmbMailAccounts")->currentText(), QStringLiteral("Sales"));
    // The same name would be refused for a new product. For an existing one the editor accepts it
    // without a message.
    Control<QLineEdit>(&editor, "txtProductName")->setText(QStringLiteral("Joe's Tool"));
    Click(&editor, "OKButton");

    QVERIFY(data.prompter.Texts().isEmpty());
    QVERIFY(!editor.isVisible());
    // The apostrophe is stored as the character U+00FF, so the query has to look for that. The
    // escape takes exactly four hex digits, so the s after it is a letter of the name.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT Count(*) FROM Products WHERE ProductName = 'Joe\u00FFs Tool'")),
             QVariant(2));

    // A name that looks like a placeholder of the statement's text stays as typed.
    OpenEditor(other);
    Control<QLineEdit>(&editor, "txtProductName")->setText(QStringLiteral("50%2 off"));
    Click(&editor, "OKButton");
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT ProductName FROM Products WHERE ProductID=%1").arg(other)),
             QVariant(QStringLiteral("50%2 off")));
}

void TestProducts::newProductWithNameTypedForTheImport()
{
    Catalogue data;
    // OpenForNewProduct blocks in a modal loop until the window closes. The timer is set
    // beforehand and fires inside that loop, where it plays the user.
    QTimer::singleShot(0, [] {
        frmProductInfo& editor = frmProductInfo::Instance();
        // The name handed to OpenForNewProduct is already in the box. Fill writes the same name
        // again along with the other fields.
        QCOMPARE(Control<QLineEdit>(&editor, "txtProductName")->text(), QStringLiteral("New | App"));
        Fill(editor, QStringLiteral("New | App"), QString());
        Control<QLineEdit>(&editor, "txtAttachment")->clear();
        Click(&editor, "OKButton");
    });
    const int key = frmProductInfo::OpenForNewProduct(nullptr, QStringLiteral("New | App"));

    QVERIFY(key > 0);
    // Compared in encoded form, because that is how the name is stored.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT ProductName FROM Products WHERE ProductID=%1").arg(key)),
             QVariant(EncodeForDatabase(QStringLiteral("New | App"))));
    // Saved without attachment: an empty text, so that its e-mails go without one.
    QCOMPARE(data.db.Scalar(QStringLiteral("SELECT AttachFileName FROM Products")), QVariant(QString()));

    QTimer::singleShot(0, [] { Click(&frmProductInfo::Instance(), "CancelButton"); });
    // Cancel makes the call return 0 in place of a key, and the count below shows that no row was
    // added.
    QCOMPARE(frmProductInfo::OpenForNewProduct(nullptr, QStringLiteral("Later")), 0);
    QCOMPARE(data.Count(QStringLiteral("Products")), 1);
}

void TestProducts::databaseFailureIsNotAPriceError()
{
    Catalogue data;
    // Makes the database refuse the INSERT. Declared after the fixture, so it is destroyed first,
    // while the database is still open.
    const RefusingTrigger refuse(QStringLiteral("Products"), QStringLiteral("INSERT"), QStringLiteral("disk is full"));
    frmProductInfo& editor = OpenEditor(0);
    Fill(editor, QStringLiteral("Tool"), QStringLiteral("3"));
    Click(&editor, "OKButton");

    // The price of 3 is valid, so the only message must be the database's own and not the one
    // about a wrong price.
    QCOMPARE(data.prompter.Texts(), QStringList{refuse.Shown()});
    QVERIFY(editor.isVisible());
}

void TestProducts::listShowsAndDeletes()
{
    Catalogue data;
    const int only = data.AddFullProduct(QStringLiteral("<b>Joe's</b>"));
    frmProducts& list = OpenList();
    Grid& grid = ListGrid();
    QCOMPARE(grid.MaxRows(), 1);
    QCOMPARE(grid.CellText(1, 1), QString::number(only));
    // The tags must appear as plain characters and not be taken for rich text.
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("<b>Joe's</b>"));
    QCOMPARE(grid.CellText(7, 1), QStringLiteral("5.00"));
    QVERIFY(grid.ColHidden(1) && grid.ColHidden(6));

    // Answers the first question only. The second click finds no queued answer, and the prompter's
    // default lets the deletion go ahead.
    data.prompter.answers << Prompter::Answer::Cancel;
    Click(&list, "btnDelete");
    QCOMPARE(data.Count(QStringLiteral("Products")), 1);
    Click(&list, "btnDelete");
    QCOMPARE(data.prompter.Texts().last(),
             QStringLiteral("Are you sure you want to delete this product?\nYou will not be able to Un-do this "
                            "operation!"));
    QCOMPARE(data.Count(QStringLiteral("Products")), 0);
    QCOMPARE(grid.MaxRows(), 0);

    // No product in the current row: neither Delete nor Info does anything.
    Click(&list, "btnDelete");
    Click(&list, "btnInfo");
    // One question for the cancelled deletion and one for the confirmed one. The two clicks on the
    // empty list added none.
    QCOMPARE(data.prompter.Texts().size(), 2);
}

// Letter case aside, and a product without a name first, as the products box lists them, on either engine.
void TestProducts::listIsInNameOrder()
{
    Catalogue data;
    // Inserted as beta, nameless, Alpha, while the list must show the second, the third and then
    // the first. An order by key would fail.
    const int beta = data.AddFullProduct(QStringLiteral("beta"));
    const int nameless = data.Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES (NULL)"));
    const int alpha = data.AddFullProduct(QStringLiteral("Alpha"));
    OpenList();
    const Grid& grid = ListGrid();
    QStringList keys;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        keys << grid.CellText(1, row);
    QCOMPARE(keys, (QStringList{QString::number(nameless), QString::number(alpha), QString::number(beta)}));
}

void TestProducts::productWithOrdersIsNotDeleted()
{
    Catalogue data;
    const int product = data.AddFullProduct(QStringLiteral("Tool"));
    data.AddOrder(data.AddUser(QStringLiteral("Ann"), QStringLiteral("ann@example.com")), product, 0);
    frmProducts& list = OpenList();
    Click(&list, "btnDelete");

    // The refusal is the only message, so the user is not asked to confirm a deletion that cannot
    // happen.
    QCOMPARE(data.prompter.Texts(),
             QStringList{
                 QStringLiteral("This product is connected to existing orders in the system, you can not delete it")});
    QCOMPARE(data.Count(QStringLiteral("Products")), 1);
    QCOMPARE(ListGrid().MaxRows(), 1);
}

void TestProducts::selectorStaysOnItsProductByKey()
{
    Catalogue data;
    const int beta = data.AddFullProduct(QStringLiteral("Beta"));
    data.AddFullProduct(QStringLiteral("Gamma"));
    auto main = data.Open();
    Choose(*main, QStringLiteral("Beta"));
    QCOMPARE(g().gListedProductID, beta);

    // A new product that sorts before the listed one.
    frmProductInfo& editor = OpenEditor(0);
    // Alpha pushes Beta from first to second place among the named products. A selector that kept
    // its position and not its key would now show another product.
    Fill(editor, QStringLiteral("Alpha"), QString());
    Click(&editor, "OKButton");
    QCOMPARE(ProductsOf(*main).currentText(), QStringLiteral("Beta"));
    QCOMPARE(g().gListedProductID, beta);

    // Deleting the listed product itself chooses "<none>" when the list closes.
    frmProducts& list = OpenList();
    // Model indexes count from 0, so (1, 1) is grid row 2, column 2: Beta's name. The key in
    // column 1 is hidden and is not used as the current cell.
    ListGrid().View()->setCurrentIndex(ListGrid().View()->model()->index(1, 1));
    QCOMPARE(ListGrid().Row(), 2);
    QCOMPARE(ListGrid().CellText(2, 2), QStringLiteral("Beta"));
    Click(&list, "btnDelete");
    // Row 1 is current after a deletion, and is the row shown highlighted.
    QCOMPARE(ListGrid().Row(), 1);
    QCOMPARE(ListGrid().View()->currentIndex().row(), 0);
    // The selector still names the deleted product while the list is open. It is brought up to
    // date when the list closes through OK.
    QCOMPARE(ProductsOf(*main).currentText(), QStringLiteral("Beta"));
    Click(&list, "OKButton");
    QCOMPARE(ProductsOf(*main).currentText(), QStringLiteral("<none>"));
    QCOMPARE(g().gListedProductID, -1);
    QVERIFY(!list.isVisible());
}

// As the class is declared in this .cpp file, its moc code has to be included below it.
VELMORA_TEST_ON_BOTH_ENGINES(TestProducts)
#include "tst_products.moc"
