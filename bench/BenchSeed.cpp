// velmora-bench seed: a database of realistic size and content to list, time and photograph, on either engine.
#include "Bench.h"

#include "data/ConnectionFile.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/StoredText.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>

namespace {

const char* const kFirstNames[] = {"Anna", "Seán", "José", "Zoë", "Mark", "Chloé", "Jürgen", "Li", "Fatima", "Tom"};
const char* const kLastNames[]
    = {"O'Brien", "Müller", "García", "D'Angelo", "Nowak", "Smith", "Østergaard", "Lefèvre", "Kowalski", "Johnson"};
const char* const kProducts[]
    = {"Tom's PocketMoney", "Zeta Notes", "CityGuide Pro", "Küchen Helfer", "Ski Tracker", "Word Wizard"};
const char* const kResellers[] = {"Handango", "PalmGear", "O'Reilly Mobile", "Ösoft Store", "Smartphone Depot"};
const char* const kStatuses[] = {"New", "Registered"};

// The array is taken by reference so that N is its length, and bounded(N) gives an index from 0 to
// N - 1; a table can grow without a change here. Each call takes one draw from the shared
// generator, so adding or moving a call changes the values drawn after it.
template <typename T, size_t N>
QString Pick(QRandomGenerator& random, T (&names)[N])
{
    return QString::fromUtf8(names[random.bounded(static_cast<quint32>(N))]);
}

// An address from a name: ASCII letters only, so that it passes the program's address test.
QString EmailOf(const QString& first, const QString& last, int number)
{
    QString local = (first + QLatin1Char('.') + last).normalized(QString::NormalizationForm_D).toLower();
    local.removeIf([](QChar c) { return !(c.isLetter() && c.unicode() < 128) && c != QLatin1Char('.'); });
    return local + QString::number(number) + QStringLiteral("@example.com");
}

// Fills the open, empty database. The orders name their user, product and reseller by numbers
// worked out here and never read back, so the tables must number their rows from 1 in the order of
// insertion.
void Seed(int users, int orders)
{
    // A fixed seed starts the same sequence in each run, so that timings are taken on like
    // content.
    QRandomGenerator random(20030305);
    // One transaction holds all the inserts; without it each row would be committed on its own,
    // which would dominate the seeding time.
    gDatabase->Execute(QStringLiteral("BEGIN"));
    for (const char* name : kProducts)
        gDatabase->Execute(
            QStringLiteral("INSERT INTO Products (ProductName, Subject, Price) VALUES ('%1', '%2', 19.95)")
                .arg(EncodeForDatabase(QString::fromUtf8(name)),
                     EncodeForDatabase(QStringLiteral("Your registration code"))));
    // The placeholder has no quotes around it here, unlike '%1' above: QuoteForDatabase has to
    // supply the whole literal, EncodeForDatabase only the text inside one.
    for (const char* name : kResellers)
        gDatabase->Execute(
            QStringLiteral("INSERT INTO Resellers (name) VALUES (%1)").arg(QuoteForDatabase(QString::fromUtf8(name))));
    QStringList firstNames;
    for (int i = 1; i <= users; ++i) {
        const QString first = Pick(random, kFirstNames);
        const QString last = Pick(random, kLastNames);
        // Entry i - 1 belongs to user i; the orders below look the name up that way.
        firstNames << first;
        gDatabase->Execute(QStringLiteral("INSERT INTO Users (Name, Email, Country, UserRegistrationDate, UserStatus) "
                                          "VALUES ('%1', '%2', '%3', #01-01-2003#, 1)")
                               .arg(EncodeForDatabase(first + QLatin1Char(' ') + last),
                                    EncodeForDatabase(EmailOf(first, last, i)),
                                    EncodeForDatabase(QStringLiteral("Côte d'Ivoire"))));
    }
    const QDate firstDay(2003, 1, 1);
    // Without users no order is written, as firstNames would have no entry for its owner.
    for (int i = 1; i <= orders && users > 0; ++i) {
        const int user = 1 + static_cast<int>(random.bounded(static_cast<quint32>(users)));
        const int product = 1 + static_cast<int>(random.bounded(static_cast<quint32>(std::size(kProducts))));
        const int reseller = 1 + static_cast<int>(random.bounded(static_cast<quint32>(std::size(kResellers))));
        // Adds 0 to 899 days, so the dates run from 1 January 2003 to 18 June 2005.
        const QDate day = firstDay.addDays(random.bounded(900));
        // The mask keeps 24 bits, at most six hexadecimal digits, and the padding makes short ones
        // up to six: 0x1A2B gives 001A2B.
        const QString regCode = QString::number(random.generate() & 0xFFFFFF, 16).toUpper().rightJustified(6, u'0');
        // The single arg() calls fill %1 to %4 in turn, and the last call fills %5 to %9 in one
        // pass, so a percent sign in one of those texts is not taken for a placeholder.
        gDatabase->Execute(
            QStringLiteral("INSERT INTO Orders (UserID, ResellerID, ResellerOrderID, ProductID, DeviceType, "
                           "DeviceUniqueName, OrderDate, Quantity, Price, RegCode, EmailSent, Status) "
                           "VALUES (%1, %2, %3, %4, 1, '%5', #%6#, 1, 19.95, %7, %8, '%9')")
                .arg(user)
                .arg(reseller)
                .arg(QuoteForDatabase(QStringLiteral("R-%1").arg(i)))
                .arg(product)
                .arg(EncodeForDatabase(firstNames[user - 1] + QStringLiteral("'s Palm")),
                     day.toString(QStringLiteral("dd-MM-yyyy")),
                     QuoteForDatabase(regCode),
                     random.bounded(2) ? QStringLiteral("Yes") : QStringLiteral("No"),
                     EncodeForDatabase(Pick(random, kStatuses))));
    }
    // The transaction must end here, because PostgreSQL refuses the VACUUM that RunSeed sends next
    // inside a transaction block.
    gDatabase->Execute(QStringLiteral("COMMIT"));
}

// The empty database the seed fills: Velmora.mdb in the folder, or with --pg the PostgreSQL database the
// string names, given schema-pg.sql and named by a Velmora.connection in the folder.
bool CreateSeedDatabase(const QString& dir, const QString& conninfo, DbError* error)
{
    if (conninfo.isEmpty())
        return CreateEmptyDatabase(QDir(dir).filePath(QLatin1String(kDatabaseFileName)), error);
    // This connection serves only to create the schema and closes on return, before RunSeed opens
    // the database through the folder.
    const std::unique_ptr<Database> db = Database::Connect(conninfo, error);
    if (!db || !db->ExecuteScript(DatabaseSchema(SqlEngine::Postgres), error))
        return false;
    // Written last, so that a failed connection or schema script leaves no new connection file
    // behind.
    QFile file(QDir(dir).filePath(QLatin1String(kConnectionFileName)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(conninfo.toUtf8()) >= 0)
        return true;
    *error = {1, file.errorString()};
    return false;
}

int RunSeed(const QStringList& args)
{
    const QString dir = BenchOption(args, QStringLiteral("dir"));
    const QString conninfo = BenchOption(args, QStringLiteral("pg"));
    const int users = BenchOption(args, QStringLiteral("users"), QStringLiteral("1000")).toInt();
    const int orders = BenchOption(args, QStringLiteral("orders"), QStringLiteral("10000")).toInt();
    if (dir.isEmpty() || users < 0 || orders < 0) {
        std::fprintf(stderr, "seed: --dir is required; --users and --orders are counts\n");
        return 2;
    }
    QDir().mkpath(dir);
    DbError error;
    if (!CreateSeedDatabase(dir, conninfo, &error)) {
        std::fprintf(stderr, "seed: %s\n", qPrintable(error.text));
        return 1;
    }
    // Creating the database is not timed; opening, filling, the vacuum and closing are.
    QElapsedTimer clock;
    clock.start();
    OpenProgramDatabase(dir);
    Seed(users, orders);
    // The server's autovacuum would have counted the new rows before anyone lists them.
    if (gDatabase->Engine() == SqlEngine::Postgres)
        gDatabase->Execute(QStringLiteral("VACUUM ANALYZE"));
    CloseProgramDatabase();
    std::printf("seed_s=%.3f users=%d orders=%d\n", clock.elapsed() / 1000.0, users, orders);
    return 0;
}

const BenchmarkRegistrar registrar("seed", "--dir D [--pg CONNINFO] [--users N] [--orders M]", RunSeed);

} // namespace
