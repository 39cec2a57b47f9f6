/*
 * Builds a database to try the program with and, beside it, the templates and order files that go
 * with it. WriteSampleDatabase drives the work: it looks for files in its way, writes what
 * SampleFiles returns, then creates the database and fills it through one SampleWriter, taking
 * back its own files when a later step fails. The order files are generated from PersonAt and
 * generators with fixed seeds, so a repeated run gives the same lines. The rows and the files must
 * agree on product names, file paths and column positions.
 */
#include "samples/SampleData.h"

#include "data/Schema.h"
#include "data/StoredText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <sqlite3.h>

namespace {

const QString kSamples = QStringLiteral("samples");
const QString kHandyFile = QStringLiteral("samples/orders-handy-apps.csv");
const QString kDepotFile = QStringLiteral("samples/orders-pda-depot.csv");
const QString kPlanner = QStringLiteral("Pocket Planner");
const QString kTripLog = QStringLiteral("Tom's TripLog");
// Named by the last line of the PDA Depot file and not in the database: the import stops there and offers
// to create it.
const QString kMissingProduct = QStringLiteral("Chess Master 3");

// Names that Windows-1252 can hold, so that both files carry the same people.
const char* const kFirstNames[]
    = {"Anna",   "Seán",    "Zoë",    "Jürgen", "François", "Søren", "Chloé", "José", "Renée", "Mark",
       "Fatima", "Hiroshi", "Ingrid", "Tom",    "Mila",     "Björn", "Inès",  "Pål",  "Noël",  "Grace"};
// The lengths of these lists, 20 and 15, stand as plain numbers in kPeople and in PersonAt; a name
// added or removed here needs both changed.
const char* const kLastNames[] = {"O'Brien",
                                  "Müller",
                                  "García",
                                  "D'Angelo",
                                  "Nowak",
                                  "Smith",
                                  "Østergaard",
                                  "Lefèvre",
                                  "Kowalski",
                                  "O'Neil",
                                  "Johnson",
                                  "Brontë",
                                  "Da Silva",
                                  "Ibáñez",
                                  "Dupré"};
// City and country pairs. The Handy Apps file uses the country alone, the PDA Depot file both;
// PersonAt counts on eight pairs.
const char* const kPlaces[][2] = {{"Cork", "Ireland"},
                                  {"München", "Germany"},
                                  {"Orléans", "France"},
                                  {"A Coruña", "Spain"},
                                  {"Århus", "Denmark"},
                                  {"Boise", "USA"},
                                  {"L'Aquila", "Italy"},
                                  {"King's Lynn", "United Kingdom"}};
// Every name is one the sample database knows, so that a preview warns of nothing; the empty one takes the
// import's default device, as the guide says.
const char* const kDevices[] = {"Palm OS", "Pocket PC", "Smartphone", "Palm OS", "Pocket PC", "Smartphone", ""};
const char* const kDomains[] = {"example.com", "example.org", "example.net"};

// Each first name with each last name. PersonAt(300) would give the name and address of
// PersonAt(0) again, so the files have to stay below this number.
constexpr int kPeople = 20 * 15;
constexpr int kHandyLines = 240;
constexpr int kHandyPeople = 180; // the last 60 lines are second orders of the first people
// These lines take people 120 to 279, and the extra line for the missing product takes person 280,
// hence the strict comparison in the assertion below.
constexpr int kDepotLines = 160;
constexpr int kDepotFirstPerson = 120; // the first 60 people of the file ordered from Handy Apps too
static_assert(kDepotFirstPerson + kDepotLines < kPeople, "every line of the files names a person of its own");

struct Person
{
    QString first, last, city, country, email;
    QString Name() const { return first + QLatin1Char(' ') + last; }
};

// Turns a name into the letters of a mail address: lower-case a to z, with apostrophes, spaces and
// accents dropped. "D'Angelo" gives "dangelo" and "Müller" gives "muller".
QString AsciiFold(QString text)
{
    // Unlike "é", which form D splits into "e" and a mark, "ø" has no decomposition. Without this
    // replacement the filter would drop it, and "Østergaard" would become "stergaard".
    text.replace(QChar(0xF8), QLatin1Char('o')).replace(QChar(0xD8), QLatin1Char('O'));
    QString folded;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            folded += c.toLower();
    return folded;
}

// Person k (0 <= k < kPeople): each first and last name pair at most once, so that no two share an address.
Person PersonAt(int k)
{
    Person person;
    person.first = QString::fromUtf8(kFirstNames[k % 20]);
    person.last = QString::fromUtf8(kLastNames[(k / 20 + k % 20) % 15]);
    person.city = QString::fromUtf8(kPlaces[k % 8][0]);
    person.country = QString::fromUtf8(kPlaces[k % 8][1]);
    person.email = AsciiFold(person.first) + QLatin1Char('.') + AsciiFold(person.last) + QLatin1Char('@')
        + QLatin1String(kDomains[k % 3]);
    return person;
}

// The prefix and two groups of four capital letters, such as PP-ABCD-EFGH. Each call draws eight
// numbers, so a line inserted in a file changes the codes of the lines after it.
QString RegCode(QRandomGenerator& random, const char* prefix)
{
    QString code = QLatin1String(prefix);
    for (int i = 0; i < 8; ++i) {
        if (i % 4 == 0)
            code += QLatin1Char('-');
        code += QLatin1Char(char('A' + random.bounded(26)));
    }
    return code;
}

// Joins the fields as they are, without quoting. A field that holds a comma has to bring its own
// quotes, as the gift comment of the PDA Depot file does.
QString Line(const QStringList& fields, const char* end)
{
    return fields.join(QLatin1Char(',')) + QLatin1String(end);
}

// UTF-8 with a byte-order mark and a line of column captions, as spreadsheets save it, CR LF line ends, the
// reseller's own column order; the reseller's layout skips the captions.
QByteArray HandyAppsFile()
{
    QRandomGenerator random(20261101);
    QString text = Line({"Order ID",
                         "Order Date",
                         "Product",
                         "Quantity",
                         "Price",
                         "Customer Name",
                         "Customer Email",
                         "Country",
                         "Device",
                         "Registration Name",
                         "Registration Code"},
                        "\r\n");
    for (int i = 0; i < kHandyLines; ++i) {
        const Person person = PersonAt(i % kHandyPeople);
        const bool planner = i % 3 != 2;
        const QString device = QLatin1String(kDevices[i % 7]);
        text += Line({QStringLiteral("HA-%1").arg(10001 + i),
                      QDate(2026, 9, 1).addDays(i / 3).toString(Qt::ISODate),
                      planner ? kPlanner : kTripLog,
                      i % 17 == 0 ? QStringLiteral("2") : QStringLiteral("1"),
                      planner ? QStringLiteral("19.95") : QStringLiteral("14.50"),
                      person.Name(),
                      person.email,
                      person.country,
                      device,
                      person.first + QStringLiteral("'s ") + (device.isEmpty() ? QStringLiteral("PDA") : device),
                      RegCode(random, planner ? "PP" : "TT")},
                     "\r\n");
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// Windows-1252 without a header, lone CR line ends, amounts with a dollar sign and a quoted comment with a
// comma; the last line names a product the database lacks.
QByteArray PdaDepotFile()
{
    QRandomGenerator random(20261015);
    QString text;
    const auto add = [&](int j, const Person& person, const QString& product, const QString& amount) {
        // The gift comment wins where both rules fit, as for j = 0 and j = 117. Its quotes are
        // part of the text, since the comma inside would otherwise shift the fields after it.
        const QString comment = j % 9 == 0 ? QStringLiteral("\"Gift, please send the code to my son\"")
            : j % 13 == 0                  ? QStringLiteral("Paid by cheque")
                                           : QString();
        // The order of these fields is what kDepotMapping numbers from 1; change the two together.
        text += Line({person.email,
                      person.Name(),
                      product,
                      QLatin1String(kDevices[(j + 3) % 7]),
                      person.first + QStringLiteral(" ") + person.last.left(1) + QLatin1Char('.'),
                      QStringLiteral("PD-%1").arg(5001 + j),
                      QDate(2026, 10, 15).addDays(j / 4).toString(Qt::ISODate),
                      QStringLiteral("1"),
                      amount,
                      person.city,
                      person.country,
                      comment,
                      RegCode(random,
                              product == kPlanner       ? "PP"
                                  : product == kTripLog ? "TT"
                                                        : "CM")},
                     "\r");
    };
    for (int j = 0; j < kDepotLines; ++j) {
        const bool planner = j % 2 == 0;
        add(j,
            PersonAt(kDepotFirstPerson + j),
            planner ? kPlanner : kTripLog,
            planner ? QStringLiteral("$19.95") : QStringLiteral("$14.50"));
    }
    // Has to come after the loop, because the import stops at this line. It is order PD-5161 of 24
    // November 2026, by Anna Dupré, person 280.
    add(kDepotLines, PersonAt(kDepotFirstPerson + kDepotLines), kMissingProduct, QStringLiteral("$24.95"));
    // Every character is in Latin-1 outside 0x80-0x9F, where Windows-1252 and Latin-1 agree.
    return text.toLatin1();
}

// A template built into the program. When it cannot be opened the result is an empty array; no
// error is reported from here.
QByteArray Resource(const QString& name)
{
    QFile file(QStringLiteral(":/samples/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct SampleFile
{
    QString name;
    QByteArray content;
};

// The one list of what goes into the samples folder. The contents are built anew on each call,
// also when the caller needs just the names.
QList<SampleFile> SampleFiles()
{
    return {{QStringLiteral("samples/pocket-planner-email.txt"), Resource(QStringLiteral("pocket-planner-email.txt"))},
            {QStringLiteral("samples/pocket-planner-quick-start.txt"),
             Resource(QStringLiteral("pocket-planner-quick-start.txt"))},
            {QStringLiteral("samples/triplog-email.txt"), Resource(QStringLiteral("triplog-email.txt"))},
            {kHandyFile, HandyAppsFile()},
            {kDepotFile, PdaDepotFile()}};
}

// A field number per mapped column, and the lines to skip at the top; the others keep their default, 0.
using Mapping = QList<std::pair<const char*, int>>;

// Numbers count from 1 in the order HandyAppsFile writes its fields. skipLines is no field number
// but the one caption line at the top; the PDA Depot file has none and leaves it out.
const Mapping kHandyMapping = {{"resellerOrderID", 1},
                               {"orderDate", 2},
                               {"productName", 3},
                               {"quantity", 4},
                               {"price", 5},
                               {"userName", 6},
                               {"email", 7},
                               {"country", 8},
                               {"deviceType", 9},
                               {"deviceUniqueName", 10},
                               {"regCode", 11},
                               {"skipLines", 1}};
const Mapping kDepotMapping = {{"email", 1},
                               {"userName", 2},
                               {"productName", 3},
                               {"deviceType", 4},
                               {"deviceUniqueName", 5},
                               {"resellerOrderID", 6},
                               {"orderDate", 7},
                               {"quantity", 8},
                               {"price", 9},
                               {"city", 10},
                               {"country", 11},
                               {"Comments", 12},
                               {"regCode", 13}};

// Runs a chain of statements that stops at the first failure: from then on Run does nothing and
// returns false, so the error keeps describing the statement that failed. Callers need not check
// each step, just Ok() at the end. The database and the error have to outlive the writer.
class SampleWriter
{
public:
    SampleWriter(Database& db, DbError* error)
        : m_db(db)
        , m_error(error)
    {
    }

    bool Run(const QString& sql)
    {
        m_ok = m_ok && m_db.TryExecute(sql, m_error);
        return m_ok;
    }

    // The new row's key, or 0 after a failure. The 0 never reaches a table, because the statements
    // that would use it are not run any more.
    qint64 Insert(const QString& sql) { return Run(sql) ? m_db.LastInsertRowId() : 0; }

    void AddReseller(const QString& name, const Mapping& mapping)
    {
        const qint64 reseller
            = Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES (%1)").arg(QuoteForDatabase(name)));
        // Each mapping entry becomes a column and its value at the same position, after the key of
        // the reseller just inserted. The column names go into the statement unchanged.
        QStringList columns{QStringLiteral("ResellerID")}, values{QString::number(reseller)};
        for (const auto& [column, field] : mapping) {
            columns << QLatin1String(column);
            values << QString::number(field);
        }
        Run(QStringLiteral("INSERT INTO FileFormatMapping (%1) VALUES (%2)")
                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    }

    void AddProduct(const QString& name,
                    const QString& email,
                    const QString& attachment,
                    const QString& subject,
                    qint64 account,
                    const QString& price)
    {
        // The four texts are filled in by one call, so that a marker inside one is not replaced by
        // the next; account and price then take the remaining %5 and %6. The price goes in bare
        // and needs a decimal point, whatever the locale.
        Run(QStringLiteral("INSERT INTO Products (ProductName, EmailFileName, AttachFileName, Subject, EmailAccount, "
                           "Price) VALUES ('%1', '%2', '%3', '%4', %5, %6)")
                .arg(EncodeForDatabase(name),
                     EncodeForDatabase(email),
                     EncodeForDatabase(attachment),
                     EncodeForDatabase(subject))
                .arg(account)
                .arg(price));
    }

    void SetPreference(const QString& key, const QString& value)
    {
        Run(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES (%1, '%2')")
                .arg(QuoteForDatabase(key), EncodeForDatabase(value)));
    }

    bool Ok() const { return m_ok; }

private:
    Database& m_db;
    DbError* m_error;
    bool m_ok = true;
};

bool FillSampleDatabase(Database& db, DbError* error)
{
    SampleWriter writer(db, error);
    // One transaction for all rows: COMMIT is reached only when the statements before it
    // succeeded. After a failure nothing is rolled back here; WriteSampleDatabase removes the
    // database files instead.
    writer.Run(QStringLiteral("BEGIN"));
    const qint64 account = writer.Insert(QStringLiteral(
        "INSERT INTO MailAccounts (name, address, SMTPServer, authentication, userName, userPassword) "
        "VALUES ('Sample Shop (local test server)', 'sales@example.com', '127.0.0.1:2525', No, '', '')"));
    // The paths name files of SampleFiles, with backslashes and a leading one; a file renamed
    // there has to be renamed here too. The account must be inserted first, as the products store
    // its key.
    writer.AddProduct(kPlanner,
                      QStringLiteral("\\samples\\pocket-planner-email.txt"),
                      QStringLiteral("\\samples\\pocket-planner-quick-start.txt"),
                      QStringLiteral("Your Pocket Planner registration code"),
                      account,
                      QStringLiteral("19.95"));
    writer.AddProduct(kTripLog,
                      QStringLiteral("\\samples\\triplog-email.txt"),
                      QString(),
                      QStringLiteral("Your registration of Tom's TripLog"),
                      account,
                      QStringLiteral("14.5"));
    writer.AddReseller(QStringLiteral("Handy Apps Store"), kHandyMapping);
    writer.AddReseller(QStringLiteral("PDA Depot"), kDepotMapping);
    // Every message goes to one address while trying things out.
    writer.SetPreference(QStringLiteral("pref_gDebugMode"), QStringLiteral("1"));
    writer.SetPreference(QStringLiteral("pref_gDefaultEmailAddress"), QStringLiteral("test@example.com"));
    writer.Run(QStringLiteral("COMMIT"));
    return writer.Ok();
}

// SQLite may keep a write-ahead log, its shared memory or a rollback journal beside the database.
// One left behind could be applied to a new database of the same name. Files that do not exist are
// passed over.
void RemoveDatabaseFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

QStringList SampleFileNames()
{
    QStringList names;
    for (const SampleFile& file : SampleFiles())
        names << file.name;
    return names;
}

bool WriteSampleDatabase(const QString& dir, DbError* error, ExistingSampleFiles existing)
{
    const QDir folder(dir);
    const QString database = folder.filePath(QLatin1String(kDatabaseFileName));
    const QList<SampleFile> files = SampleFiles();
    const bool keep = existing == ExistingSampleFiles::Keep;
    // The database is checked in either mode, the sample files just when they may not be kept. All
    // checks come before the first write, so a refusal leaves the folder untouched.
    for (const QString& path : QStringList{database} + (keep ? QStringList() : SampleFileNames())) {
        if (QFileInfo::exists(folder.filePath(path))) {
            *error = {SQLITE_CANTOPEN,
                      QStringLiteral("%1 exists already; it is left as it is").arg(folder.filePath(path))};
            return false;
        }
    }
    if (!folder.mkpath(kSamples)) {
        *error = {SQLITE_CANTOPEN, QStringLiteral("%1 cannot be created").arg(folder.filePath(kSamples))};
        return false;
    }
    // Holds the files this call wrote and not those it kept, so that undo cannot delete a file the
    // user had before.
    QStringList written;
    const auto undo = [&] {
        for (const QString& path : written)
            QFile::remove(path);
        folder.rmdir(kSamples); // only when it is empty
    };
    for (const SampleFile& file : files) {
        if (keep && QFileInfo::exists(folder.filePath(file.name)))
            continue;
        QSaveFile out(folder.filePath(file.name));
        // QSaveFile puts the file in place at commit. One that fails earlier leaves nothing under
        // its name, so undo has to remove just the files finished before it.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size() || !out.commit()) {
            *error = {SQLITE_CANTOPEN, QStringLiteral("%1: %2").arg(out.fileName(), out.errorString())};
            undo();
            return false;
        }
        written << out.fileName();
    }
    // The database comes last: when a sample file cannot be written, there is no database yet to
    // clean up.
    if (!CreateEmptyDatabase(database, error)) {
        undo();
        return false;
    }
    bool filled = false;
    // db ends with this statement, before the removal below deletes the files it had open.
    if (auto db = Database::Open(database, error))
        filled = FillSampleDatabase(*db, error);
    if (!filled) {
        RemoveDatabaseFiles(database);
        undo();
    }
    return filled;
}
