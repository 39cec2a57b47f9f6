// velmora-copydb SOURCE DEST: copies a whole database from a Velmora.mdb file to PostgreSQL or back.
#include "CopyDatabase.h"

#include "data/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

const char kUsage[] = "usage: velmora-copydb SOURCE DEST\n"
                      "  each a Velmora.mdb file, a PostgreSQL connection string or a Velmora.connection file;\n"
                      "  a DEST file must not exist yet, a DEST PostgreSQL database must be empty\n"
                      "  --help     this text\n"
                      "  --version  the version\n";

} // namespace

int main(int argc, char** argv)
{
    // This has to come before the argument check below, where a lone --help would fail both the
    // count and the dash test and end with 2 instead of 0.
    if (AnswerHelpOrVersion(argc, argv, "velmora-copydb", kUsage))
        return 0;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // With the program name dropped, exactly SOURCE and DEST must remain. A leading dash is
    // refused in either place, so a mistyped option is not taken for a database name. Wrong usage
    // ends with 2, a failed copy with 1.
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-')) || args[1].startsWith(QLatin1Char('-'))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QString message;
    if (!CopyDatabase(args[0], args[1], &message)) {
        std::fprintf(stderr, "velmora-copydb: %s\n", qPrintable(message));
        return 1;
    }
    std::printf("velmora-copydb: copied %s to %s\n", qPrintable(args[0]), qPrintable(args[1]));
    return 0;
}
