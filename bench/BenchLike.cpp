// velmora-bench like: the users' e-mail filter of the orders list with a very long pattern, as a hostile
// stored filter could hold one; each pattern is prepared once per statement, so the time follows the rows.
#include "Bench.h"

#include "data/Database.h"
#include "data/FieldReaders.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

double CountSeconds(const QString& pattern, int* matched)
{
    QElapsedTimer clock;
    clock.start();
    *matched = GetFieldLong(gDatabase
                                ->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Orders INNER JOIN Users ON "
                                                               "Orders.UserID = Users.UserID WHERE users.email LIKE '")
                                                + pattern + QLatin1Char('\''))
                                .Fields(0),
                            0);
    return clock.nsecsElapsed() / 1e9;
}

int RunLike(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const int length = BenchOption(args, QStringLiteral("length"), QStringLiteral("32767")).toInt();
    if (dir.isEmpty() || length < 2) {
        std::fprintf(stderr, "like: --dir is required, --length at least 2\n");
        return 2;
    }
    OpenProgramDatabase(dir);
    const int rows = GetFieldLong(gDatabase->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Orders")).Fields(0), 0);
    int letters = 0, stars = 0;
    const double lettersSeconds = CountSeconds(QString(length - 1, QLatin1Char('a')) + QLatin1Char('*'), &letters);
    const double starsSeconds = CountSeconds(QStringLiteral("*a").repeated(length / 2) + QLatin1Char('*'), &stars);
    std::printf("like_letters_s=%.3f like_stars_s=%.3f pattern_chars=%d rows=%d matched=%d,%d\n",
                lettersSeconds,
                starsSeconds,
                length,
                rows,
                letters,
                stars);
    CloseProgramDatabase();
    return 0;
}

const BenchmarkRegistrar registrar("like", "--dir DIR [--length CHARS]", RunLike);

} // namespace
