// velmora-bare-import: the SQLite statements of `velmora-bench import`, with the same binds, pragmas and commit
// rule, and nothing else: no Qt, no copies of the lines, no status text. The import's time is measured against
// this program's on copies of the same database (README, Development).
//
// It reads UTF-8 files with day/month/year dates, as `velmora-bench importfile` writes them; an existing user is
// updated or skipped and an existing order skipped or updated as --users and --orders say (Ask is not asked).
#include "import/ImportColumns.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The most fields a cut line may hold: SplitCommaLine ends the program at the 52nd, before it
// would write past the array.
constexpr int kFieldSlots = 51;
// A run keeps this many device types looked up.
constexpr size_t kKnownDevices = 4096;
// The commit rule (WriteGroup): a commit when the transaction's age reaches max(100 ms, 9 x the last commit's own
// time), at the latest 2 s; the next transaction begins 2 ms after a commit at the earliest.
constexpr double kLeastAgeMs = 100;
// Nine parts of writing to one of committing, so that commits take about a tenth of the time
// wherever neither limit applies.
constexpr double kCommitShare = 9;
constexpr double kMostAgeMs = 2000;
constexpr auto kTurn = std::chrono::microseconds(2000);

// The command line's choices. An option that is not given keeps its value here, so by default
// existing users are updated and existing orders skipped.
struct Inputs
{
    std::string database;
    std::string file;
    int reseller = 1;
    int status = 1;
    int device = 1;
    bool updateUsers = true;
    bool updateOrders = false;
};

// Ends the process without a rollback. A transaction still open is never committed, and SQLite's
// journal undoes what it had written when the database is next opened.
[[noreturn]] void Fail(sqlite3* db, const char* what)
{
    std::fprintf(stderr, "bare-import: %s: %s (%d)\n", what, sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    std::exit(1);
}

// The caller owns the statement. Those kept in ImportRun live for the whole run and are finalised
// at the end of main.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        Fail(db, sql.c_str());
    return statement;
}

void Run(sqlite3_stmt* statement)
{
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        Fail(sqlite3_db_handle(statement), sqlite3_sql(statement));
    sqlite3_reset(statement);
}

// The first column of the first row, `none` without one.
sqlite3_int64 Key(sqlite3_stmt* statement, sqlite3_int64 none)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(sqlite3_db_handle(statement), sqlite3_sql(statement));
    // The NULL test matters for the min() lookups: an aggregate gives one row even when nothing
    // matches, with NULL in it.
    const sqlite3_int64 key = rc == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL
        ? sqlite3_column_int64(statement, 0)
        : none;
    // Without the reset the statement would still be active after its first row, and SQLite would
    // refuse the next bind on it.
    sqlite3_reset(statement);
    return key;
}

// SQLITE_STATIC makes no copy, so the text must stay unchanged until the statement has run. An
// empty view may have a null pointer, which SQLite would bind as NULL; the literal makes it an
// empty text instead.
void BindText(sqlite3_stmt* statement, int parameter, std::string_view text)
{
    sqlite3_bind_text(statement, parameter, text.data() ? text.data() : "", int(text.size()), SQLITE_STATIC);
}

// The case-blind collation every connection to the file registers in place of SQLite's ASCII one, folding
// characters as Velmora does (ASCII and Latin-1 by a table, the rest by the C library).
unsigned Fold(unsigned c)
{
    if (c == 0xE0FE || c == 0xE0FF)
        c -= 0xE000; // the stored forms of a genuine þ and ÿ
    // A capital's small letter lies 32 further on, as À (0xC0) and à (0xE0). 0xD7 is the
    // multiplication sign, which stands among the capitals but has no small form.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    // The micro sign folds to the Greek small mu, so the two compare as equal.
    if (c == 0xB5)
        return 0x3BC;
    return c < 0x80 ? c : unsigned(std::towlower(wint_t(c)));
}

// The next character of UTF-8 text; a byte that starts no character stands for itself.
unsigned NextChar(const unsigned char* s, int n, int& i)
{
    const unsigned lead = s[i++];
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence that the end of the text cuts short also gives its lead byte alone, so nothing is
    // read past n.
    if (extra == 0 || i + extra > n)
        return lead;
    // The mask drops the length bits of the lead byte. For C3 BF, extra is 1 and the mask 0x1F,
    // which leaves 3; then 3 << 6 | 0x3F gives 0xFF, the letter ÿ.
    unsigned c = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k)
        c = (c << 6) | (s[i++] & 0x3F);
    return c;
}

// The order of this function is the order of every index on a NOCASE column. A change to it, or to
// Fold, would make lookups miss rows in indexes built with the earlier order.
int CompareNoCase(void*, int na, const void* va, int nb, const void* vb)
{
    const auto* a = static_cast<const unsigned char*>(va);
    const auto* b = static_cast<const unsigned char*>(vb);
    if (na == nb && std::memcmp(a, b, size_t(na)) == 0)
        return 0;
    int i = 0, j = 0;
    // Skips the equal ASCII start without folding. It stops at the first byte outside ASCII, so
    // both positions are at the start of a character when NextChar takes over.
    while (i < na && j < nb && a[i] == b[j] && a[i] < 0x80) {
        ++i;
        ++j;
    }
    while (i < na && j < nb) {
        const int diff = int(Fold(NextChar(a, na, i))) - int(Fold(NextChar(b, nb, j)));
        if (diff != 0)
            return diff;
    }
    // With all compared characters equal, the text that has some left sorts after the other, so
    // "ab" comes before "abc".
    return i < na ? 1 : j < nb ? -1 : 0;
}

sqlite3* Open(const std::string& path)
{
    // Must come before the first open, which initialises the library; after that SQLite refuses
    // the setting. It turns off the counting of memory use.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* db = nullptr;
    // Without the create flag a wrong path is an error and not a new empty database. NOMUTEX
    // leaves out the connection's locks, so the connection must stay on one thread at a time.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        Fail(db, path.c_str());
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Registered before any statement is prepared, so that the lookups and the upkeep of the
    // indexes all use this order.
    if (sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, CompareNoCase) != SQLITE_OK
        || sqlite3_exec(db,
                        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA mmap_size=67108864;",
                        nullptr,
                        nullptr,
                        nullptr)
            != SQLITE_OK)
        Fail(db, "open");
    return db;
}

// The text as stored: an apostrophe as ÿ, a bar as þ, a genuine ÿ and þ in private forms (UTF-8 throughout).
void Encode(std::string_view text, std::string& out)
{
    // Clearing keeps the capacity, so a string used again for each line seldom allocates. For the
    // same reason `text` must not be a view into `out`.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const std::string_view rest = text.substr(i);
        if (c == '\'')
            out += "\xC3\xBF";
        else if (c == '|')
            out += "\xC3\xBE";
        else if (rest.starts_with("\xC3\xBF") || rest.starts_with("\xC3\xBE")) {
            // The private forms are U+E0FF for ÿ and U+E0FE for þ, the two that Fold turns back
            // into letters. They keep a genuine letter apart from an encoded apostrophe or bar.
            out += rest[1] == '\xBF' ? "\xEE\x83\xBF" : "\xEE\x83\xBE";
            ++i;
        } else if (rest.starts_with("\xEE\x83\xBF") || rest.starts_with("\xEE\x83\xBE")) {
            // A private form already in the input becomes the replacement character U+FFFD; stored
            // as it is, it would read back as a genuine ÿ or þ.
            out += "\xEF\xBF\xBD";
            i += 2;
        } else
            out += c;
    }
}

// Cuts a line at its commas; a field that starts with a quote runs to the next quote, over commas.
int SplitCommaLine(std::string_view line, std::string& work, std::string_view (&fields)[kFieldSlots])
{
    // The added last comma lets the final field end like the others. The fields are views into
    // `work`, so they hold only until the next line is cut.
    work.assign(1, ',');
    work += line;
    work += ',';
    const std::string_view w = work;
    size_t start = 1;
    int slot = 0;
    for (;;) {
        size_t end = w.find(',', start);
        if (end == w.npos)
            return slot;
        std::string_view field = w.substr(start, end - start);
        if (!field.empty() && field.front() == '"') {
            const size_t closing = w.find('"', start + 1);
            // The closing quote lies beyond the first comma, so the field runs on to it. In
            // a,"b,c",d the second field first ends at the comma after b, then becomes b,c and the
            // next one starts at d. A quoted field without a comma skips this and only loses its
            // quotes.
            if (closing > end) {
                field = w.substr(start, closing - start);
                end = closing + 1;
                // The character after the closing quote counts as the separator, whatever it is.
                // If it takes several bytes, its continuation bytes are passed over too, so the
                // next field does not start inside it.
                while (end + 1 < w.size() && (static_cast<unsigned char>(w[end + 1]) & 0xC0) == 0x80)
                    ++end;
            }
            field.remove_prefix(1);
        }
        if (!field.empty() && field.back() == '"')
            field.remove_suffix(1);
        if (slot == kFieldSlots) {
            std::fprintf(stderr, "bare-import: a line of more than %d fields\n", kFieldSlots);
            std::exit(1);
        }
        fields[slot++] = field;
        start = end + 1;
    }
}

// d/m/yyyy as yyyy-mm-dd; today for a text that is no such date.
void StoredDate(std::string_view text, std::string& out)
{
    int day = 0, month = 0, year = 0;
    char buffer[16];
    const std::string copy(text);
    // Text such as 5/3/2024 gives 2024-03-05, and whatever follows the year, such as a time, is
    // ignored. An empty text yields no numbers and so becomes today.
    if (std::sscanf(copy.c_str(), "%d/%d/%d", &day, &month, &year) != 3 || month < 1 || month > 12 || day < 1
        || day > 31) {
        const std::time_t now = std::time(nullptr);
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d", std::localtime(&now));
    } else {
        // The remainders bound the width of each number, so the result fits the buffer whatever
        // year was read.
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
    }
    out = buffer;
}

// Reads a signed amount with an optional dollar sign. Brackets mean a negative one: (12.50) gives
// -12.5. The sign is set and not multiplied, so (-5) is -5 as well. Text without a number gives 0.
double Amount(std::string_view text)
{
    double sign = 1;
    if (const size_t open = text.find('('); open != text.npos) {
        text = text.substr(open + 1);
        text = text.substr(0, text.find(')'));
        sign = -1;
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    } else if (text.starts_with('-')) {
        text.remove_prefix(1);
        sign = -1;
    }
    if (text.starts_with('$'))
        text.remove_prefix(1);
    return sign * std::strtod(std::string(text).c_str(), nullptr);
}

// One line's values, each as its statements bind it.
struct Record
{
    // Views into the cut line, as the file has them; ImportLine tests these for emptiness and uses
    // them as cache keys.
    std::string_view text[kImportValueCount];
    // Owns the texts that BindText passes on without a copy, so a record must not change between
    // binding and running. One record serves all lines, which lets these strings keep their
    // memory.
    std::string bound[kImportValueCount];
    sqlite3_int64 quantity = 0;
    double price = 0;
};

// The row keys found or made for one line; 0 stands for no row.
struct Keys
{
    sqlite3_int64 user = 0;
    sqlite3_int64 product = 0;
    sqlite3_int64 device = 0;
    sqlite3_int64 order = 0;
};

// The state of one import. The statements are prepared once and used for every line. The order of
// the setup matters: the connection first, then the mapping, then the statements, whose UPDATE
// texts depend on the mapping.
struct ImportRun
{
    Inputs in;
    sqlite3* db = nullptr;
    // Field positions counted from 1; 0 means that the reseller's files do not carry the value.
    int fieldNumbers[kImportValueCount] = {};
    int skipLines = 0;
    sqlite3_stmt *userByEmail, *productByName, *deviceTypeByName, *orderByResellerOrderID;
    sqlite3_stmt *insertUser, *updateUser, *insertOrder, *updateOrder, *begin, *commit;
    // The import history: the run's record, and each written user's and order's rows.
    sqlite3_stmt *userHistory, *orderHistory;
    sqlite3_int64 historyRun = 0;
    bool historyKept = false;
    std::string historyStart;
    std::unordered_map<std::string, sqlite3_int64> products;
    std::unordered_map<std::string, sqlite3_int64> devices;
    bool inTransaction = false;
    Clock::time_point transactionStart;
    // Zero until the first commit, so the first transaction is due at the least age.
    double lastCommitMs = 0;
    Clock::time_point committedAt;
    int records = 0;
    int commits = 0;
    // As the history counts them (Count below).
    int counts[6] = {};
};

// The places of the counts in ImportRun::counts, in the order of the history's columns.
enum Count { kNewUsers, kSkippedUsers, kUpdatedUsers, kNewOrders, kSkippedOrders, kUpdatedOrders };

// Tells whether an update writes a column: it must be marked for updates and, if its value comes
// from the file, the mapping must have a field for it. A value that the file lacks thus never
// blanks a stored one. UpdateSql and Bind both ask here, which keeps parameters and binds in step.
bool Updates(const ImportRun& run, const ImportColumn& column)
{
    return column.updated && (column.value == kImportValueCount || run.fieldNumbers[column.value] >= 1);
}

// Numbers the parameters in column order, the order in which Bind fills them. Columns A and B give
// "(A, B) VALUES (?1, ?2)".
template <size_t N>
std::string InsertSql(const char* table, const ImportColumn (&columns)[N])
{
    std::string names, parameters;
    for (size_t i = 0; i < N; ++i) {
        names += (i ? ", " : "") + std::string(columns[i].name);
        parameters += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + parameters + ")";
}

// Numbers only the columns that Updates lets through, and gives the key the number after them. If
// A and C of three columns are updated, the text is "SET A=?1, C=?2 WHERE key=?3".
template <size_t N>
std::string UpdateSql(const ImportRun& run, const char* table, const ImportColumn (&columns)[N], const char* key)
{
    std::string sets;
    int parameter = 0;
    for (const ImportColumn& column : columns)
        if (Updates(run, column)) {
            sets += parameter ? ", " : "";
            sets += std::string(column.name) + "=?" + std::to_string(++parameter);
        }
    return std::string("UPDATE ") + table + " SET " + sets + " WHERE " + key + "=?" + std::to_string(parameter + 1);
}

// Binds the columns (all, or the updated ones and then `key`).
template <size_t N>
void Bind(const ImportRun& run,
          sqlite3_stmt* statement,
          const ImportColumn (&columns)[N],
          bool update,
          const Record& record,
          const Keys& keys,
          sqlite3_int64 key)
{
    // Counts bound parameters, not columns: a column left out of an update must not use up a
    // number.
    int p = 0;
    for (const ImportColumn& column : columns) {
        if (update && !Updates(run, column))
            continue;
        ++p;
        switch (column.source) {
        case ImportSource::File:
            if (column.value == kQuantity)
                sqlite3_bind_int64(statement, p, record.quantity);
            else if (column.value == kPrice)
                sqlite3_bind_double(statement, p, record.price);
            else
                BindText(statement, p, record.bound[column.value]);
            break;
        case ImportSource::UserKey:
            sqlite3_bind_int64(statement, p, keys.user);
            break;
        case ImportSource::ProductKey:
            sqlite3_bind_int64(statement, p, keys.product);
            break;
        case ImportSource::DeviceKey:
            sqlite3_bind_int64(statement, p, keys.device);
            break;
        case ImportSource::Reseller:
            sqlite3_bind_int64(statement, p, run.in.reseller);
            break;
        case ImportSource::UserStatus:
            sqlite3_bind_int64(statement, p, run.in.status);
            break;
        case ImportSource::NotSent:
            sqlite3_bind_int64(statement, p, 0);
            break;
        }
    }
    // After the loop p is the count of the updated columns, so p + 1 is the number UpdateSql gave
    // the key.
    if (update)
        sqlite3_bind_int64(statement, p + 1, key);
}

sqlite3_int64 Inserted(sqlite3* db, sqlite3_stmt* insert)
{
    Run(insert);
    // The last row id outlives the insert that set it, so it is taken only when this statement
    // added exactly one row.
    return sqlite3_changes(db) == 1 ? sqlite3_last_insert_rowid(db) : 0;
}

// The connection's settings for a run, and the values they had.
const char* const kRunPragmas[][2] = {{"cache_size", "-16384"}, {"temp_store", "2"}, {"mmap_size", "0"}};

// Reads each setting before changing it and returns the old values in the order of kRunPragmas;
// main restores them by index. A negative cache_size counts KiB, so -16384 is 16 MiB, and
// temp_store 2 keeps temporary data in memory.
std::vector<sqlite3_int64> SetRunPragmas(sqlite3* db)
{
    std::vector<sqlite3_int64> saved;
    for (const auto& [name, value] : kRunPragmas) {
        sqlite3_stmt* read = Prepare(db, std::string("PRAGMA ") + name);
        saved.push_back(Key(read, 0));
        sqlite3_finalize(read);
        sqlite3_stmt* set = Prepare(db, std::string("PRAGMA ") + name + "=" + value);
        Run(set);
        sqlite3_finalize(set);
    }
    return saved;
}

// Matches columns by name, so their order in the table is of no account. A value without a column,
// or with NULL in it, has field number 0. A reseller without a row ends the program.
void ReadMapping(ImportRun& run)
{
    sqlite3_stmt* mapping
        = Prepare(run.db, "SELECT * FROM FileFormatMapping WHERE ResellerID=" + std::to_string(run.in.reseller));
    if (sqlite3_step(mapping) != SQLITE_ROW) {
        std::fprintf(stderr, "bare-import: reseller %d has no file format\n", run.in.reseller);
        std::exit(1);
    }
    for (int i = 0; i < sqlite3_column_count(mapping); ++i) {
        const char* name = sqlite3_column_name(mapping, i);
        for (int value = 0; value < kImportValueCount; ++value)
            if (sqlite3_stricmp(name, kMappingColumns[value]) == 0)
                run.fieldNumbers[value] = sqlite3_column_int(mapping, i);
        if (sqlite3_stricmp(name, "skipLines") == 0)
            run.skipLines = std::max(sqlite3_column_int(mapping, i), 0);
    }
    sqlite3_finalize(mapping);
}

void PrepareStatements(ImportRun& run)
{
    sqlite3* db = run.db;
    // min() settles duplicates: of several users with one address, the lowest UserID is taken.
    run.userByEmail = Prepare(db, "SELECT min(UserID) FROM Users WHERE Email=?1");
    run.productByName = Prepare(db, "SELECT ProductID FROM Products WHERE ProductName=?1");
    // The columns stored as typed are looked up on the expression their indexes hold, with ÿ and þ (UTF-8 here)
    // in the stored forms that NOCASE reads back as the letters.
    const auto typed = [](const std::string& x) {
        return "replace(replace(" + x + ", '\xC3\xBF', '\xEE\x83\xBF'), '\xC3\xBE', '\xEE\x83\xBE')";
    };
    // Value and column go through the same replacement, so a genuine ÿ or þ in the file finds its
    // stored row.
    const auto same = [&](const std::string& column, const std::string& value) {
        return typed(column) + " COLLATE NOCASE = " + typed(value);
    };
    run.deviceTypeByName = Prepare(db, "SELECT ID FROM DeviceType WHERE " + same("DeviceType", "?1"));
    run.orderByResellerOrderID
        = Prepare(db, "SELECT min(OrderID) FROM Orders WHERE ProductID=?1 AND " + same("ResellerOrderID", "?2"));
    // Takes the write lock at the start, so any wait for another writer happens here under the
    // busy timeout and not halfway through a line's writes.
    run.begin = Prepare(db, "BEGIN IMMEDIATE");
    run.commit = Prepare(db, "COMMIT");
    run.insertUser = Prepare(db, InsertSql("Users", kUserColumns));
    run.updateUser = Prepare(db, UpdateSql(run, "Users", kUserColumns, "UserID"));
    run.insertOrder = Prepare(db, InsertSql("Orders", kOrderColumns));
    run.updateOrder = Prepare(db, UpdateSql(run, "Orders", kOrderColumns, "OrderID"));
}

// The history's table of a program table's rows.
template <size_t N>
std::string HistorySql(const char* history, const char* table, const char* key, const ImportColumn (&columns)[N])
{
    std::string names;
    for (size_t i = 0; i < N; ++i)
        names += (i ? ", " : "") + std::string(columns[i].name);
    // Copies the row out of the table itself, so the history holds what the database stored and
    // not what was bound.
    return std::string("INSERT INTO ") + history + " (RunID, Image, " + key + ", " + names + ") SELECT ?1, ?2, " + key
        + ", " + names + " FROM " + table + " WHERE " + key + "=?3";
}

// The local time with milliseconds, as the history's start and end times are written.
std::string Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", std::localtime(&seconds));
    // Adding 1000 and dropping the first digit pads to three places: 7 ms becomes 1007 and then
    // "007".
    return buffer + std::string(".") + std::to_string(1000 + ms).substr(1);
}

void Begin(ImportRun& run);

// The run's record in the history, written in the first transaction.
void StartRunHistory(ImportRun& run, const std::string& fileName, sqlite3_int64 fileSize)
{
    run.userHistory = Prepare(run.db, HistorySql("ImportedUsers", "Users", "UserID", kUserColumns));
    run.orderHistory = Prepare(run.db, HistorySql("ImportedOrders", "Orders", "OrderID", kOrderColumns));
    run.historyStart = Now();
    // This transaction stays open, and the first lines are written in it, so the run's record is
    // committed together with them.
    Begin(run);
    sqlite3_stmt* insert = Prepare(run.db,
                                   "INSERT INTO ImportRuns (StartTime, ResellerID, FileName, FileSize, UserAction, "
                                   "OrderAction, UserStatus, DeviceType) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    std::string encoded;
    Encode(fileName, encoded);
    BindText(insert, 1, run.historyStart);
    sqlite3_bind_int64(insert, 2, run.in.reseller);
    BindText(insert, 3, encoded);
    sqlite3_bind_int64(insert, 4, fileSize);
    sqlite3_bind_int64(insert, 5, run.in.updateUsers ? 1 : 0);
    sqlite3_bind_int64(insert, 6, run.in.updateOrders ? 1 : 0);
    sqlite3_bind_int64(insert, 7, run.in.status);
    sqlite3_bind_int64(insert, 8, run.in.device);
    // Every history row of the run carries this key, so the record must exist before the first
    // line is written.
    run.historyRun = Inserted(run.db, insert);
    sqlite3_finalize(insert);
}

// The record is looked for in the first transaction after the one that wrote it.
void KeepRunRecord(ImportRun& run)
{
    // In the first transaction the key is still 0, so nothing is looked for. Once the record has
    // been found, later transactions skip the query.
    if (run.historyRun == 0 || run.historyKept)
        return;
    sqlite3_stmt* start
        = Prepare(run.db, "SELECT StartTime FROM ImportRuns WHERE RunID = " + std::to_string(run.historyRun));
    const bool found = sqlite3_step(start) == SQLITE_ROW && sqlite3_column_type(start, 0) == SQLITE_TEXT;
    // The start time is compared as well as the id, so another run's record under the same id
    // would not pass for this one. The test for text comes first, because a NULL column would give
    // a null pointer.
    run.historyKept = found && reinterpret_cast<const char*>(sqlite3_column_text(start, 0)) == run.historyStart;
    sqlite3_finalize(start);
}

void RecordRow(ImportRun& run, sqlite3_stmt* history, int image, sqlite3_int64 key)
{
    sqlite3_bind_int64(history, 1, run.historyRun);
    sqlite3_bind_int64(history, 2, image);
    sqlite3_bind_int64(history, 3, key);
    Run(history);
}

// A user's or an order's write with its history: the row before an update, and as the write left it.
sqlite3_int64 WriteRecorded(ImportRun& run, sqlite3_stmt* write, bool insert, sqlite3_int64 key, sqlite3_stmt* history)
{
    constexpr int kEarlier = 0, kInserted = 1, kUpdated = 2;
    // An insert leaves one history row, image 1. An update leaves two: image 0, which must be
    // copied before the write destroys the earlier values, and image 2 after it. The caller has
    // already bound `write`.
    if (insert) {
        key = Inserted(run.db, write);
        RecordRow(run, history, kInserted, key);
        return key;
    }
    RecordRow(run, history, kEarlier, key);
    Run(write);
    RecordRow(run, history, kUpdated, key);
    return key;
}

// The run's counts and end in its record, each statement committed alone.
void EndRunHistory(ImportRun& run, int records, const int (&counts)[6])
{
    const std::string id = std::to_string(run.historyRun);
    sqlite3_stmt* exists = Prepare(run.db, "SELECT 1 FROM ImportRuns WHERE RunID = " + id);
    Key(exists, 0);
    sqlite3_finalize(exists);
    sqlite3_stmt* end = Prepare(run.db,
                                "UPDATE ImportRuns SET EndTime = ?1, Outcome = ?2, Records = ?3, NewUsers = ?4, "
                                "SkippedUsers = ?5, UpdatedUsers = ?6, NewOrders = ?7, SkippedOrders = ?8, "
                                "UpdatedOrders = ?9 WHERE RunID = "
                                    + id);
    // Needs a name, because BindText keeps only a pointer and a temporary would be gone before the
    // statement runs.
    const std::string now = Now();
    BindText(end, 1, now);
    BindText(end, 2, "Finished");
    sqlite3_bind_int64(end, 3, records);
    // Fills ?4 to ?9, so the order of Count must match the order of the columns in the statement.
    for (int i = 0; i < 6; ++i)
        sqlite3_bind_int64(end, 4 + i, counts[i]);
    Run(end);
    sqlite3_finalize(end);
    // A run that wrote no user and no order has no history rows, and its record is removed again.
    sqlite3_stmt* empty = Prepare(run.db,
                                  "DELETE FROM ImportRuns WHERE RunID = " + id
                                      + " AND NOT EXISTS (SELECT 1 FROM ImportedUsers WHERE RunID = " + id
                                      + ") AND NOT EXISTS (SELECT 1 FROM ImportedOrders WHERE RunID = " + id + ")");
    Run(empty);
    sqlite3_finalize(empty);
}

// Does nothing without an open transaction, so main can call it after the last line whether or not
// that line already led to a commit. The time measured here sets the age at which the next
// transaction is due.
void Commit(ImportRun& run)
{
    if (!run.inTransaction)
        return;
    const Clock::time_point start = Clock::now();
    Run(run.commit);
    run.inTransaction = false;
    run.committedAt = Clock::now();
    run.lastCommitMs = std::chrono::duration<double, std::milli>(run.committedAt - start).count();
    ++run.commits;
}

// A last commit of 5 ms gives 45, raised to 100 ms; one of 20 ms gives 180 ms; one of 300 ms gives
// 2700, cut to 2000 ms. It is asked after each line, so a transaction can outlast its age by the
// work of one line.
bool CommitDue(const ImportRun& run)
{
    const double age = std::chrono::duration<double, std::milli>(Clock::now() - run.transactionStart).count();
    return age >= std::min(kMostAgeMs, std::max(kLeastAgeMs, kCommitShare * run.lastCommitMs));
}

// Takes the values of a cut line as the import does.
void TakeRecord(const ImportRun& run, std::string_view (&fields)[kFieldSlots], int fieldCount, Record& record)
{
    for (int value = 0; value < kImportValueCount; ++value) {
        const int number = run.fieldNumbers[value];
        // A value without a field number, or with one past the end of a short line, is empty:
        // field 4 of a line with three fields, for example.
        record.text[value] = number >= 1 && number <= fieldCount ? fields[number - 1] : std::string_view();
        std::string& bound = record.bound[value];
        switch (value) {
        case kOrderDate:
            StoredDate(record.text[value], bound);
            break;
        case kQuantity:
            // Rounds to the nearest whole number, halves away from zero, so 2.5 becomes 3; an
            // empty field gives 0.
            record.quantity = std::llround(std::strtod(std::string(record.text[value]).c_str(), nullptr));
            break;
        case kPrice:
            record.price = number >= 1 ? Amount(record.text[value]) : 0;
            break;
        // These two are bound as the file has them, without Encode; the order lookup does its own
        // replacement in SQL.
        case kResellerOrderID:
        case kRegCode:
            bound.assign(record.text[value]);
            break;
        default:
            Encode(record.text[value], bound);
        }
    }
}

// Looks a name up once and then answers from memory. The key is the file's exact text, so two
// spellings that differ in case take two entries with the same id. A 0 for an unknown name is
// remembered too.
sqlite3_int64 CachedLookup(std::unordered_map<std::string, sqlite3_int64>& known,
                           sqlite3_stmt* statement,
                           std::string_view name,
                           std::string_view bound)
{
    const std::string key(name);
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    BindText(statement, 1, bound);
    return known[key] = Key(statement, 0);
}

void Begin(ImportRun& run)
{
    // Gives other connections a moment to take the lock between two transactions. The wait is here
    // and not in Commit, so the last commit of a run adds none.
    if (run.commits > 0)
        std::this_thread::sleep_until(run.committedAt + kTurn);
    Run(run.begin);
    run.inTransaction = true;
    run.transactionStart = Clock::now();
    KeepRunRecord(run);
}

// One line's lookups and writes; false when its product is not in the database.
bool ImportLine(ImportRun& run, const Record& record, std::string& scratch)
{
    // A transaction begins only when there is a line to write, so the lock is not held after the
    // last commit.
    if (!run.inTransaction)
        Begin(run);
    Keys keys;
    // Without an address there is nothing to look up; the key stays 0 and the line adds a new
    // user.
    if (!record.text[kEmail].empty()) {
        BindText(run.userByEmail, 1, record.bound[kEmail]);
        keys.user = Key(run.userByEmail, 0);
    }
    Encode(record.text[kProductName], scratch);
    keys.product = CachedLookup(run.products, run.productByName, record.text[kProductName], scratch);
    if (keys.product == 0) {
        std::fprintf(stderr, "bare-import: product not found on record %d\n", run.records);
        // Comes before any write of this line, so the open transaction holds only whole lines and
        // can still be committed.
        return false;
    }
    if (!record.text[kDeviceType].empty()) {
        // Keeps the memory bounded when a file has very many device types: at 4096 names the map
        // is emptied and filled afresh.
        if (run.devices.size() >= kKnownDevices)
            run.devices.clear();
        keys.device
            = CachedLookup(run.devices, run.deviceTypeByName, record.text[kDeviceType], record.text[kDeviceType]);
    }
    // An empty or unknown device type falls back to the one given with --device.
    if (keys.device == 0)
        keys.device = run.in.device;
    // An order counts as existing only if both the product and the reseller's order number match,
    // so one number may stand for different products.
    sqlite3_bind_int64(run.orderByResellerOrderID, 1, keys.product);
    BindText(run.orderByResellerOrderID, 2, record.bound[kResellerOrderID]);
    keys.order = Key(run.orderByResellerOrderID, 0);

    if (keys.user == 0) {
        Bind(run, run.insertUser, kUserColumns, false, record, keys, 0);
        // The user is written before the order, because the order's row may carry this new key.
        keys.user = WriteRecorded(run, run.insertUser, true, 0, run.userHistory);
        ++run.counts[kNewUsers];
    } else if (run.in.updateUsers) {
        Bind(run, run.updateUser, kUserColumns, true, record, keys, keys.user);
        WriteRecorded(run, run.updateUser, false, keys.user, run.userHistory);
        ++run.counts[kUpdatedUsers];
    } else {
        ++run.counts[kSkippedUsers];
    }
    if (keys.order == 0) {
        Bind(run, run.insertOrder, kOrderColumns, false, record, keys, 0);
        WriteRecorded(run, run.insertOrder, true, 0, run.orderHistory);
        ++run.counts[kNewOrders];
    } else if (run.in.updateOrders) {
        Bind(run, run.updateOrder, kOrderColumns, true, record, keys, keys.order);
        WriteRecorded(run, run.updateOrder, false, keys.order, run.orderHistory);
        ++run.counts[kUpdatedOrders];
    } else {
        ++run.counts[kSkippedOrders];
    }
    return true;
}

// Calls `take(line)` for each line of the file, which ends at CR LF, a lone CR or a lone LF.
template <typename Take>
void ForEachLine(const std::string& path, Take&& take)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<char> buffer(size_t(1) << 20);
    std::string carried;
    // Outlives a buffer, so that a CR at the end of one and an LF at the start of the next still
    // count as one line end.
    bool afterCr = false;
    for (size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        size_t start = 0;
        for (size_t i = 0; i < read; ++i) {
            const char c = buffer[i];
            if (c != '\r' && c != '\n')
                continue;
            // The LF of a CR LF ends no line of its own.
            const bool lfOfCrLf = c == '\n' && afterCr && i == start;
            afterCr = c == '\r';
            if (!lfOfCrLf) {
                // A line wholly inside the buffer is passed without a copy; only one that crosses
                // buffers is put together in `carried`. Either view holds only during the call.
                if (carried.empty()) {
                    take(std::string_view(buffer.data() + start, i - start));
                } else {
                    carried.append(buffer.data() + start, i - start);
                    take(std::string_view(carried));
                    carried.clear();
                }
            }
            start = i + 1;
        }
        carried.append(buffer.data() + start, read - start);
        // Text after the last line end means that a following LF ends a line of its own. If the
        // buffer stopped exactly at a line end, the flag must stay for the next one.
        if (read > start)
            afterCr = false;
    }
    // The last line may lack a line end.
    if (!carried.empty())
        take(std::string_view(carried));
    std::fclose(file);
}

// Joins text only: "." and ".." stay in the path. getcwd allocates the folder's name here, which
// is why it is freed.
std::string AbsolutePath(const std::string& path)
{
    if (path.starts_with('/'))
        return path;
    char* folder = getcwd(nullptr, 0);
    const std::string absolute = std::string(folder ? folder : "") + "/" + path;
    std::free(folder);
    return absolute;
}

// Gives 0 for a file that cannot be examined; ForEachLine reports a file that cannot be opened.
sqlite3_int64 FileSize(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? sqlite3_int64(info.st_size) : 0;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so this is MiB.
    return double(usage.ru_maxrss) / 1024.0;
}

bool ParseArguments(int argc, char** argv, Inputs& in)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--dir")
            in.database = std::string(value) + "/Velmora.mdb";
        else if (name == "--file")
            in.file = value;
        else if (name == "--reseller")
            in.reseller = std::atoi(value);
        else if (name == "--status")
            in.status = std::atoi(value);
        else if (name == "--device")
            in.device = std::atoi(value);
        else if (name == "--users")
            in.updateUsers = std::atoi(value) != 0;
        else if (name == "--orders")
            in.updateOrders = std::atoi(value) != 0;
        else
            return false;
    }
    // The program's name and whole pairs make an odd count, so a last option without its value is
    // refused, as is a call without --dir or --file.
    return argc % 2 == 1 && !in.database.empty() && !in.file.empty();
}

} // namespace

int main(int argc, char** argv)
{
    ImportRun run;
    if (!ParseArguments(argc, argv, run.in)) {
        std::fprintf(stderr,
                     "usage: velmora-bare-import --dir D --file F [--reseller ID] [--status ID] [--device ID] "
                     "[--users 0|1] [--orders 0|1]\n");
        return 2;
    }
    run.db = Open(run.in.database);
    // Starts after the open, so the time covers the mapping, the preparation, the lines and the
    // history, but not the opening of the database.
    const Clock::time_point start = Clock::now();
    ReadMapping(run);
    const std::vector<sqlite3_int64> saved = SetRunPragmas(run.db);
    PrepareStatements(run);
    StartRunHistory(run, AbsolutePath(run.in.file), FileSize(run.in.file));

    std::string work, scratch;
    std::string_view fields[kFieldSlots];
    Record record;
    int number = 0;
    bool finished = true;
    ForEachLine(run.in.file, [&](std::string_view line) {
        // Counts every line, the skipped and the empty ones too, as skipLines refers to lines of
        // the file; run.records counts only those taken.
        ++number;
        if (!finished || number <= run.skipLines || line.empty())
            return;
        ++run.records;
        const int fieldCount = SplitCommaLine(line, work, fields);
        TakeRecord(run, fields, fieldCount, record);
        // Once a product is missing, the rest of the file is read but no further line is taken.
        // What was written before is still committed below.
        finished = ImportLine(run, record, scratch);
        if (finished && run.inTransaction && CommitDue(run))
            Commit(run);
    });
    // Must come before EndRunHistory, whose statements are each committed alone only when no
    // transaction is open.
    Commit(run);
    EndRunHistory(run, run.records, run.counts);
    for (size_t i = 0; i < saved.size(); ++i) {
        const std::string sql = std::string("PRAGMA ") + kRunPragmas[i][0] + "=" + std::to_string(saved[i]);
        sqlite3_exec(run.db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "bare_import_s=%.3f records=%d commits=%d peak_rss_mb=%.1f\n", seconds, run.records, run.commits, PeakRssMb());
    // Every statement finalised, so that the leak checker sees SQLite's memory given back.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(run.db, nullptr))
        sqlite3_finalize(statement);
    // SQLite refuses to close a connection that still has statements, so the loop above must come
    // first.
    sqlite3_close(run.db);
    return finished ? 0 : 1;
}
