// velmora-bench screenshots: the real main, filter, users, user, order, catalogue, import, statistics, first-start and
// preferences windows on the display (Xvfb in tools/screenshots.sh), saved as the pictures of the user guide.
#include "Bench.h"

#include "app/dlgFirstStart.h"
#include "app/frmFilter.h"
#include "app/frmMain.h"
#include "app/frmPref.h"
#include "catalogue/frmLookupEditor.h"
#include "catalogue/frmProductInfo.h"
#include "catalogue/frmProducts.h"
#include "common/CrossWindowValues.h"
#include "common/Grid.h"
#include "common/QtPrompter.h"
#include "common/dlgMsg.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredPassword.h"
#include "data/StoredText.h"
#include "import/ImportRun.h"
#include "import/frmImport.h"
#include "import/frmMapResellerFile.h"
#include "mail/frmSendGeneralEmail.h"
#include "orders/frmOrderInfo.h"
#include "stats/frmStatistics.h"
#include "users/frmUserInfo.h"
#include "users/frmUsers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Lets the display map and paint what was just shown.
void Settle()
{
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget& window, const QString& path)
{
    QPixmap picture = window.screen()->grabWindow(window.winId());
    if (picture.isNull())
        picture = window.grab();
    const bool saved = picture.save(path, "PNG");
    std::printf("%s %s %dx%d\n", saved ? "saved" : "failed", qPrintable(path), picture.width(), picture.height());
    return saved;
}

// The products list and editor, the resellers and mail accounts editors and a reseller's file mapping, over a
// mail account that the products send through.
bool SaveCatalogueWindows(frmMain& window, const QString& dir, const QDir& out)
{
    SetPasswordKeyFilePath(QDir(dir).filePath(QStringLiteral("mail-password.key")));
    gDatabase->Execute(QStringLiteral("INSERT INTO MailAccounts (name, address, SMTPServer, authentication, userName, "
                                      "userPassword) VALUES ('Sales', 'sales@example.com', 'smtp.example.com:587', "
                                      "Yes, 'sales', %1)")
                           .arg(QuoteForDatabase(ProtectPassword(QStringLiteral("secret")).value_or(QString()))));
    gDatabase->Execute(QStringLiteral("UPDATE Products SET EmailFileName='\\Templates\\registration.txt', "
                                      "AttachFileName='', EmailAccount=1"));
    bool saved = true;
    frmProducts& products = frmProducts::Instance();
    products.Load();
    products.show();
    Settle();
    saved = Save(products, out.filePath(QStringLiteral("products-window.png"))) && saved;
    products.close();

    g().gCurrentProductID = 1;
    frmProductInfo& product = frmProductInfo::Instance();
    product.Load();
    product.show();
    Settle();
    saved = Save(product, out.filePath(QStringLiteral("product-window.png"))) && saved;
    product.close();

    for (const auto& [table, name] : {std::pair{LookupTable::Resellers, "resellers-window.png"},
                                      std::pair{LookupTable::MailAccounts, "mail-accounts-window.png"}}) {
        frmLookupEditor& editor = frmLookupEditor::Instance(table);
        editor.setParent(&window, editor.windowFlags());
        editor.Load();
        editor.show();
        Settle();
        saved = Save(editor, out.filePath(QLatin1String(name))) && saved;
        editor.close();
    }

    frmMapResellerFile& mapping = frmMapResellerFile::Instance();
    mapping.LoadFileFormatMapping(1);
    mapping.show();
    Settle();
    saved = Save(mapping, out.filePath(QStringLiteral("mapping-window.png"))) && saved;
    mapping.close();
    SetPasswordKeyFilePath(QString());
    return saved;
}

// The import window with its choices made, and the question it asks about an existing user.
bool SaveImportWindows(frmMain& window, const QDir& out)
{
    frmImport& import = frmImport::Instance();
    import.setParent(&window, import.windowFlags());
    import.Load();
    for (const char* list : {"cmbResellers", "cmbUserStatus", "cmbDevices"})
        import.findChild<QComboBox*>(QLatin1String(list))->setCurrentIndex(0);
    import.findChild<QLineEdit*>(QStringLiteral("txtLogFile"))->setText(QStringLiteral("/home/ann/import.log"));
    import.show();
    Settle();
    bool saved = Save(import, out.filePath(QStringLiteral("import-window.png")));
    import.hide();

    // A preview of a small file of reseller 1 with a header line, a date that is none, a product not in the
    // database and a line of too many fields.
    QStringList columns{QStringLiteral("ResellerID")}, numbers{QStringLiteral("1")};
    for (int value = 0; value < kImportValueCount; ++value) {
        columns << QLatin1String(kMappingColumns[value]);
        numbers << QString::number(value + 1);
    }
    // Either engine: PostgreSQL has no INSERT OR REPLACE.
    gDatabase->Execute(QStringLiteral("DELETE FROM FileFormatMapping WHERE ResellerID = 1"));
    gDatabase->Execute(QStringLiteral("INSERT INTO FileFormatMapping (%1) VALUES (%2)")
                           .arg(columns.join(QLatin1Char(',')), numbers.join(QLatin1Char(','))));
    const QString line = QStringLiteral("R-%1,Anna's Palm,Palm OS,%2,1,%3,,A1B2C3,New,$19.95,,,,,Anna O'Brien,"
                                        "anna.obrien@example.com,1 Main St.,,Cork,,Ireland,T12,,,,");
    const QStringList lines = {
        QStringList(std::begin(kMappingLabels), std::end(kMappingLabels)).join(QLatin1Char(',')),
        line.arg(1).arg(QStringLiteral("3/5/2003"), QStringLiteral("Zeta Notes")),
        line.arg(2).arg(QStringLiteral("31/31/2003"), QStringLiteral("Zeta Notes")),
        line.arg(3).arg(QStringLiteral("3/6/2003"), QStringLiteral("Trip Logger")),
        line.arg(4).arg(QStringLiteral("3/7/2003"), QStringLiteral("Ski Tracker")) + QStringLiteral(",x").repeated(26),
        line.arg(5).arg(QStringLiteral("3/8/2003"), QStringLiteral("Ski Tracker")),
    };
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("orders.csv"));
    QFile orders(file);
    orders.open(QIODevice::WriteOnly);
    orders.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    orders.close();
    // The preview window is modal: it is photographed and closed from inside its own event loop.
    import.show();
    QTimer::singleShot(800, &import, [&] {
        if (auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            saved = Save(*preview, out.filePath(QStringLiteral("import-preview.png"))) && saved;
            preview->reject();
        } else {
            saved = false;
        }
    });
    {
        BenchPrompter prompts(file);
        import.Preview();
    }
    import.hide();

    dlgMsg question(&window);
    question.setWindowTitle(QStringLiteral("Import orders"));
    question.SetCaptions(
        QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Skip all"), QStringLiteral("Update all"));
    question.SetMessage(WithLineBreaks(QStringLiteral("Would you like to update user details with the following:\r"
                                                      "05-03-2003,Anna O'Brien,anna.obrien@example.com ?")));
    question.show();
    Settle();
    saved = Save(question, out.filePath(QStringLiteral("import-question.png"))) && saved;
    question.close();
    return saved;
}

// The general e-mail window over the main list, with an account, a subject and a template chosen.
bool SaveGeneralEmailWindow(frmMain& window, const QDir& out)
{
    frmSendGeneralEmail& general = frmSendGeneralEmail::Instance();
    general.setParent(&window, general.windowFlags());
    general.Load(*window.findChild<Grid*>(QStringLiteral("grid")));
    general.findChild<QComboBox*>(QStringLiteral("cmbMailAccounts"))->setCurrentIndex(0);
    general.findChild<QLineEdit*>(QStringLiteral("txtSubject"))->setText(QStringLiteral("Spring news for $UserName"));
    general.findChild<QLineEdit*>(QStringLiteral("txtFile"))->setText(QStringLiteral("/home/ann/mail/spring.txt"));
    general.show();
    Settle();
    const bool saved = Save(general, out.filePath(QStringLiteral("general-email-window.png")));
    general.hide();
    return saved;
}

// The statistics window over the seed's last 24 months, by product.
bool SaveStatisticsWindow(frmMain& window, const QDir& out)
{
    frmStatistics statistics(&frmFilter::GetFilterQuery, &window);
    statistics.findChild<QDateEdit*>(QStringLiteral("txtLastMonth"))->setDate(LatestOrderMonth(*gDatabase));
    statistics.Load();
    statistics.show();
    Settle();
    const bool saved = Save(statistics, out.filePath(QStringLiteral("statistics-window.png")));
    statistics.close();
    return saved;
}

// On a server, the Tools menu with its backup and compact items off and the tooltip that says why, over the main
// window; the items' state is printed too.
bool SaveServerToolsMenu(frmMain& window, const QDir& out)
{
    QMenu* tools = nullptr;
    for (QAction* entry : window.menuBar()->actions())
        if (entry->text() == QStringLiteral("&Tools"))
            tools = entry->menu();
    auto* backUp = window.findChild<QAction*>(QStringLiteral("backUpDatabaseItem"));
    auto* compact = window.findChild<QAction*>(QStringLiteral("checkCompactDatabaseItem"));
    if (!tools || !backUp || !compact)
        return false;
    for (const QAction* item : {backUp, compact})
        Print(QStringLiteral("%1 enabled=%2 tooltip=%3")
                  .arg(item->objectName(),
                       item->isEnabled() ? QStringLiteral("yes") : QStringLiteral("no"),
                       PrintableLine(item->toolTip())));
    const QPoint at = window.menuBar()->mapToGlobal(window.menuBar()->actionGeometry(tools->menuAction()).bottomLeft());
    tools->popup(at);
    Settle();
    // What the display sends when the pointer rests on the item.
    const QPoint over = tools->actionGeometry(backUp).center();
    QHelpEvent rest(QEvent::ToolTip, over, tools->mapToGlobal(over));
    QApplication::sendEvent(tools, &rest);
    Settle();
    QRect area = window.frameGeometry().united(tools->geometry());
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown->isVisible() && shown->inherits("QTipLabel"))
            area = area.united(shown->geometry());
    const QPixmap picture = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = out.filePath(QStringLiteral("tools-menu-server.png"));
    const bool saved = picture.save(path, "PNG");
    std::printf("%s %s %dx%d\n", saved ? "saved" : "failed", qPrintable(path), picture.width(), picture.height());
    tools->hide();
    return saved && !backUp->isEnabled() && !compact->isEnabled() && !backUp->toolTip().isEmpty()
        && compact->toolTip() == backUp->toolTip();
}

int RunScreenshots(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QDir out(BenchOption(args, QStringLiteral("out"), QStringLiteral(".")));
    if (dir.isEmpty()) {
        std::fprintf(stderr, "screenshots: --dir is required\n");
        return 2;
    }
    QDir().mkpath(out.path());
    // The guide shows a typical user's date form, whatever the locale of the machine taking the pictures.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    frmMain window;
    window.Load(dir);
    window.show();
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("productsCombo"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("ALL")));
    Settle();
    bool saved = Save(window, out.filePath(QStringLiteral("main-window.png")));
    if (gDatabase->Engine() == SqlEngine::Postgres)
        saved = SaveServerToolsMenu(window, out) && saved;

    frmFilter& filter = frmFilter::Instance();
    filter.OpenModeless();
    Settle();
    saved = Save(filter, out.filePath(QStringLiteral("filter-window.png"))) && saved;
    filter.close();

    // The users list after a search, the user editor of the user with the most orders, one of his orders.
    frmUsers& users = frmUsers::Instance();
    users.OpenModeless();
    users.findChild<QPushButton*>(QStringLiteral("btnSearch"))->click();
    Settle();
    saved = Save(users, out.filePath(QStringLiteral("users-window.png"))) && saved;
    users.close();

    g().gCurrentUserID = GetFieldLong(
        gDatabase->OpenRecordset(QStringLiteral("SELECT UserID FROM Orders GROUP BY UserID ORDER BY COUNT(*) DESC"))
            .Fields(0),
        0);
    {
        frmUserInfo editor(&window);
        editor.show();
        Settle();
        saved = Save(editor, out.filePath(QStringLiteral("user-window.png"))) && saved;
        g().gCurrentOrderID = editor.findChild<Grid*>(QStringLiteral("grid"))->CellText(17, 1).toInt();
        frmOrderInfo order(editor);
        order.show();
        Settle();
        saved = Save(order, out.filePath(QStringLiteral("order-window.png"))) && saved;
        order.close();
        editor.close();
    }

    saved = SaveCatalogueWindows(window, dir, out) && saved;
    saved = SaveImportWindows(window, out) && saved;
    saved = SaveGeneralEmailWindow(window, out) && saved;
    saved = SaveStatisticsWindow(window, out) && saved;

    dlgFirstStart firstStart(QStringLiteral("/home/ann/.local/share/Velmora"));
    firstStart.show();
    Settle();
    saved = Save(firstStart, out.filePath(QStringLiteral("first-start.png"))) && saved;
    firstStart.close();

    // The preferences window is modal: it is photographed and closed from inside its own event loop.
    QTimer::singleShot(500, &window, [&] {
        if (auto* preferences = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            saved = Save(*preferences, out.filePath(QStringLiteral("preferences-window.png"))) && saved;
            preferences->reject();
        } else {
            saved = false;
        }
    });
    frmPref::Instance().OpenModal(&window);
    return saved ? 0 : 1;
}

const BenchmarkRegistrar registrar("screenshots", "--dir D --out FOLDER", RunScreenshots);

} // namespace
