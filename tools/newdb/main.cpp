// velmora-newdb [--sample] DIR: writes DIR/Velmora.mdb, an empty database with the lookup tables seeded, or
// with --sample the sample database and its files in DIR/samples. An existing file is never overwritten.
#include "data/Schema.h"
#include "samples/SampleData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool sample = args.removeAll(QStringLiteral("--sample")) > 0;
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: velmora-newdb [--sample] DIR\n");
        return 2;
    }
    const QString path = QDir(args[0]).filePath(QString::fromLatin1(kDatabaseFileName));
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "velmora-newdb: %s exists already; it is left as it is\n", qPrintable(path));
        return 1;
    }
    DbError error;
    const bool written = sample ? WriteSampleDatabase(args[0], &error) : CreateEmptyDatabase(path, &error);
    if (!written) {
        std::fprintf(stderr,
                     "velmora-newdb: cannot write %s: %s (%d)\n",
                     qPrintable(path),
                     qPrintable(error.text),
                     error.number);
        return 1;
    }
    if (sample)
        std::printf("velmora-newdb: wrote %s and the sample files in %s\n",
                    qPrintable(path),
                    qPrintable(QDir(args[0]).filePath(QStringLiteral("samples"))));
    else
        std::printf("velmora-newdb: wrote %s\n", qPrintable(path));
    return 0;
}
