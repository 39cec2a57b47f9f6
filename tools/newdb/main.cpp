// velmora-newdb [--sample] DIR: writes DIR/Velmora.mdb, an empty database with the lookup tables seeded, or
// with --sample the sample database and its files in DIR/samples. An existing file is never overwritten.
#include "data/CommandLine.h"
#include "data/Schema.h"
#include "samples/SampleData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

const char kUsage[] = "usage: velmora-newdb [--sample] DIR\n"
                      "  writes DIR/Velmora.mdb, an empty Velmora database (with --sample the sample database and\n"
                      "  its files in DIR/samples); DIR is made when it is not there; no file is ever overwritten\n"
                      "  --help     this text\n"
                      "  --version  the version\n";

} // namespace

int main(int argc, char** argv)
{
    // Help and version are answered before any argument is checked or folder made, so they need no
    // DIR.
    if (AnswerHelpOrVersion(argc, argv, "velmora-newdb", kUsage))
        return 0;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // removeAll takes out each --sample wherever it stands and returns how many it found, so
    // "--sample DIR" and "DIR --sample" both leave just DIR, and a repeated option does no harm.
    const bool sample = args.removeAll(QStringLiteral("--sample")) > 0;
    // Anything still starting with a dash is an unknown option. Without this test, a misspelt
    // --sample given alone would become the name of a new folder.
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString path = QDir(args[0]).filePath(QString::fromLatin1(kDatabaseFileName));
    if (!MakeDatabaseFolder(args[0])) {
        std::fprintf(stderr, "velmora-newdb: cannot make the folder %s\n", qPrintable(args[0]));
        return 1;
    }
    // This must stay ahead of both writers below: an existing database ends the run with 1 before
    // either is called.
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "velmora-newdb: %s exists already; it is left as it is\n", qPrintable(path));
        return 1;
    }
    DbError error;
    // The sample writer gets the folder, as its files go in there beside the database, while the
    // empty one gets the full file path. Both report through the same error, which is read only
    // when the result is false.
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
