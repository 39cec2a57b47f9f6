#pragma once

// The state of one import run, shared by the engine (Import.cpp) and the reconciliation (Reconciliation.cpp).

#include "common/BoundedHash.h"
#include "common/TextLineReader.h"
#include "data/Database.h"
#include "data/SharedLocks.h"
#include "data/WriteGroup.h"
#include "import/Import.h"
#include "import/ImportColumns.h"
#include "import/ImportStatement.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <exception>
#include <memory>
#include <vector>

class Database;
class ImportReader;

// The label of each value in the mapping window.
extern const char* const kMappingLabels[kImportValueCount];

// One line's values. The texts are as read; the order date, quantity and price also converted.
struct ImportRecord
{
    QString text[kImportValueCount];
    // Each text as the statements bind it (BoundText), one after the other in one buffer; the order date in its
    // stored form. Where each ends.
    QByteArray bound;
    qsizetype boundEnd[kImportValueCount] = {};
    QByteArrayView Bound(int value) const
    {
        const qsizetype from = value == 0 ? 0 : boundEnd[value - 1];
        return QByteArrayView(bound.constData() + from, boundEnd[value] - from);
    }
    QString orderDate; // dd-mm-yyyy, as the questions show it
    QString storedDate; // yyyy-mm-dd, as the database holds it
    qint32 quantity = 0;
    double price = 0;
};

// A date text of the file in both forms of ImportRecord; empty forms for a text that is no date.
struct KnownDate
{
    QString orderDate;
    QString storedDate;
};

// How many of a file's dates and device types a run keeps worked out.
inline constexpr qsizetype kKnownTexts = 4096;

// What cutting and converting lines needs; it belongs to the reader's thread.
struct LineConversion
{
    int fieldNumbers[kImportValueCount] = {};
    // The dates of the file read last (a file repeats few of them, but may give each order its time of day).
    BoundedHash<QString, KnownDate> dates{kKnownTexts};
};

// A line of the file that is not empty and not skipped, cut and converted ahead of the database work.
struct FileLine
{
    // Counting every line of the file from 1.
    int number = 0;
    QString text;
    // Where the line's bytes are in the file, and a hash of its text, to read it again for a rewrite.
    qint64 offset = 0;
    qsizetype size = 0;
    size_t hash = 0;
    QStringList fields;
    qsizetype fieldCount = 0;
    ImportRecord record;
    // The fields are cut; otherwise `failure` tells why not.
    bool cut = false;
    // The order date is no date: today was taken, and the message is still to be shown.
    bool wrongDate = false;
    // Why the line could not be cut or converted; the line is taken up to the failing value.
    std::exception_ptr failure;
    // The line is not valid UTF-8 and was read as Windows-1252; it is valid UTF-8 and not ASCII.
    bool windows1252 = false;
    bool utf8 = false;
    // The line held NUL characters, which were dropped.
    bool droppedNul = false;
};

// Cuts a line into its fields and converts its values (Import.cpp).
void ConvertLine(LineConversion& conversion, FileLine& line);
struct ImportRun;
// What converting a run's lines starts from.
LineConversion ConversionOf(const ImportRun& run);
// The UTF-8 text a statement binds for a value (Reconciliation.cpp).
QByteArray BoundText(const ImportRecord& record, ImportValue value);

// The keys one line works with.
struct LineKeys
{
    int userID = 0;
    int productID = 0;
    int deviceType = 0;
    int orderID = 0;
};

// What the reconciliation decided for a line's user or order; Asked only in a preview.
enum class Decision { Insert, Update, Skip, Asked };

// A line whose writes are not committed yet, kept to be written again when a later line's writes fail. Only where
// it is in the file is kept, and it is read and cut again for a rewrite: a group of up to two seconds' lines would
// otherwise hold tens of thousands of lines' texts.
struct WrittenLine
{
    int number = 0;
    qint64 offset = 0;
    qsizetype size = 0;
    size_t hash = 0;
    LineKeys keys;
    Decision user;
    Decision order;
};

// The statements of a run, prepared once when the order file is open.
struct ImportStatements
{
    ImportStatement userByEmail;
    ImportStatement productByName;
    ImportStatement deviceTypeByName;
    ImportStatement orderByResellerOrderID;
    ImportStatement insertUser;
    ImportStatement updateUser;
    ImportStatement insertOrder;
    ImportStatement updateOrder;
    ImportStatement begin;
    // A group of the pipeline on PostgreSQL starts its transaction with groupBegin and groupLock.
    ImportStatement groupBegin;
    ImportStatement groupLock;
    ImportStatement commit;
    ImportStatement lineStart;
    ImportStatement lineEnd;
    ImportStatement lineUndo;
    // The history's records of a written user and order.
    ImportStatement userHistory;
    ImportStatement orderHistory;
};

// Two users importing at once take turns group by group, so that neither inserts a user or an order the other has
// just inserted: SQLite's write lock is taken at a group's start; on PostgreSQL the lock of new users' addresses,
// which the user editor takes too, lasts to the end of the group's transaction.
inline bool OnPostgres()
{
    return gDatabase->Engine() == SqlEngine::Postgres;
}

struct ImportRun
{
    ImportRun(const ImportInputs& in, ImportHost& h)
        : inputs(in)
        , host(h)
        , userAction(in.userAction)
        , orderAction(in.orderAction)
        , group(OnPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                OnPostgres() ? NewUserAddressLockSql() : QString())
    {
    }

    const ImportInputs& inputs;
    ImportHost& host;
    int fieldNumbers[kImportValueCount] = {};
    // Lines at the top of the file that are not records (a column header).
    int skipLines = 0;
    // The number of the line being read, counting every line of the file from 1.
    int lineNumber = 0;
    ImportPreview preview;

    ImportCounts counts;
    // The counts the status bar shows, and since when; ShowCounts tells (Import.cpp).
    ImportCounts shown;
    QElapsedTimer statusAge;
    int groupedLines = 0;
    ExistingAction userAction;
    ExistingAction orderAction;
    QSet<int> productKeys;
    QString productSummary;
    QString lastNewProduct;

    QFile log;
    // A record could not be written to the log; the user is told once, when the run ends.
    bool logFailed = false;
    // The file's size or modification time changed between its opening and its end.
    bool fileChanged = false;
    // The lines a preview read as Windows-1252, listed when the file holds UTF-8 lines too.
    QList<int> windows1252Lines;
    bool utf8Lines = false;
    QString currentLine;
    // The run's first statement, which a failure before the first line names.
    QString mappingQuery;
    // The last statement the current line built, which its failure names; null when it built none.
    const ImportStatement* lastStatement = nullptr;

    Database* db = nullptr;
    // The run's record in the import history; 0 for none (a preview, or before the file is open).
    int historyRun = 0;
    // The record is committed; the file and start it names.
    bool historyKept = false;
    QString historyFile;
    qint64 historyFileSize = 0;
    QString historyStart;
    ImportStatements statements;
    // Lines are committed in groups, in one transaction. A line's writes fail only on a database failure
    // (everything else is checked before its first write); the transaction then goes back to the last commit
    // and the lines written since are written again. A preview, which stops at a failing line as the import
    // does, undoes just that line through a savepoint; its one transaction is the group's, never committed.
    WriteGroup group;
    bool inLine = false;
    std::vector<WrittenLine> uncommitted;
    // The order file, and a reader of its own that reads the uncommitted lines again.
    QString filePath;
    std::unique_ptr<TextLineReader> rereader;
    // The connection's settings the run changed, to put back when it ends.
    QList<QPair<QString, QString>> savedPragmas;

    QHash<QString, int> productByName;
    // The keys of the device types the file named last; a line may name a device of its own, which is no type.
    BoundedHash<QString, int> deviceTypeByName{kKnownTexts};
};

// Engine services the reconciliation and the pipeline use (Import.cpp).
// Shows the counts that changed since they were last shown: at once with `now`, else when the status is a few
// tenths of a second old, so that no line builds a status text of its own.
void ShowCounts(ImportRun& run, bool now);
// Counts the line, whose number the status shows in its turn (ShowCounts); the line is the run's current one.
void StartLine(ImportRun& run, const FileLine& line);
// Runs a lookup or an insert the current line built and gives its key (0 for none); a failure's record names it.
int KeyOfBuilt(ImportRun& run, ImportStatement& statement);
// One line of the file through the line-by-line path, committed in time; false when its product is not found,
// which ends the run.
bool ImportLineInTurn(ImportRun& run, const FileLine& line);
// Adds a product to the run's summary, the first time.
void NoteProduct(ImportRun& run, int productID, const QString& productName);
// The key of a device type by its name, looked up once per run; the run's default device for none.
int DeviceTypeKey(ImportRun& run, const QString& deviceType);
// Ends whatever transaction is open, dropping its changes; for paths that must not fail themselves.
void RollBackQuietly(ImportRun& run);
// Starts the transaction of a group of lines, unless one is open; a line's lookups and writes run in it.
void StartGroup(ImportRun& run);
// Commits the open group. A commit that fails is rolled back and the lines written again one by one (see
// RewriteKeptLines).
void Commit(ImportRun& run);
// Commits the open group; one that cannot be committed throws its ImportFailure.
void CommitAlone(ImportRun& run);
// The lines written since the last commit, written again after their transaction was rolled back: in one group
// first, when `together`; where that cannot be committed, line by line, each committed alone, up to the first line
// that fails, which throws as the run's failing line.
void RewriteKeptLines(ImportRun& run, bool together);
// The text of an uncommitted line, read again from the file; one the file no longer holds as it was read throws.
QString KeptLineText(ImportRun& run, const WrittenLine& line);
QString AskWithButtons(ImportRun& run, const QString& message);
void WriteLogRecord(ImportRun& run, const QString& record);
void BeginLine(ImportRun& run);
void EndLine(ImportRun& run, WrittenLine&& line);

// Prepares the four statements of the reconciliation for the run's mapping (Reconciliation.cpp).
void PrepareReconciliation(ImportRun& run);
// The user step and the order step of one line; the line's writes are all or nothing.
// The key of the line's user by its address (the lowest of equal addresses); none for a line without one.
void LookUpUser(ImportRun& run, const ImportRecord& record, LineKeys& keys);
void ReconcileLine(ImportRun& run, const FileLine& line, LineKeys& keys);
// Writes the uncommitted lines again, after the transaction was rolled back (Reconciliation.cpp): in the open
// group, or with `eachAlone` each line in a group of its own, committed at once; the first line that cannot be
// committed then throws its ImportFailure, as the run's current line with its last statement.
void RewriteUncommittedLines(ImportRun& run, bool eachAlone);
// Binds the insert or update of a line's user or order and gives it back; null for a skipped one.
ImportStatement* BoundUserWrite(ImportRun& run, Decision user, const ImportRecord& record, const LineKeys& keys);
ImportStatement* BoundOrderWrite(ImportRun& run, Decision order, const ImportRecord& record, const LineKeys& keys);
// Appends a value to the elements of a PostgreSQL array's text, after a comma when it has elements.
void AppendArrayInteger(QByteArray& array, qint64 value);
void AppendArrayText(QByteArray& array, QByteArrayView text);
// The rows of a group's writes on PostgreSQL, a column at a time: for each parameter of the statement, the
// elements of its array so far.
struct GroupRows
{
    std::vector<QByteArray> arrays;
    // Where each write's arrays start.
    int first[4] = {};
};
// The writes of a group of lines as one statement, whose parameters are arrays, one for each column of its rows:
// the new users and the new orders, each in line order; the updated users and orders, each row at most once. The
// new users draw their keys in their order; a new order of one of them gives minus its place among them (from 1)
// as its user's key. Its rows are the new users' keys, in order. `rows` is made ready for it.
void PrepareGroupWrites(ImportRun& run, ImportStatement& statement, GroupRows& rows);
// Adds a line's user or order, as its insert or its update writes it.
void AddUserRow(const ImportRun& run, Decision user, const ImportRecord& record, const LineKeys& keys, GroupRows& rows);
void AddOrderRow(
    const ImportRun& run, Decision order, const ImportRecord& record, const LineKeys& keys, GroupRows& rows);
// Binds the rows' arrays to the statement, and empties them for the next group.
void BindGroupRows(ImportStatement& statement, GroupRows& rows);
// Counts a written line's user and order and logs their updates.
void CountLine(ImportRun& run, Decision user, Decision order);
