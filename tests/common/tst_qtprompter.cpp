/*
 * Drives the real Qt message box and file dialogs without a user. The message box blocks its
 * caller, so a timer queued beforehand reads and answers it from inside the box's own event loop.
 * The file dialogs are created but not run; the tests set a folder and a type on them and inspect
 * their options and file model. File types are addressed by their position in the dialog's filter
 * list, which must match the order of the data rows.
 */
#include "common/Globals.h"
#include "common/QtPrompter.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

// The Qt side of the prompter: what its boxes and dialogs show, driven without blocking.
class TestQtPrompter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messagesShowTextAsTyped();
    void fileTypesListTheirFiles_data();
    void fileTypesListTheirFiles();
    void onlyTheLogDialogTakesAnExistingFileWithoutAsking();
};

void TestQtPrompter::messagesShowTextAsTyped()
{
    // Shown as rich text, the tags would vanish and "Evil" would turn bold; the user must see the
    // characters themselves.
    const QString text = QStringLiteral("Product <b>Evil</b> & Co's");
    QString shown;
    // Starts as a value other than the expected one, so PlainText can only come from the box.
    Qt::TextFormat format = Qt::AutoText;
    // This must be queued before Message is called, since that call does not return until the box
    // is closed. The timer fires once the box runs its event loop, and the click on Ok lets
    // Message return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->text();
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    QtPrompter qtPrompter;
    QCOMPARE(qtPrompter.Message(text, Prompter::Buttons::Ok, Prompter::Icon::Information, QString()),
             Prompter::Answer::Ok);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
}

void TestQtPrompter::fileTypesListTheirFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("All (*.*)") << 0 << QStringList{"a.csv", "b.txt", "orders"};
    QTest::newRow("Csv (*.csv)") << 1 << QStringList{"a.csv"};
    QTest::newRow("Text (*.txt)") << 2 << QStringList{"b.txt"};
}

// On Linux a pattern of "*.*" hides a file without a dot in its name: "All" must list it too.
void TestQtPrompter::fileTypesListTheirFiles()
{
    QFETCH(int, type);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    for (const char* name : {"a.csv", "b.txt", "orders"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Without a parent, nothing else deletes the dialog, so the pointer owns it.
    std::unique_ptr<QFileDialog> dialog(
        CreateFileDialog(nullptr, QStringLiteral("Open"), QString::fromLatin1(kFileTypeList), FileDialogKind::Open));
    // Only Qt's own dialog has a QFileSystemModel child to look into; a native one would not fill
    // it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dialog->nameFilters().size(), 3);
    dialog->selectNameFilter(dialog->nameFilters().at(type));
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    // The spy is connected before the folder is set, so a quick load cannot be missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(dir.path());
    // The folders above it load too, each with a signal of its own.
    const auto folderLoaded = [&] {
        return std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& args) {
            return args.at(0).toString() == dir.path();
        });
    };
    // Loading runs in the background. Each wait returns at the next signal, and a timeout returns
    // false and fails the test instead of looping forever.
    while (!folderLoaded())
        QVERIFY(loaded.wait());
    const QModelIndex folder = model->index(dir.path());
    QStringList names;
    // A file outside the chosen type is hidden or greyed, depending on the platform.
    for (int row = 0; row < model->rowCount(folder); ++row)
        if (const QModelIndex file = model->index(row, 0, folder); model->flags(file) & Qt::ItemIsEnabled)
            names << file.data().toString();
    // Sorting makes the comparison independent of the order in which the model lists its rows.
    names.sort();
    QCOMPARE(names, listed);
}

void TestQtPrompter::onlyTheLogDialogTakesAnExistingFileWithoutAsking()
{
    const QString types = QString::fromLatin1(kFileTypeList);
    std::unique_ptr<QFileDialog> save(CreateFileDialog(nullptr, "Save", types, FileDialogKind::Save));
    std::unique_ptr<QFileDialog> log(CreateFileDialog(nullptr, "Log", types, FileDialogKind::Append));
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(log->testOption(QFileDialog::DontConfirmOverwrite));
    // The log dialog is still a save dialog; skipping the overwrite question does not turn it into
    // an open dialog.
    QCOMPARE(log->acceptMode(), QFileDialog::AcceptSave);
}

VELMORA_TEST(TestQtPrompter)
#include "tst_qtprompter.moc"
