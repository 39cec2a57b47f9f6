// velmora-bench users: the users list searches every user of a seeded database, and the user editor opens the
// user with the most orders; each time is the best of three runs.
#include "Bench.h"

#include "app/frmMain.h"
#include "common/CrossWindowValues.h"
#include "common/Grid.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/Preferences.h"
#include "users/frmUserInfo.h"
#include "users/frmUsers.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>
#include <limits>

namespace {

// Loads the database that --dir names through the main window, then times two things with
// BestOfThree: a click on the search button, and the building of a user editor. All results go out
// on one line at the end. Without a directory nothing is opened and the result is 2.
int RunUsers(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    if (dir.isEmpty()) {
        std::fprintf(stderr, "users: --dir is required\n");
        return 2;
    }
    frmMain window;
    window.Load(dir);
    window.show();
    // No count can pass the largest int, so a check against this threshold cannot hold up a timed
    // search with a question.
    gSystemSettings().gNumOfRecordsToWarnAbout = std::numeric_limits<int>::max();

    frmUsers& users = frmUsers::Instance();
    users.OpenModeless();
    auto* search = users.findChild<QPushButton*>(QStringLiteral("btnSearch"));
    const double listSeconds = BestOfThree([search](int) { search->click(); });
    const int rows = users.UsersGrid().MaxRows();
    users.close();

    RecordSet most = gDatabase->OpenRecordset(
        QStringLiteral("SELECT UserID, COUNT(*) FROM Orders GROUP BY UserID ORDER BY COUNT(*) DESC"));
    g().gCurrentUserID = GetFieldLong(most.Fields(0), 0);
    const int orders = GetFieldLong(most.Fields(1), 0);
    most.Close();
    // Kept aside so that each run opens the same user, whatever the global holds after an editor
    // has run.
    const int user = g().gCurrentUserID;
    const double editorSeconds = BestOfThree([user](int) {
        g().gCurrentUserID = user;
        // Built and destroyed without being shown, so the time is that of the constructor and
        // destructor.
        frmUserInfo editor(nullptr);
    });

    std::printf("users_list_s=%.3f rows=%d user_editor_s=%.4f user_orders=%d peak_rss_mb=%.1f\n",
                listSeconds,
                rows,
                editorSeconds,
                orders,
                PeakRssMb());
    return 0;
}

const BenchmarkRegistrar registrar("users", "--dir D", RunUsers);

} // namespace
