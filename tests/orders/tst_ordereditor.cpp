/*
 * Drives the order editor window through its controls and checks what reaches the Orders table,
 * what the user is told and which other windows refresh. A test builds an OrderEditing, which
 * holds a database, a user and that user's open editor, then opens an order editor on a key passed
 * through the global gCurrentOrderID, with 0 meaning a new order. It fills boxes, clicks OK and
 * reads the row back with SQL. After a successful insert the same global holds the new key, and
 * several tests use it to find their row.
 */
#include "catalogue/frmLookupEditor.h"
#include "data/Database.h"
#include "data/DateText.h"
#include "orders/frmOrderInfo.h"
#include "support/RefusingTrigger.h"
#include "support/TestMain.h"
#include "users/UsersFixture.h"

#include <QComboBox>

namespace {

// A user with the editor open over him, and the order editor opened from it as its buttons do.
struct OrderEditing : UsersFixture
{
    // Declared before userEditor because members are initialised in declaration order and the
    // editor is opened on this key.
    int user = AddUser(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    std::unique_ptr<frmUserInfo> userEditor = Editor(user);

    std::unique_ptr<frmOrderInfo> OrderEditor(int orderID) const
    {
        // The key has to be in the global before the window is constructed, since the constructor
        // is given only the user editor.
        g().gCurrentOrderID = orderID;
        auto editor = std::make_unique<frmOrderInfo>(*userEditor);
        editor->show();
        return editor;
    }
    QVariant Column(const char* column, int orderID) const
    {
        // The column name is pasted into the SQL as it stands, so pass only literal names; a
        // missing row has no value to compare.
        return db.Scalar(
            QStringLiteral("SELECT %1 FROM Orders WHERE OrderID = %2").arg(QLatin1String(column)).arg(orderID));
    }
};

QComboBox* Combo(const QWidget* editor, const char* name)
{
    return Control<QComboBox>(editor, name);
}

// Imitates a user's choice. setCurrentIndex does not emit activated, which Qt keeps for user
// interaction, so the signal is emitted by hand for slots that listen to it. A text that is not in
// the list gives index -1 and clears the selection.
void ChooseEntry(const QWidget* editor, const char* combo, const QString& text)
{
    QComboBox* box = Combo(editor, combo);
    box->setCurrentIndex(box->findText(text));
    Q_EMIT box->activated(box->currentIndex());
}

// Changes the process-wide default locale for one scope. The destructor sets US English rather
// than the locale found on entry, so an inner scope would not bring back an outer one.
struct LocaleScope
{
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

} // namespace

// Every test builds its own OrderEditing, but the globals and the default locale belong to the
// process. That is why init resets values between tests and why a test with another locale uses
// LocaleScope.
class TestOrderEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function and again before each data row of numbers.
    void init() { ResetCrossWindowValues(); }
    void untouchedWindows();
    void newOrderTakesItsOwnKeyAndTheFirstEntries();
    void numbers_data();
    void numbers();
    void resavingKeepsNumbersAndStoredKeys();
    void refillingStatusesKeepsTheStatus();
    void textsRoundTrip();
    void orderDeletedElsewhereSaysSo();
    void databaseFailureKeepsTheWindowOpen();
    void savedOrderRelistsTheMainListWhenTheUserEditorCloses();
    void tabFollowsTheWindow();
};

// Clicks OK in windows nobody has typed into. A new order is refused for want of a product and its
// window stays open, while an existing order closes without a write.
void TestOrderEditor::untouchedWindows()
{
    OrderEditing data;
    auto fresh = data.OrderEditor(0);
    QCOMPARE(fresh->windowTitle(), QStringLiteral("Create/Edit Order"));
    QCOMPARE(BoxText(fresh.get(), "txtQuantity"), QStringLiteral("1"));
    for (const char* list : {"cmbProducts", "cmbResellers", "cmbDevices", "cmbEmailSent"})
        QCOMPARE(Combo(fresh.get(), list)->currentIndex(), -1);
    Click(fresh.get(), "OKButton");
    QCOMPARE(data.prompter.Texts(), QStringList{"You must select a product"});
    QVERIFY(fresh->isVisible());
    QCOMPARE(data.Count("Orders"), 0);

    // Drops the product message so that the isEmpty check below judges the second window alone.
    data.prompter.shown.clear();
    const int order = data.AddUserOrder(data.user, QStringLiteral("R1"));
    data.db.Exec(QStringLiteral("UPDATE Orders SET OrderDate = #01-02-2003# WHERE OrderID = %1").arg(order));
    auto existing = data.OrderEditor(order);
    // Any write would fail and say so.
    const RefusingTrigger noWrites(QStringLiteral("Orders"), QStringLiteral("UPDATE"), QStringLiteral("written"));
    Click(existing.get(), "OKButton");
    QVERIFY(!existing->isVisible());
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(!existing->WroteOrder());
}

// Only the product and the order number are entered, yet the saved row must also carry a reseller,
// a device type, today's date and a quantity of 1. The extra reseller gives the ResellerID check
// something to tell apart.
void TestOrderEditor::newOrderTakesItsOwnKeyAndTheFirstEntries()
{
    OrderEditing data;
    data.AddReseller(QStringLiteral("Another Shop"));
    // An older order with the same user, reseller, order number and registration name: the new order's key must
    // not be found by those values.
    const int older = data.AddUserOrder(data.user, QStringLiteral("R1"));

    auto editor = data.OrderEditor(0);
    ChooseEntry(editor.get(), "cmbProducts", QStringLiteral("Alpha"));
    Type(editor.get(), "txtOrderID", QStringLiteral("R1"));
    Click(editor.get(), "OKButton");
    QVERIFY(data.prompter.shown.isEmpty());
    QVERIFY(!editor->isVisible());
    QVERIFY(editor->WroteOrder());

    const int added = data.db.Scalar(QStringLiteral("SELECT MAX(OrderID) FROM Orders")).toInt();
    // Had nothing been inserted, MAX would return the older order and the checks below would look
    // at the wrong row.
    QVERIFY(added != older);
    QCOMPARE(g().gCurrentOrderID, added);
    QCOMPARE(data.Column("UserID", added).toInt(), data.user);
    QCOMPARE(data.Column("ResellerID", added).toInt(), data.reseller);
    QCOMPARE(data.Column("DeviceType", added).toInt(), data.device);
    QCOMPARE(data.Column("EmailSent", added), QVariant(false));
    QCOMPARE(data.Column("OrderDate", added), QVariant(QDate::currentDate()));
    QCOMPARE(data.Column("Quantity", added), QVariant(qint64(1)));

    // The user editor's grid shows it.
    const Grid& grid = *Control<Grid>(data.userEditor.get(), "grid");
    // Two rows are the older order and the new one; the new key is expected in column 17 of the
    // second row.
    QCOMPARE(grid.MaxRows(), 2);
    QCOMPARE(grid.CellText(17, 2), QString::number(added));
}

// An empty message marks a row that must save. Where a message is given the stored values are
// never compared, so their zeros are only fillers.
void TestOrderEditor::numbers_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("storedQuantity");
    QTest::addColumn<double>("storedPrice");
    const QLocale us(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
    // Empty boxes are not an error: they are stored as quantity 1 and price 0.
    QTest::newRow("empty boxes") << us << ""
                                 << ""
                                 << "" << qint64(1) << 0.0;
    QTest::newRow("fraction kept") << us << "3"
                                   << "12.5"
                                   << "" << qint64(3) << 12.5;
    // 2.5 is stored as 2, so a half is not simply rounded up; the price 12.5 above keeps its
    // fraction.
    QTest::newRow("quantity rounded") << us << "2.5"
                                      << "1"
                                      << "" << qint64(2) << 1.0;
    // 40000 lies above 32767, the largest signed 16-bit value, and is refused rather than cut
    // down.
    QTest::newRow("quantity too big") << us << "40000"
                                      << "1"
                                      << "Wrong quantity (error 6)" << qint64(0) << 0.0;
    QTest::newRow("quantity no number") << us << "abc"
                                        << "1"
                                        << "Wrong quantity (error 13)" << qint64(0) << 0.0;
    // 32767.6 is less than one above 32767 but would round to 32768, and it is refused as well.
    QTest::newRow("price too big") << us << "1"
                                   << "32767.6"
                                   << "Wrong price (error 6)" << qint64(0) << 0.0;
    // The text begins with a valid digit, so this also shows that the whole box must be a number
    // and that a leading 1 is not enough.
    QTest::newRow("price no number") << us << "1"
                                     << "1); DELETE FROM Orders; --"
                                     << "Wrong price (error 13)" << qint64(0) << 0.0;
    QTest::newRow("de comma") << de << "2"
                              << "12,5"
                              << "" << qint64(2) << 12.5;
    // In German the point groups thousands, so "1.000" means 1000 in both boxes; read the US way
    // it would be 1.
    QTest::newRow("de thousands") << de << "1.000"
                                  << "1.000"
                                  << "" << qint64(1000) << 1000.0;
}

void TestOrderEditor::numbers()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, message);
    QFETCH(qint64, storedQuantity);
    QFETCH(double, storedPrice);
    // Set before the fixture so that the windows are built under this locale and, as locals are
    // destroyed in reverse order, are gone before it is reset.
    LocaleScope scope(locale);
    OrderEditing data;
    auto editor = data.OrderEditor(0);
    ChooseEntry(editor.get(), "cmbProducts", QStringLiteral("Alpha"));
    Type(editor.get(), "txtQuantity", quantity);
    Type(editor.get(), "txtPrice", price);
    Click(editor.get(), "OKButton");
    // A refused number must leave the window open for correction and no row behind. The return
    // skips the column checks, which have no order to read.
    if (!message.isEmpty()) {
        QCOMPARE(data.prompter.Texts(), QStringList{message});
        QVERIFY(editor->isVisible());
        QCOMPARE(data.Count("Orders"), 0);
        return;
    }
    QVERIFY(data.prompter.shown.isEmpty());
    QCOMPARE(data.Count("Orders"), 1);
    // OrderEditor set this to 0, so a usable key here can only come from the save.
    const int order = g().gCurrentOrderID;
    QCOMPARE(data.Column("Quantity", order).toLongLong(), storedQuantity);
    QCOMPARE(data.Column("Price", order).toDouble(), storedPrice);
}

// Saves an existing order after changing only its comment and checks that the other values survive
// the trip through the boxes, under a locale that writes decimals with a comma.
void TestOrderEditor::resavingKeepsNumbersAndStoredKeys()
{
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    OrderEditing data;
    const int order = data.AddUserOrder(data.user, QStringLiteral("R1"));
    // Its reseller and device type are no longer in their lists.
    data.db.Exec(QStringLiteral("UPDATE Orders SET Quantity = 1500, Price = 1234.75, ResellerID = 77, DeviceType = 88, "
                                "EmailSent = Yes WHERE OrderID = %1")
                     .arg(order));
    auto editor = data.OrderEditor(order);
    // The price is shown without a thousands separator, and "1234,75" must be read back as 1234.75
    // on saving.
    QCOMPARE(BoxText(editor.get(), "txtPrice"), QStringLiteral("1234,75"));
    // Key 77 has no entry to select, so the box is blank. Saving must keep 77 here, unlike a new
    // order, where a blank reseller box takes an entry from the list.
    QCOMPARE(Combo(editor.get(), "cmbResellers")->currentIndex(), -1);
    QCOMPARE(Combo(editor.get(), "cmbEmailSent")->currentText(), QStringLiteral("Yes"));
    // Some change is needed, because an untouched order is closed without a write and the checks
    // below would then prove nothing.
    Type(editor.get(), "txtComments", QStringLiteral("checked"));
    Click(editor.get(), "OKButton");
    QVERIFY(data.prompter.shown.isEmpty());
    QCOMPARE(data.Column("Quantity", order).toLongLong(), 1500);
    QCOMPARE(data.Column("Price", order).toDouble(), 1234.75);
    QCOMPARE(data.Column("ResellerID", order).toInt(), 77);
    QCOMPARE(data.Column("DeviceType", order).toInt(), 88);
    QCOMPARE(data.Column("EmailSent", order), QVariant(true));
    QCOMPARE(data.Column("UserID", order).toInt(), data.user);
}

void TestOrderEditor::refillingStatusesKeepsTheStatus()
{
    OrderEditing data;
    const int order = data.AddUserOrder(data.user, QStringLiteral("R1"));
    data.db.Exec(QStringLiteral("UPDATE Orders SET Status = 'Registered' WHERE OrderID = %1").arg(order));
    auto editor = data.OrderEditor(order);
    // "Edit...": the entry is renamed meanwhile and the order statuses editor closes with OK.
    Modal opened;
    // Registered before the click, since the click itself opens the statuses editor and the
    // handler has to be waiting to close it.
    WhenModal<frmLookupEditor>(
        [&data](frmLookupEditor& statuses) {
            data.db.Exec(QStringLiteral("UPDATE OrderStatuses SET name = 'Done' WHERE name = 'Registered'"));
            Click(&statuses, "OKButton");
        },
        &opened);
    Click(editor.get(), "btnEditStatus");
    QCOMPARE(Settled(opened), Modal::Opened);
    QComboBox* status = Combo(editor.get(), "cmbStatus");
    // The order's status is text, not a key: the box keeps "Registered" although the refilled list
    // now offers "Done" at index 1 instead.
    QCOMPARE(status->currentText(), QStringLiteral("Registered"));
    QCOMPARE(status->findText(QStringLiteral("Done")), 1);
    // Makes the order count as changed, so that OK writes the row and the status check covers a
    // real save.
    Type(editor.get(), "txtComments", QStringLiteral("x"));
    Click(editor.get(), "OKButton");
    QCOMPARE(data.Column("Status", order).toString(), QStringLiteral("Registered"));
}

// Sends quotes, bars, markup, non-ASCII letters and SQL fragments through the text boxes, then
// reads them both from the table and from a second editor opened on the saved order.
void TestOrderEditor::textsRoundTrip()
{
    OrderEditing data;
    const QStringList texts{QStringLiteral("R'1|x"),
                            QString::fromUtf8("Bob's | Pälm"),
                            QStringLiteral("<b>bold</b> it's"),
                            QStringLiteral("K'E|Y"),
                            QStringLiteral("Paid'|"),
                            QString::fromUtf8("f1 ÿ"),
                            QStringLiteral("f2'"),
                            QStringLiteral("f3|"),
                            QStringLiteral("'); DROP TABLE Orders; --")};
    // Runs parallel to texts, index by index, so both must keep the same length. The null at index
    // 4 stands for the status, which is typed into a combo box and therefore handled outside the
    // loops.
    const char* const boxes[] = {"txtOrderID",
                                 "txtPilotUserName",
                                 "txtComments",
                                 "txtRegCode",
                                 nullptr,
                                 "txtField1",
                                 "txtField2",
                                 "txtField3",
                                 "txtField4"};
    auto editor = data.OrderEditor(0);
    ChooseEntry(editor.get(), "cmbProducts", QStringLiteral("Alpha"));
    for (int i = 0; i < texts.size(); ++i) {
        if (boxes[i])
            Type(editor.get(), boxes[i], texts[i]);
    }
    Combo(editor.get(), "cmbStatus")->setEditText(texts[4]);
    Type(editor.get(), "txtDate", QStringLiteral("2/1/2003"));
    Click(editor.get(), "OKButton");
    QVERIFY(data.prompter.shown.isEmpty());
    const int order = g().gCurrentOrderID;
    // The order number and registration code are stored exactly as typed, while the status is
    // stored in the form EncodeForDatabase gives it and has to be decoded when shown again.
    QCOMPARE(data.Column("ResellerOrderID", order).toString(), texts[0]);
    QCOMPARE(data.Column("RegCode", order).toString(), texts[3]);
    QCOMPARE(data.Column("Status", order).toString(), EncodeForDatabase(texts[4]));

    auto again = data.OrderEditor(order);
    for (int i = 0; i < texts.size(); ++i) {
        if (boxes[i])
            QCOMPARE(BoxText(again.get(), boxes[i]), texts[i]);
    }
    QCOMPARE(Combo(again.get(), "cmbStatus")->currentText(), texts[4]);
    // "2/1/2003" is read month first, as 1 February, and comes back in the short date format.
    QCOMPARE(BoxText(again.get(), "txtDate"), FormatShortDate(QDate(2003, 2, 1)));
}

// The row disappears while the editor is open. Saving must report that, keep the window with the
// typed comment, and not insert the order again, hence the final count of 0.
void TestOrderEditor::orderDeletedElsewhereSaysSo()
{
    OrderEditing data;
    const int order = data.AddUserOrder(data.user, QStringLiteral("R1"));
    auto editor = data.OrderEditor(order);
    data.db.Exec(QStringLiteral("DELETE FROM Orders"));
    Type(editor.get(), "txtComments", QStringLiteral("late"));
    Click(editor.get(), "OKButton");
    QCOMPARE(data.prompter.Texts(),
             QStringList{"This order is no longer in the database; the changes were not saved."});
    QVERIFY(editor->isVisible());
    QCOMPARE(data.Count("Orders"), 0);
}

void TestOrderEditor::databaseFailureKeepsTheWindowOpen()
{
    OrderEditing data;
    // Refuses every INSERT on Orders while it lives, so the save fails in the database after the
    // editor has accepted the input.
    const RefusingTrigger refuse(QStringLiteral("Orders"), QStringLiteral("INSERT"), QStringLiteral("full"));
    auto editor = data.OrderEditor(0);
    ChooseEntry(editor.get(), "cmbProducts", QStringLiteral("Alpha"));
    Type(editor.get(), "txtOrderID", QStringLiteral("R9"));
    Click(editor.get(), "OKButton");
    QCOMPARE(data.prompter.Texts(), QStringList{refuse.Shown()});
    QVERIFY(editor->isVisible());
    // A failed save must not count as a write, must keep the typed text for another try, and must
    // leave the global at 0 instead of a key that has no row.
    QVERIFY(!editor->WroteOrder());
    QCOMPARE(BoxText(editor.get(), "txtOrderID"), QStringLiteral("R9"));
    QCOMPARE(g().gCurrentOrderID, 0);
}

// Goes through the user editor's own button instead of the OrderEditor helper, so the whole chain
// is covered: the order editor saves, the user editor closes, and the main list is read again.
void TestOrderEditor::savedOrderRelistsTheMainListWhenTheUserEditorCloses()
{
    OrderEditing data;
    auto main = data.Open();
    Choose(*main, QStringLiteral("ALL"));
    // Bob already exists, but the list shows no row for him until he has an order.
    QCOMPARE(FilledRows(GridOf(*main)), 0);
    Modal opened;
    WhenModal<frmOrderInfo>(
        [](frmOrderInfo& editor) {
            ChooseEntry(&editor, "cmbProducts", QStringLiteral("Alpha"));
            Click(&editor, "OKButton");
        },
        &opened);
    Click(data.userEditor.get(), "cmdNewOrder");
    QCOMPARE(Settled(opened), Modal::Opened);
    QCOMPARE(data.Count("Orders"), 1);
    // Closed by its close box, which re-reads nothing by itself.
    data.userEditor->close();
    // Nothing was clicked in the main window since the count was 0, so closing the user editor
    // must have caused the new listing.
    QCOMPARE(FilledRows(GridOf(*main)), 1);
}

void TestOrderEditor::tabFollowsTheWindow()
{
    OrderEditing data;
    auto editor = data.OrderEditor(0);
    // The list starts with the control after cmbProducts and is compared in full, so adding,
    // removing or moving a control in the tab chain means changing it here.
    QCOMPARE(TabOrder(editor.get(), "cmbProducts"),
             (QStringList{"cmbResellers",
                          "cmbDevices",
                          "txtOrderID",
                          "txtPilotUserName",
                          "txtComments",
                          "txtDate",
                          "txtQuantity",
                          "txtPrice",
                          "cmbStatus",
                          "btnEditStatus",
                          "txtRegCode",
                          "cmbEmailSent",
                          "txtField1",
                          "txtField2",
                          "txtField3",
                          "txtField4",
                          "sendMail",
                          "CancelButton",
                          "OKButton"}));
}

VELMORA_TEST_ON_BOTH_ENGINES(TestOrderEditor)
#include "tst_ordereditor.moc"
