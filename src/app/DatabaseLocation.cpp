#include "app/DatabaseLocation.h"

#include "data/ConnectionFile.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "samples/SampleData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString DatabasePath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
}

} // namespace

QString SharedFilesDirectory(const QString& programDir)
{
    // The install rules put the shared files at this path relative to the executables' folder.
    const QString installed = QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(VELMORA_SHARED_FILES)));
    if (QFileInfo::exists(QDir(installed).filePath(QStringLiteral(VELMORA_GUIDE_NAME))))
        return installed;
    return QDir::cleanPath(programDir);
}

bool IsInstalledProgram(const QString& programDir)
{
    return !QFileInfo(programDir).isWritable() || SharedFilesDirectory(programDir) != QDir::cleanPath(programDir);
}

ProgramPlaces CurrentProgramPlaces()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    return {
        programDir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), IsInstalledProgram(programDir)};
}

QString LocateDatabaseFolder(const ProgramPlaces& places, const FirstStartAsker& ask)
{
    if (!places.installed)
        return places.programDir;
    if (QFileInfo::exists(DatabasePath(places.dataDir))
        || QFileInfo::exists(QDir(places.dataDir).filePath(QString::fromLatin1(kConnectionFileName))))
        return places.dataDir;
    const FirstStartChoice choice = ask(places.dataDir);
    if (choice == FirstStartChoice::Quit)
        return QString();
    // The one database the program writes itself: an installed program has no build step to make one.
    // The sample files of an earlier sample database, whose database the user removed, stay as they are.
    // A folder that cannot be made shows as the engine's failure to create the file in it.
    MakeDatabaseFolder(places.dataDir);
    DbError error;
    const bool written = choice == FirstStartChoice::SampleDatabase
        ? WriteSampleDatabase(places.dataDir, &error, ExistingSampleFiles::Keep)
        : CreateEmptyDatabase(DatabasePath(places.dataDir), &error);
    if (!written)
        FailDatabase(error);
    return places.dataDir;
}
