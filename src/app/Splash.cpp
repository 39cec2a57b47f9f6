/*
 * Takes the program from its entry point to the event loop and shows the splash window on the way.
 * The entry function creates the application object, installs the prompter, window links and
 * database failure handler, and finds the data folder. The start-up function then loads the main
 * window behind the splash and has it list the last product. The handler has to be in place before
 * the folder is looked for, so that a failure from then on ends the program.
 */
#include "app/Splash.h"

#include "app/DatabaseLocation.h"
#include "app/WindowLinks.h"
#include "app/dlgFirstStart.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "common/Controls.h"
#include "common/Globals.h"
#include "common/Prompter.h"
#include "common/QtPrompter.h"
#include "data/Database.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdlib>

frmSplash::frmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setCursor(Qt::WaitCursor);
    setFocusPolicy(Qt::StrongFocus);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto* title = new QLabel(QString::fromLatin1(kProgramTitle), frame);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 3);
    large.setBold(true);
    title->setFont(large);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(
        new QLabel(QStringLiteral("Your CRM Application for selling your software via the Internet "), frame),
        0,
        Qt::AlignCenter);
    layout->addWidget(new QLabel(QStringLiteral("for MS Windows"), frame), 0, Qt::AlignCenter);
    layout->addSpacing(12);
    layout->addWidget(new QLabel(VersionText(), frame), 0, Qt::AlignRight);

    // The size must be settled first, because the centred position depends on it.
    adjustSize();
    CentreOnScreen(*this);
}

// Closing only hides the window; the object lives on in StartVelmora, where the later close()
// finds it still valid.
void frmSplash::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
    close();
}

void frmSplash::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    close();
}

std::unique_ptr<frmMain> StartVelmora(const QString& directory)
{
    frmSplash splash;
    splash.show();
    // No event loop runs yet, so the splash is painted by hand before Load holds the thread.
    splash.repaint();
    QCoreApplication::processEvents();

    auto main = std::make_unique<frmMain>();
    main->Load(directory);
    splash.close();
    main->show();
    // Painted before the listing holds the thread; the user's clicks wait for the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    main->RestoreLastSelectedProduct();
    return main;
}

int RunVelmora(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The data folder is named after the program, whichever name started it; the desktop entry gives the icon.
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_APP_ID));
    // The installed icons; a program run from its build folder has none in the theme and keeps Qt's default.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(VELMORA_APP_ID)));
    InstallQtPrompter();
    LinkSubsystemWindows();
    // The handler does not return: std::exit ends the process without unwinding the stack, so the
    // code after a failed database call does not run.
    SetDatabaseFailureHandler([](const DbError& error) {
        ReportDatabaseError(error);
        std::exit(EXIT_FAILURE);
    });
    const QString folder = LocateDatabaseFolder(CurrentProgramPlaces(), AskFirstStart);
    // No folder is not treated as an error: the program ends with the success code before a main
    // window exists.
    if (folder.isEmpty())
        return EXIT_SUCCESS;
    // Declared after `app`, so the window is destroyed before the application object that widgets
    // depend on.
    const std::unique_ptr<frmMain> main = StartVelmora(folder);
    QObject::connect(main.get(), &frmMain::QuitRequested, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
