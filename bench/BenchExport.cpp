// velmora-bench export: lists every order of a seeded database in the main window, then exports the list
// through "&Export List..." as the user would; prints both times. Each time is the best of three runs.
#include "Bench.h"

#include "app/frmMain.h"
#include "common/Grid.h"
#include "common/Prompter.h"
#include "data/Preferences.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>

namespace {

// Names the export file and reports any message, so that nothing waits for a dialog.
class ExportPrompter : public Prompter
{
public:
    explicit ExportPrompter(QString path)
        : m_path(std::move(path))
    {
    }
    Answer Message(const QString& text, Buttons, Icon, const QString&) override
    {
        std::printf("message: %s\n", qPrintable(text));
        return Answer::Ok;
    }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&) override { return m_path; }
    QString AskWithButtons(const QString&, const QStringList& captions, const QString&) override
    {
        return captions.value(0);
    }

private:
    QString m_path;
};

int RunExport(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    if (dir.isEmpty()) {
        std::fprintf(stderr, "export: --dir is required\n");
        return 2;
    }
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("orders.csv"));
    ExportPrompter answers(path);
    SetPrompter(&answers);

    frmMain window;
    window.Load(dir);
    window.show();
    gSystemSettings().gNumOfRecordsToWarnAbout = std::numeric_limits<int>::max();
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("productsCombo"));
    const double listSeconds = BestOfThree([&](int run) {
        if (run == 0)
            combo->setCurrentIndex(combo->findText(QStringLiteral("ALL")));
        else
            window.RefreshMainList();
    });
    auto* exportItem = window.findChild<QAction*>(QStringLiteral("exportListItem"));
    const double exportSeconds = BestOfThree([&](int) { exportItem->trigger(); });
    SetPrompter(nullptr);

    std::printf("list_s=%.3f export_s=%.3f ratio=%.2f rows=%d file_mb=%.1f peak_rss_mb=%.1f\n",
                listSeconds,
                exportSeconds,
                exportSeconds / listSeconds,
                window.findChild<Grid*>(QStringLiteral("grid"))->MaxRows(),
                QFileInfo(path).size() / 1e6,
                PeakRssMb());
    return 0;
}

const BenchmarkRegistrar registrar("export", "--dir D", RunExport);

} // namespace
