#pragma once

#include <QString>
#include <functional>

// Where Velmora.mdb lives. Run from its build folder or a portable folder, the database is beside the
// program and is never created. An installed program cannot write its own folder, so it keeps the database
// in the user's data folder, where the first start writes one on the user's choice.

// The first-start dialog's answers.
enum class FirstStartChoice { EmptyDatabase, SampleDatabase, Quit };

struct ProgramPlaces
{
    QString programDir; // the executable's folder
    QString dataDir; // the user's data folder (QStandardPaths::AppDataLocation)
    bool installed = false;
};

// Where the guide, its screenshots and the samples are: an installed program's share/velmora folder, the
// program's own folder otherwise.
QString SharedFilesDirectory(const QString& programDir);
// Installed: the program's folder cannot be written, or the shared files are in the installed layout.
bool IsInstalledProgram(const QString& programDir);
// The places of this run. Needs the application object, whose name names the data folder.
ProgramPlaces CurrentProgramPlaces();

using FirstStartAsker = std::function<FirstStartChoice(const QString& dataDir)>;
// The folder whose Velmora.connection or Velmora.mdb the program opens, or "" when the user chose to quit.
// Installed without either in the data folder, `ask` decides and the chosen database is written there first; a failure
// to write it takes the database failure course.
QString LocateDatabaseFolder(const ProgramPlaces& places, const FirstStartAsker& ask);
