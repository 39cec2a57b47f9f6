#include "app/Splash.h"

#include "common/Prompter.h"
#include "data/Database.h"

#include <QApplication>

int RunVelmora(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetDatabaseFailureHandler([](const DbError& error) {
        prompter().Message(QStringLiteral("Error %1: %2").arg(error.number).arg(error.text),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Critical);
        std::exit(EXIT_FAILURE);
    });
    OpenProgramDatabase();
    return 0;
}
