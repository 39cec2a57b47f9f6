#include "support/TestMain.h"

#include "support/PgTestServer.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <memory>

namespace {
std::vector<std::pair<const char*, std::function<QObject*()>>>& Registry()
{
    static std::vector<std::pair<const char*, std::function<QObject*()>>> registry;
    return registry;
}
} // namespace

void RegisterTestClass(const char* name, std::function<QObject*()> create)
{
    Registry().emplace_back(name, std::move(create));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ExportTestPgConnInfo();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QStringList args = app.arguments();
    QString only;
    const qsizetype at = args.indexOf(QStringLiteral("-class"));
    if (at > 0 && at + 1 < args.size()) {
        only = args[at + 1];
        args.remove(at, 2);
    }
    int failedClasses = 0, ran = 0;
    for (const auto& [name, create] : Registry()) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        std::unique_ptr<QObject> test(create());
        ++ran;
        if (QTest::qExec(test.get(), args) != 0)
            ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    return failedClasses == 0 && ran > 0 ? 0 : 1;
}
