/*
 * Drives the import window through its real controls and checks what it stores, asks, shows and
 * writes. The window is a single instance that outlives the tests, while every test gets a fresh
 * fixture with its own database, so a test calls Open() to load the window from that database
 * before using it. Message boxes and file dialogs are answered by the fixture's prompter. Real
 * modal windows are handled by a zero timer set before the click, which runs inside the modal
 * window's event loop.
 */
#include "ImportFixture.h"
#include "app/WindowControls.h"
#include "common/Grid.h"
#include "import/frmImport.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

class TestFrmImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstOpening();
    void closingAndReopeningRestoresTheChoices();
    void unusableStoredChoicesAreLeftUnchosen();
    void importNeedsThreeChoicesThatStillExist();
    void importRunsWithTheChoices();
    void editFileFormatWithoutReseller();
    void buttonsOpenTheirWindows_data();
    void buttonsOpenTheirWindows();
    void missingProductOpensTheProductEditorWithItsName();
    void previewShowsWhatTheImportWouldDo();

private:
    template <typename T>
    T* Control(const char* name)
    {
        // The leading :: is needed: inside the class the plain name finds this member, not the
        // shared helper.
        return ::Control<T>(m_window, name);
    }
    void Open()
    {
        // Load comes before show and replaces what the last test left in the controls with the
        // choices stored in the current database.
        m_window->Load();
        m_window->show();
    }
    void Choose(const char* list, const QString& entry)
    {
        // findText gives -1 for an entry that is not in the list, and the list is then left
        // without a choice; a misspelt entry does not fail here.
        auto* combo = Control<QComboBox>(list);
        combo->setCurrentIndex(combo->findText(entry));
    }
    void ChooseAll()
    {
        Choose("cmbResellers", "Handango");
        Choose("cmbUserStatus", "Inactive");
        Choose("cmbDevices", "Pocket PC");
    }

    std::unique_ptr<ImportFixture> m_fx;
    // Not owned: this is the shared instance, so cleanup hides it and never deletes it.
    frmImport* m_window = nullptr;
};

void TestFrmImport::init()
{
    m_fx = std::make_unique<ImportFixture>();
    m_window = &frmImport::Instance();
}

void TestFrmImport::cleanup()
{
    // The window is hidden while the fixture and its database still exist.
    m_window->hide();
    m_fx.reset();
}

void TestFrmImport::firstOpening()
{
    Open();
    for (const char* list : {"cmbResellers", "cmbUserStatus", "cmbDevices"})
        QCOMPARE(Control<QComboBox>(list)->currentIndex(), -1);
    QCOMPARE(Control<QComboBox>("cmbDevices")->count(), 3);
    QVERIFY(Control<QLineEdit>("txtLogFile")->text().isEmpty());
    QVERIFY(Control<QRadioButton>("btnUsers1")->isChecked());
    QVERIFY(Control<QRadioButton>("btnOrders0")->isChecked());
    QCOMPARE(Control<QLabel>("panel0")->text(), QStringLiteral("Processing Records"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Import Reseller's Orders File"));
}

void TestFrmImport::closingAndReopeningRestoresTheChoices()
{
    Open();
    ChooseAll();
    // The apostrophe checks that the path survives being stored in the database and read back.
    Control<QLineEdit>("txtLogFile")->setText("/tmp/it's a log.txt");
    Control<QRadioButton>("btnUsers2")->setChecked(true);
    Control<QRadioButton>("btnOrders1")->setChecked(true);
    Click(m_window, "CancelButton");
    QVERIFY(!m_window->isVisible());
    // The reseller is stored by name, the two actions by the number that ends the button's name.
    QCOMPARE(Stored("import_reseller"), QStringLiteral("Handango"));
    QCOMPARE(Stored("import_userAction"), QStringLiteral("2"));
    QCOMPARE(Stored("import_orderAction"), QStringLiteral("1"));

    // Changes made after closing are not stored. Reopening must bring back Pocket PC and
    // btnUsers2, which shows that the choices come from the database and not from controls left as
    // they were.
    Choose("cmbDevices", "Palm OS");
    Control<QRadioButton>("btnUsers0")->setChecked(true);
    Open();
    QCOMPARE(Control<QComboBox>("cmbResellers")->currentText(), QStringLiteral("Handango"));
    QCOMPARE(Control<QComboBox>("cmbUserStatus")->currentText(), QStringLiteral("Inactive"));
    QCOMPARE(Control<QComboBox>("cmbDevices")->currentText(), QStringLiteral("Pocket PC"));
    QCOMPARE(Control<QLineEdit>("txtLogFile")->text(), QStringLiteral("/tmp/it's a log.txt"));
    QVERIFY(Control<QRadioButton>("btnUsers2")->isChecked());
    QVERIFY(Control<QRadioButton>("btnOrders1")->isChecked());
}

void TestFrmImport::unusableStoredChoicesAreLeftUnchosen()
{
    // A reseller that does not exist leaves the list unchosen; an action out of range or not a
    // number falls back to the buttons of a first opening, btnUsers1 and btnOrders0.
    m_fx->SetPref("import_reseller", "Gone Reseller");
    m_fx->SetPref("import_userAction", "7");
    m_fx->SetPref("import_orderAction", "x");
    Open();
    QCOMPARE(Control<QComboBox>("cmbResellers")->currentIndex(), -1);
    QVERIFY(Control<QRadioButton>("btnUsers1")->isChecked());
    QVERIFY(Control<QRadioButton>("btnOrders0")->isChecked());
}

void TestFrmImport::importNeedsThreeChoicesThatStillExist()
{
    const QString message
        = "You must select a Reseller, Default User Status and Device before beginning the import process";
    Open();
    Choose("cmbResellers", "Handango");
    Choose("cmbUserStatus", "Active");
    Click(m_window, "btmImport");
    QCOMPARE(m_fx->prompter.Texts(), QStringList{message});

    // The device chosen was deleted (by an "Edit..." editor) after the lists were filled.
    Choose("cmbDevices", "Smartphone");
    // The list still shows Smartphone as chosen, so a check of the list's index alone would let
    // the import start. The same message must come again, and before a file dialog opens.
    m_fx->db.Exec("DELETE FROM DeviceType WHERE DeviceType='Smartphone'");
    Click(m_window, "btmImport");
    QCOMPARE(m_fx->prompter.Texts(), (QStringList{message, message}));
    QVERIFY(m_fx->prompter.fileDialogTitles.isEmpty());
}

void TestFrmImport::importRunsWithTheChoices()
{
    Open();
    ChooseAll();
    Control<QRadioButton>("btnUsers0")->setChecked(true);
    // This first run goes through the fixture, not the window, to create the user and order R-1.
    // Its message is cleared so that the count below covers the window's run alone.
    m_fx->Import(m_fx->WriteLines({ImportFixture::Line(ImportFixture::Values())}));
    m_fx->prompter.shown.clear();
    // A changed name makes the skip visible: an update from the file would write Anna Smith again.
    m_fx->db.Exec("UPDATE Users SET Name='Kept'");

    QStringList values = ImportFixture::Values();
    values[kResellerOrderID] = "R-2";
    // An empty device forces the default. The fixture's own Inputs() would give 3, so the 2 found
    // below must come from the window's choice.
    values[kDeviceType] = "";
    m_fx->prompter.fileNames.enqueue(m_fx->WriteLines({ImportFixture::Line(values)}));
    Click(m_window, "btmImport");
    QCOMPARE(m_fx->prompter.Texts().size(), 1);
    QVERIFY(m_fx->prompter.Texts()[0].contains("Number of skipped users: \t1"));
    QCOMPARE(m_fx->Value("SELECT Name FROM Users").toString(), QStringLiteral("Kept"));
    // The default device (Pocket PC, 2) for a line without one; the window's status bar shows the run.
    QCOMPARE(m_fx->Value("SELECT DeviceType FROM Orders WHERE ResellerOrderID='R-2'").toInt(), 2);
    QCOMPARE(Control<QLabel>("panel0")->text(), QStringLiteral("Processing Record:1"));
    QCOMPARE(Control<QLabel>("panel2")->text(), QStringLiteral("New Orders:1"));
    QVERIFY(m_window->isVisible());
}

void TestFrmImport::editFileFormatWithoutReseller()
{
    Open();
    Click(m_window, "editFileFormat");
    QCOMPARE(m_fx->prompter.Texts(), QStringList{"Please select a reseller first"});
}

// The title of the modal window that `button` opens, which is then closed; "" when none opened.
QString TitleOpenedBy(const QWidget* window, const char* button, QString* nameBox = nullptr)
{
    QString title;
    // The timer is set before the click because the click returns only when the modal window has
    // closed; the lambda runs in that window's event loop, reads what it needs and closes it.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // No new window opened: the active modal window is still the one clicked in, which must
        // stay open.
        if (modal == window)
            return;
        title = modal->windowTitle();
        if (nameBox)
            *nameBox = ::Control<QLineEdit>(modal, "txtProductName")->text();
        modal->close();
    });
    Click(window, button);
    // When the click opened nothing, the timer is still waiting. It must run before this function
    // returns, as it refers to local variables.
    QCoreApplication::processEvents();
    return title;
}

void TestFrmImport::buttonsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("resellers") << "btnResellerStatus"
                               << "Resellers";
    QTest::newRow("user statuses") << "btnUserStatus"
                                   << "Edit User Status";
    QTest::newRow("devices") << "btnDeviceStatus"
                             << "Edit Devices";
    QTest::newRow("file format") << "editFileFormat"
                                 << "Map reseller's order file to database fields";
}

void TestFrmImport::buttonsOpenTheirWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    // A modal import window is itself the active modal widget when a button opens nothing, the
    // case TitleOpenedBy recognises and answers with an empty title.
    m_window->setModal(true);
    Open();
    // Without a reseller, editFileFormat would show a message instead of its window.
    Choose("cmbResellers", "Handango");
    QCOMPARE(TitleOpenedBy(m_window, qPrintable(button)), title);
    QVERIFY(m_fx->prompter.Texts().isEmpty());
}

void TestFrmImport::missingProductOpensTheProductEditorWithItsName()
{
    Open();
    ChooseAll();
    // The apostrophe and the tags must reach the name box as plain characters, neither cut nor
    // taken as markup.
    m_fx->prompter.fileNames.enqueue(m_fx->WriteLines({ImportFixture::Line(kProductName, "Tom's <b>App</b>")}));
    QString nameBox;
    QCOMPARE(TitleOpenedBy(m_window, "btmImport", &nameBox), QStringLiteral("Product Information"));
    QCOMPARE(nameBox, QStringLiteral("Tom's <b>App</b>"));
}

void TestFrmImport::previewShowsWhatTheImportWouldDo()
{
    Open();
    ChooseAll();
    Control<QRadioButton>("btnUsers2")->setChecked(true);
    // The second line has the first one's e-mail address, so with the "ask" action it counts as 1
    // new user and 1 question. The third line stops the run and is not counted: 2 records, 2 new
    // orders.
    m_fx->prompter.fileNames.enqueue(m_fx->WriteLines({ImportFixture::Line(ImportFixture::Values()),
                                                       ImportFixture::Line(ImportValue::kResellerOrderID, "R-2"),
                                                       ImportFixture::Line(ImportValue::kProductName, "Nope")}));
    QString counts, problem, product;
    // The texts are copied out while the preview is open, as its controls can be read only then;
    // Escape ends it and lets the click below return.
    QTimer::singleShot(0, [&] {
        QWidget* preview = QApplication::activeModalWidget();
        counts = ::Control<QLabel>(preview, "lblCounts")->text();
        problem = ::Control<Grid>(preview, "gridProblems")->CellText(3, 1);
        product = ::Control<Grid>(preview, "gridProducts")->CellText(2, 2);
        QTest::keyClick(preview, Qt::Key_Escape);
    });
    Click(m_window, "btnPreview");
    QCOMPARE(counts,
             QStringLiteral("Records: 2\nUsers: 1 new, 0 skipped, 0 updated, 1 would ask\n"
                            "Orders: 2 new, 0 skipped, 0 updated, 0 would ask"));
    QVERIFY2(problem.startsWith(QStringLiteral("Product 'Nope' not found. Please create this product")),
             qPrintable(problem));
    QCOMPARE(product, QStringLiteral("No: not found"));
    // The question that was counted was not put to the user, and the user counted as new was not
    // written.
    QVERIFY(m_fx->prompter.shown.isEmpty());
    QCOMPARE(m_fx->Count("Users"), 0);
}

VELMORA_TEST_ON_BOTH_ENGINES(TestFrmImport)
#include "tst_frmimport.moc"
