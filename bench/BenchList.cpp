// velmora-bench list: the main window lists every order of a seeded database, a file or (--pg) a PostgreSQL
// database; on a file the sqlite3 shell runs the same join into /dev/null in the same run, so that the two
// times compare. Then the listing's statements alone, through the record set without the grid, say where the
// time goes: the count, the list's first row, every field of every row as a value, and (text_rows_s) every row
// as the listing reads it: its texts into reused room, its other fields as values. Each time is the best of three runs.
// Last, two header clicks sort the listed rows by name and by address.
#include "Bench.h"

#include "app/OrdersList.h"
#include "app/frmFilter.h"
#include "app/frmMain.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "data/AccessDialect.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/Preferences.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>

namespace {

int RunList(const QStringList& args)
{
    QTemporaryDir connectionDir;
    const QString dir = BenchDatabaseFolder(args, connectionDir.path(), "list");
    if (dir.isEmpty())
        return 2;
    // A database whose last listing was large asks about it as it opens: the question is answered, not shown.
    BenchPrompter prompts{QString()};
    frmMain window;
    window.Load(dir);
    window.show();
    // Every order is listed without the large-selection question.
    gSystemSettings().gNumOfRecordsToWarnAbout = std::numeric_limits<int>::max();

    const QString sql = TranslateAccessSql(OrdersListQuery(0, frmFilter::GetFilterQuery()));
    const QString database = QDir(dir).filePath(QLatin1String(kDatabaseFileName));
    // The shell's time only where there is a file for it.
    double sqliteSeconds = -1;
    if (gDatabase->Engine() == SqlEngine::Sqlite) {
        sqliteSeconds = std::numeric_limits<double>::max();
        for (int run = 0; run < 3; ++run)
            sqliteSeconds = std::min(sqliteSeconds, SqliteShellSeconds(database, {sql}));
    }

    // The first listing through the product selector, as the user chooses "ALL"; then two more of the same.
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("productsCombo"));
    // From "<none>", the first entry, whatever the database listed last.
    combo->setCurrentIndex(0);
    double listSeconds = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (run == 0)
            combo->setCurrentIndex(combo->findText(QStringLiteral("ALL")));
        else
            window.RefreshMainList();
        listSeconds = std::min(listSeconds, clock.nsecsElapsed() / 1e9);
    }
    Grid* grid = window.findChild<Grid*>(QStringLiteral("grid"));
    const double peakMb = PeakRssMb();
    const double mappedMb = MappedFileMb(database);
    // Header clicks on the listed rows: the name column, then the address column, whose texts rarely repeat.
    const auto sortSeconds = [&](int col) {
        QElapsedTimer clock;
        clock.start();
        SortGridByColumn(*grid, col, 0);
        return clock.nsecsElapsed() / 1e9;
    };
    const double sortNameSeconds = sortSeconds(1);
    const double sortEmailSeconds = sortSeconds(2);

    const QString filter = frmFilter::GetFilterQuery();
    const double countSeconds
        = BestOfThree([&](int) { gDatabase->OpenRecordset(OrdersCountQuery(0, filter)).Fields(0); });
    const double firstRowSeconds
        = BestOfThree([&](int) { gDatabase->OpenRecordset(OrdersListQuery(0, filter)).Fields(0); });
    const double rowsSeconds = BestOfThree([&](int) {
        RecordSet records = gDatabase->OpenRecordset(OrdersListQuery(0, filter));
        for (; !records.Eof(); records.MoveNext())
            for (int field = 0; field < records.FieldCount(); ++field)
                records.Fields(field);
    });
    const double textRowsSeconds = BestOfThree([&](int) {
        RecordSet records = gDatabase->OpenRecordset(OrdersListQuery(0, filter));
        QString text;
        for (; !records.Eof(); records.MoveNext())
            for (int field = 0; field < records.FieldCount(); ++field) {
                if (QByteArrayView utf8; records.FieldUtf8(field, &utf8))
                    ReadFieldString(records, field, true, text);
                else
                    records.Fields(field);
            }
    });

    std::printf("engine=%s list_s=%.3f rows=%d peak_rss_mb=%.1f file_mapped_mb=%.1f sqlite_s=%.3f count_s=%.3f "
                "first_row_s=%.3f rows_s=%.3f text_rows_s=%.3f sort_name_s=%.3f sort_email_s=%.3f\n",
                gDatabase->Engine() == SqlEngine::Sqlite ? "sqlite" : "postgres",
                listSeconds,
                grid->MaxRows(),
                peakMb,
                mappedMb,
                sqliteSeconds,
                countSeconds,
                firstRowSeconds,
                rowsSeconds,
                textRowsSeconds,
                sortNameSeconds,
                sortEmailSeconds);
    return 0;
}

const BenchmarkRegistrar registrar("list", "--dir D | --pg CONNINFO", RunList);

} // namespace
