/*
 * Runs the registered test classes one after another in a single process and turns their results
 * into the exit code. Static registrars fill the registry before main() begins. For each entry
 * main() sets the engine first and creates the test object after it, so that fixtures asking
 * TestEngine() get the database meant for that run.
 */
#include "support/TestMain.h"

#include "app/WindowLinks.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <memory>

namespace {

struct TestClass
{
    const char* name;
    std::function<QObject*()> create;
    SqlEngine engine;
};

std::vector<TestClass>& Registry()
{
    // Registrars in other source files run during static initialization, in no fixed order, so the
    // vector is built on first use.
    static std::vector<TestClass> registry;
    return registry;
}

SqlEngine gTestEngine = SqlEngine::Sqlite;

} // namespace

void RegisterTestClass(const char* name, std::function<QObject*()> create)
{
    Registry().push_back({name, std::move(create), SqlEngine::Sqlite});
}

void RegisterTestClassOnBothEngines(const char* name, std::function<QObject*()> create)
{
    Registry().push_back({name, create, SqlEngine::Sqlite});
    Registry().push_back({name, std::move(create), SqlEngine::Postgres});
}

SqlEngine TestEngine()
{
    return gTestEngine;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ExportTestPgConnInfo();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    LinkSubsystemWindows();

    QStringList args = app.arguments();
    QString only;
    // An -class with no name after it stays in the arguments and goes to Qt Test.
    const qsizetype at = args.indexOf(QStringLiteral("-class"));
    if (at > 0 && at + 1 < args.size()) {
        only = args[at + 1];
        args.remove(at, 2);
    }
    int failedClasses = 0, ran = 0;
    for (const auto& [name, create, engine] : Registry()) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        gTestEngine = engine;
        if (engine == SqlEngine::Postgres)
            std::printf("%s again, on PostgreSQL:\n", name);
        std::unique_ptr<QObject> test(create());
        ++ran;
        // Starts as true, so that a class that ends with an exception counts as failed.
        bool failed = true;
        try {
            failed = QTest::qExec(test.get(), args) != 0;
        } catch (const DatabaseFailure& failure) {
            // Qt Test reported the exception as its test's failure and throws it on: without these catches the
            // program would abort, and the crash handler's report could keep the run from ending.
            std::printf("The exception was the database failure %s\n", qPrintable(DatabaseErrorText(failure.error)));
        } catch (...) {
        }
        if (failed)
            ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    // A run of no class at all, as after a mistyped -class name, also gives 1.
    return failedClasses == 0 && ran > 0 ? 0 : 1;
}
