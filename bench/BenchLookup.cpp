// velmora-bench lookup: the resellers editor over a table of many rows: opening it (reading the table through
// its own connection and filling the grid), and OK after every row was edited. Each time is the best of three.
#include "Bench.h"

#include "catalogue/frmLookupEditor.h"
#include "common/Grid.h"
#include "data/Database.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <cstdio>
#include <limits>

namespace {

int RunLookup(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const int rows = BenchOption(args, QStringLiteral("rows"), QStringLiteral("10000")).toInt();
    if (dir.isEmpty() || rows < 1) {
        std::fprintf(stderr, "lookup: --dir is required, --rows must be at least 1\n");
        return 2;
    }
    OpenProgramDatabase(dir);
    gDatabase->Execute(QStringLiteral("BEGIN"));
    for (int i = 0; i < rows; ++i)
        gDatabase->Execute(QStringLiteral("INSERT INTO Resellers (name) VALUES ('Reseller %1')").arg(i));
    gDatabase->Execute(QStringLiteral("COMMIT"));

    frmLookupEditor& editor = frmLookupEditor::Instance(LookupTable::Resellers);
    double openSeconds = std::numeric_limits<double>::max();
    double saveSeconds = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        editor.Load();
        editor.show();
        openSeconds = std::min(openSeconds, clock.nsecsElapsed() / 1e9);

        QAbstractItemModel* model = editor.findChild<Grid*>(QStringLiteral("grid"))->View()->model();
        for (int row = 0; row < rows; ++row)
            model->setData(model->index(row, 1), QStringLiteral("Reseller %1 run %2").arg(row).arg(run));
        clock.restart();
        editor.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        saveSeconds = std::min(saveSeconds, clock.nsecsElapsed() / 1e9);
    }
    std::printf("rows=%d open_s=%.3f save_all_s=%.3f peak_rss_mb=%.1f\n", rows, openSeconds, saveSeconds, PeakRssMb());
    CloseProgramDatabase();
    return 0;
}

const BenchmarkRegistrar registrar("lookup", "--dir D [--rows N]", RunLookup);

} // namespace
