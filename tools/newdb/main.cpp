// velmora-newdb DIR: writes DIR/Velmora.mdb, an empty database with the lookup tables seeded.
#include "data/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmora-newdb DIR\n");
        return 2;
    }
    const QString path = QDir(args[1]).filePath(QString::fromLatin1(kDatabaseFileName));
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "velmora-newdb: %s exists already; it is left as it is\n", qPrintable(path));
        return 1;
    }
    DbError error;
    if (!CreateEmptyDatabase(path, &error)) {
        std::fprintf(stderr,
                     "velmora-newdb: cannot write %s: %s (%d)\n",
                     qPrintable(path),
                     qPrintable(error.text),
                     error.number);
        return 1;
    }
    std::printf("velmora-newdb: wrote %s\n", qPrintable(path));
    return 0;
}
