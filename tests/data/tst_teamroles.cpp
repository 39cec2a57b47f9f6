/*
 * Plays a team's upgrade on a PostgreSQL scratch database. An administrator builds the older form,
 * runs the team script and adds one login per group role. A member then opens the database, which
 * must work without the upgrade, and an owner opens it after that, which makes the missing table
 * and column. The member's connection stays open throughout and must be able to write to what the
 * owner made.
 */
#include "data/ConnectionFile.h"
#include "data/Schema.h"
#include "support/PgTestServer.h"
#include "support/TempDatabase.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Opens the database through a connection file, as OpenDatabaseIn expects, with the settings
// written after conninfo. The directory is deleted on return, while the connection lives on.
// Returns null on failure.
std::unique_ptr<Database> ConnectAs(const QString& conninfo, const QString& settings)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QLatin1String(kConnectionFileName)));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write((conninfo + QLatin1Char(' ') + settings).toUtf8());
    // Closing flushes the text, so OpenDatabaseIn reads the complete file.
    file.close();
    DbError error;
    std::unique_ptr<Database> db = OpenDatabaseIn(dir.path(), &error);
    if (!db)
        qWarning("%s", qPrintable(error.text));
    return db;
}

bool HasMailLog(Database& db)
{
    return !db.OpenRecordset(TableColumnsSql(QStringLiteral("MailLog"), SqlEngine::Postgres)).Eof();
}

bool HasCaFileColumn(Database& db)
{
    // PostgreSQL folds unquoted names to lower case, hence 'mailaccounts' and 'cafile' for
    // MailAccounts and CAFile.
    return !db.OpenRecordset(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                            "current_schema() AND table_name = 'mailaccounts' AND column_name = "
                                            "'cafile'"))
                .Eof();
}

} // namespace

// The README's team: the owner's and the members' roles of resources/velmora-team.sql on a database of an
// earlier version, which lacks the send log and the mail accounts' CA file.
class TestTeamRoles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ThrowOnDatabaseFailure(); }

    void membersWriteWhatTheOwnerMakes()
    {
        const QString conninfo = CreateScratchPgDatabase();
        // Roles belong to the whole server, not to one database, so the process number keeps runs
        // side by side apart: process 4711 gets velmora_boss_4711.
        const QString suffix = QString::number(QCoreApplication::applicationPid());
        const QString boss = QStringLiteral("velmora_boss_") + suffix, anna = QStringLiteral("velmora_anna_") + suffix;
        QFile script(QStringLiteral(VELMORA_TEAM_SQL));
        QVERIFY(script.open(QIODevice::ReadOnly));
        {
            DbError error;
            std::unique_ptr<Database> admin = Database::Connect(conninfo, &error);
            QVERIFY2(admin, qPrintable(error.text));
            QVERIFY2(admin->ExecuteScript(DatabaseSchema(SqlEngine::Postgres), &error), qPrintable(error.text));
            // The table and the column go before the script runs, so its grants cannot name them.
            admin->Execute(QStringLiteral("DROP TABLE MailLog"));
            admin->Execute(QStringLiteral("ALTER TABLE MailAccounts DROP COLUMN CAFile"));
            QVERIFY2(admin->ExecuteScript(QString::fromUtf8(script.readAll()), &error), qPrintable(error.text));
            admin->Execute(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE velmora_owner").arg(boss));
            admin->Execute(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE velmora_members").arg(anna));
        }
        // Runs on an early return from a failed check too. It is declared before member and owner,
        // so their connections are closed by the time the roles are dropped.
        const auto dropRoles = qScopeGuard([&] {
            DbError ignored;
            if (auto admin = Database::Connect(TestPgConnInfo(), &ignored))
                admin->TryExecute(QStringLiteral("DROP ROLE %1, %2").arg(boss, anna), &ignored);
        });

        // A member opens the earlier database: the log cannot be made, and that ends nothing.
        std::unique_ptr<Database> member = ConnectAs(conninfo, QStringLiteral("user=") + anna);
        QVERIFY(member);
        QVERIFY(!HasMailLog(*member));
        QVERIFY(!HasCaFileColumn(*member));
        member->Execute(QStringLiteral("INSERT INTO MailAccounts (name) VALUES ('Sales')"));
        member->Execute(QStringLiteral("INSERT INTO Users (Name) VALUES ('by a member')"));

        // The option sets the role as the session starts, so new tables belong to velmora_owner
        // and not to the login. The quotes hold the value together across its space.
        std::unique_ptr<Database> owner
            = ConnectAs(conninfo, QStringLiteral("user=%1 options='-c role=velmora_owner'").arg(boss));
        QVERIFY(owner);
        QVERIFY(HasMailLog(*owner));
        QVERIFY(HasCaFileColumn(*owner));
        // The one row is 'Sales', which the member added before the column existed.
        QCOMPARE(owner->OpenRecordset(QStringLiteral("SELECT count(*) FROM MailAccounts WHERE CAFile IS NULL"))
                     .Fields(0)
                     .value.toInt(),
                 1);
        QCOMPARE(owner->OpenRecordset(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'maillog'"))
                     .Fields(0)
                     .value.toString(),
                 QStringLiteral("velmora_owner"));

        member->Execute(QStringLiteral("INSERT INTO MailLog (Subject) VALUES ('logged by a member')"));
        QVERIFY(member->LastInsertRowId() > 0);
        // PostgreSQL would read a bare Yes as a column name, so this also needs the rewriting from
        // the Access dialect. The right to update is checked even if no row matches.
        member->Execute(QStringLiteral("UPDATE Orders SET EmailSent = Yes"));
        member->Execute(QStringLiteral("UPDATE MailAccounts SET CAFile = '/etc/velmora/internal-ca.pem'"));
        DbError refused;
        // Members write rows but may not make tables. TryExecute hands the refusal back as a
        // result.
        QVERIFY(!member->TryExecute(QStringLiteral("CREATE TABLE Mine (ID integer)"), &refused));
    }
};

VELMORA_TEST(TestTeamRoles)
#include "tst_teamroles.moc"
