// velmora-bench import: the real import engine, headless, on a database of realistic size, timed against the
// sqlite3 shell's .import of the same file; velmora-bench importfile writes such a file.
#include "Bench.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "data/StoredText.h"
#include "import/Import.h"
#include "import/ImportRun.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWindow = 10000;

// Notes when each line starts, for the cost per line of the first and the last 10,000 lines, and prints
// the progress every 10,000 lines (the kill test waits for it). The product editor is declined.
class BenchHost : public ImportHost
{
public:
    BenchHost() { m_clock.start(); }
    void ShowStatus(int, const QString&) override { }
    void LineStarted(int) override
    {
        const qint64 now = m_clock.nsecsElapsed();
        // Keeps kWindow + 1 starts, since the time of 10,000 lines lies between the first start
        // and the 10,001st.
        if (m_first.size() <= kWindow)
            m_first.push_back(now);
        // A ring with one slot more than the window: slot k % 10,001 holds the start of line k,
        // counted from 0, until a later line takes it.
        m_last[m_lines % (kWindow + 1)] = now;
        ++m_lines;
        // Printed as the 10,000th line begins, so at records=10000 the lines finished are 9,999.
        if (m_lines % kWindow == 0)
            Print(QStringLiteral("progress: records=%1").arg(m_lines));
    }
    void CreateProduct(const QString&) override { }
    void SelectListedProduct(const QString&) override { }

    // Microseconds per line over the first and the last kWindow lines; `end` closes the last line.
    double FirstUsPerLine() const
    {
        // Nanoseconds to microseconds per line: starts at 2,000,000 and 502,000,000 ns give
        // 500,000 µs over 10,000 lines, so 50. With 10,000 lines or fewer the result is 0.
        return m_first.size() > kWindow ? (m_first[kWindow] - m_first[0]) / 1e3 / kWindow : 0;
    }
    double LastUsPerLine(qint64 end) const
    {
        if (m_lines <= kWindow)
            return 0;
        return (end - m_last[(m_lines - kWindow) % (kWindow + 1)]) / 1e3 / kWindow;
    }
    qint64 Now() const { return m_clock.nsecsElapsed(); }

private:
    QElapsedTimer m_clock;
    std::vector<qint64> m_first;
    std::vector<qint64> m_last = std::vector<qint64>(kWindow + 1);
    qint64 m_lines = 0;
};

// The sqlite3 shell's .import of the file into a fresh table of 26 columns, with an index on the e-mail
// column and one on product name and reseller order ID.
double ShellImportSeconds(const QString& file)
{
    QTemporaryDir dir;
    QStringList columns;
    for (int i = 1; i <= 26; ++i)
        columns << QStringLiteral("c%1 TEXT").arg(i);
    // The indexes are created before the import, so their upkeep is part of the time; moving them
    // after it would measure something else. c16, c6 and c1 are the places of e-mail, product and
    // order ID in FileLine's values.
    return SqliteShellSeconds(dir.filePath(QStringLiteral("shell.db")),
                              {QStringLiteral("CREATE TABLE orders_file (%1)").arg(columns.join(QLatin1String(", "))),
                               QStringLiteral("CREATE INDEX orders_file_email ON orders_file (c16)"),
                               QStringLiteral("CREATE INDEX orders_file_product ON orders_file (c6, c1)"),
                               QStringLiteral(".mode csv"),
                               QStringLiteral(".import '%1' orders_file").arg(file)});
}

// Times only the engine: the database is open before the clock is read and closed after the second
// reading. Without --preview the speed figures follow, and then the shell's time unless --no-shell
// is given. Returns 2 for missing arguments, otherwise 0 only when the import finished.
int RunImport(const QStringList& args)
{
    QTemporaryDir connectionDir;
    const QString dir = BenchDatabaseFolder(args, connectionDir.path(), "import");
    const QString file = BenchOption(args, QStringLiteral("file"));
    if (dir.isEmpty())
        return 2;
    if (file.isEmpty()) {
        std::fprintf(stderr, "import: --file is required\n");
        return 2;
    }
    // The file's dates are day/month/year.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ImportInputs inputs;
    inputs.resellerID = BenchOption(args, QStringLiteral("reseller"), QStringLiteral("1")).toInt();
    inputs.defaultUserStatus = BenchOption(args, QStringLiteral("status"), QStringLiteral("1")).toInt();
    inputs.defaultDevice = BenchOption(args, QStringLiteral("device"), QStringLiteral("1")).toInt();
    // Text that is no number gives 0, and numbers outside 0 to 2 are pulled to the nearer end, so
    // --users 7 means 2.
    inputs.userAction = ExistingAction(qBound(0, BenchOption(args, QStringLiteral("users"), "1").toInt(), 2));
    inputs.orderAction = ExistingAction(qBound(0, BenchOption(args, QStringLiteral("orders"), "0").toInt(), 2));
    inputs.logFile = BenchOption(args, QStringLiteral("log"));
    inputs.preview = args.contains(QStringLiteral("--preview"));

    OpenProgramDatabase(dir);
    // The inputs name no file to import; its path reaches the engine as the prompter's answer to
    // the open dialog.
    BenchPrompter prompts(file);
    BenchHost host;
    const qint64 start = host.Now();
    const ImportResult result = ImportResellerFile(inputs, host);
    const qint64 end = host.Now();
    CloseProgramDatabase();
    const double seconds = (end - start) / 1e9;
    if (inputs.preview) {
        for (const ImportProblem& problem : result.preview.problems)
            Print(QStringLiteral("problem: line=%1 field=%2 reason=%3")
                      .arg(problem.line)
                      .arg(problem.field, PrintableLine(problem.reason)));
        for (const PreviewProduct& product : result.preview.products)
            Print(QStringLiteral("product: %1 exists=%2").arg(product.name).arg(product.exists ? 1 : 0));
        const ImportCounts& c = result.counts;
        std::printf("preview_s=%.3f records=%d new_users=%d skipped_users=%d updated_users=%d asked_users=%d "
                    "new_orders=%d skipped_orders=%d updated_orders=%d asked_orders=%d peak_rss_mb=%.1f\n",
                    seconds,
                    c.records,
                    c.newUsers,
                    c.skippedUsers,
                    c.updatedUsers,
                    c.askedUsers,
                    c.newOrders,
                    c.skippedOrders,
                    c.updatedOrders,
                    c.askedOrders,
                    PeakRssMb());
        return result.outcome == ImportOutcome::Finished ? 0 : 1;
    }
    std::printf("import_s=%.3f records=%d first10k_us_per_line=%.2f last10k_us_per_line=%.2f grouped_lines=%d "
                "peak_rss_mb=%.1f\n",
                seconds,
                result.counts.records,
                host.FirstUsPerLine(),
                host.LastUsPerLine(end),
                result.groupedLines,
                PeakRssMb());
    if (args.contains(QStringLiteral("--no-shell")))
        return result.outcome == ImportOutcome::Finished ? 0 : 1;
    const double shell = ShellImportSeconds(file);
    // A shell that cannot run gives a negative time, which is printed as it is with a ratio of 0;
    // 30 s against 6 s gives 5.00.
    std::printf("sqlite_import_s=%.3f ratio=%.2f\n", shell, shell > 0 ? seconds / shell : 0.0);
    return result.outcome == ImportOutcome::Finished ? 0 : 1;
}

const BenchmarkRegistrar importRegistrar("import",
                                         "(--dir D | --pg CONNINFO) --file F [--reseller ID] [--status ID] [--device "
                                         "ID] [--users 0|1|2] [--orders 0|1|2] [--log L] "
                                         "[--no-shell] [--preview]",
                                         RunImport);

// importfile: lines of the 26 values in the order of the mapping, day/month/year dates, CR LF; half of them
// name a user of D (by e-mail), the rest a new user; a share of apostrophes, bars, quotes and other letters.

const char* const kNames[] = {"Anna O'Brien",
                              "Jürgen Müller",
                              "Zoë D'Angelo",
                              "Li Wei",
                              "Tom Smith",
                              "Chloé Lefèvre",
                              "Seán Østergaard",
                              "Fatima García",
                              "Mark <b>Bold</b>",
                              "Ana|Bar"};
// No commas in these lists: FileLine joins its values without adding quotes, and a comma would
// shift every later field.
const char* const kCities[] = {"Cork", "Köln", "L'Aquila", "São Paulo", "Zürich", "New York"};
const char* const kDevices[] = {"Palm OS", "Pocket PC", "Smartphone", "Symbian"};

// Takes the first field of every row, decoded from its stored form so that the file carries the
// text a user would read. Needs the database open.
QStringList Column(const QString& sql)
{
    QStringList values;
    RecordSet rs = gDatabase->OpenRecordset(sql);
    for (; !rs.Eof(); rs.MoveNext())
        values << DecodeFromDatabase(rs.Fields(0).value.toString());
    return values;
}

// Each reseller of the database without a layout gets the file's: field n+1 holds value n.
void MapResellers()
{
    // Both lists grow in step, so the SELECT yields for each reseller its own ID followed by the
    // constants 1, 2, 3 and so on under the mapping columns.
    QStringList columns{QStringLiteral("ResellerID")}, numbers{QStringLiteral("resellerID")};
    for (int i = 0; i < kImportValueCount; ++i) {
        columns << QLatin1String(kMappingColumns[i]);
        numbers << QString::number(i + 1);
    }
    gDatabase->Execute(QStringLiteral("INSERT INTO FileFormatMapping (%1) SELECT %2 FROM Resellers WHERE resellerID "
                                      "NOT IN (SELECT ResellerID FROM FileFormatMapping)")
                           .arg(columns.join(QLatin1Char(',')), numbers.join(QLatin1Char(','))));
}

template <size_t N>
QString Pick(QRandomGenerator& random, const char* const (&names)[N])
{
    return QString::fromUtf8(names[random.bounded(quint32(N))]);
}

QString FileLine(QRandomGenerator& random, int number, const QStringList& emails, const QStringList& products)
{
    const bool existing = !emails.isEmpty() && number % 2 == 0;
    const QString email
        = existing ? emails[random.bounded(quint32(emails.size()))] : QStringLiteral("buyer%1@example.org").arg(number);
    const QString name = Pick(random, kNames);
    // Offsets run from 0 to 899, so the days reach from 1 January 2003 to 18 June 2005.
    const QDate day = QDate(2003, 1, 1).addDays(random.bounded(900));
    // The position is the meaning: MapResellers and the shell's indexes count on it, so a value
    // may be moved only together with them. Those with a comma carry their own quotes. The draws
    // happen from top to bottom, so a new one changes the random values after it.
    const QStringList values = {
        QStringLiteral("W-%1").arg(number),
        name + QStringLiteral("'s Palm"),
        Pick(random, kDevices),
        day.toString(QStringLiteral("d/M/yyyy")),
        QString::number(1 + random.bounded(3)),
        products[random.bounded(quint32(products.size()))],
        number % 5 == 0 ? QStringLiteral("\"Gift, with a card\"") : QStringLiteral("Paid by card"),
        QString::number(random.generate() & 0xFFFFFF, 16).toUpper(),
        QStringLiteral("New"),
        number % 7 == 0 ? QStringLiteral("($19.95)") : QStringLiteral("$19.95"),
        QStringLiteral("Promo|%1").arg(number % 10),
        QString(),
        QStringLiteral("x"),
        QString(),
        name,
        email,
        QStringLiteral("%1 Main St.").arg(number % 997),
        number % 3 == 0 ? QStringLiteral("\"Flat 2, Block B\"") : QString(),
        Pick(random, kCities),
        QStringLiteral("CA"),
        QStringLiteral("Côte d'Ivoire"),
        QString::number(10000 + number % 89999),
        QStringLiteral("555-0100"),
        QStringLiteral("555-0101"),
        QString(),
        QStringLiteral("555-0102"),
    };
    return values.join(QLatin1Char(','));
}

int RunImportFile(const QStringList& args)
{
    const int lines = BenchOption(args, QStringLiteral("lines"), QStringLiteral("100000")).toInt();
    const QString dir = BenchOption(args, QStringLiteral("users-existing-from"));
    const QString out = BenchOption(args, QStringLiteral("out"));
    if (dir.isEmpty() || out.isEmpty() || lines < 0) {
        std::fprintf(stderr, "importfile: --users-existing-from and --out are required\n");
        return 2;
    }
    OpenProgramDatabase(dir);
    // Writes to the database given, so that a later import can read the file for resellers that
    // had no layout.
    MapResellers();
    const QStringList emails = Column(QStringLiteral("SELECT Email FROM Users WHERE Email <> ''"));
    const QStringList products = Column(QStringLiteral("SELECT ProductName FROM Products"));
    CloseProgramDatabase();
    if (products.isEmpty()) {
        std::fprintf(stderr, "importfile: the database holds no product\n");
        return 1;
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "importfile: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    // A fixed seed: the same lists and line count give the same file again.
    QRandomGenerator random(20030305);
    QByteArray chunk;
    for (int number = 1; number <= lines; ++number) {
        chunk += FileLine(random, number, emails, products).toUtf8() + "\r\n";
        // Written out once more than 1,048,576 bytes have gathered, so memory stays flat however
        // many lines are asked for.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    // What remains below the limit, possibly nothing.
    file.write(chunk);
    std::printf("lines=%d existing_users=%lld bytes=%lld\n", lines, qint64(emails.size()), file.size());
    return 0;
}

const BenchmarkRegistrar fileRegistrar("importfile", "--lines N --users-existing-from D --out F", RunImportFile);

} // namespace
