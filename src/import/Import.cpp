// The import engine: reads a reseller's order file line by line and hands each line to the reconciliation.
#include "import/Import.h"

#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "common/Prompter.h"
#include "common/SplitCommaLine.h"
#include "common/TextLineReader.h"
#include "data/ConnectionFile.h"
#include "data/Database.h"
#include "data/DateText.h"
#include "data/FieldReaders.h"
#include "data/SharedLocks.h"
#include "data/StoredPassword.h"
#include "data/StoredText.h"
#include "import/ImportHistory.h"
#include "import/ImportPipeline.h"
#include "import/ImportReader.h"
#include "import/ImportRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

const char* const kMappingLabels[kImportValueCount] = {
    "Reseller's order ID:",
    "Device Unique Name:",
    "Device Type:",
    "Order Date:",
    "Quantity",
    "Product Name:",
    "Comments:",
    "Registration Code:",
    "Status:",
    "Price:",
    "Field 1:",
    "Field 2:",
    "Field 3:",
    "Field 4:",
    "User Name:",
    "User's Email:",
    "Address 1:",
    "Address 2:",
    "City:",
    "State:",
    "Country:",
    "Zip:",
    "Phone:",
    "Cellular Phone:",
    "Business Phone:",
    "Fax:",
};

namespace {

// The connection's settings for a run: a larger page cache for the indexes every line touches, and the
// per-line savepoints' journal in memory (on disk it costs a write per changed page and line).
constexpr const char* kRunPragmas[][2] = {{"cache_size", "-16384"}, {"temp_store", "2"}, {"mmap_size", "0"}};
// A preview's one transaction is never committed: its changes stay in memory (no page of the file is written
// before a commit, no journal beside it), so that other programs go on reading the file while it runs, a copy
// of the file taken meanwhile is whole, and a full disk or a kill leaves the file as it was.
constexpr const char* kPreviewPragmas[][2] = {{"cache_spill", "0"}, {"journal_mode", "MEMORY"}};

// The error numbers of the file failures, as the platform's file layer numbers them.
constexpr int kErrorFileNotFound = 53;
constexpr int kErrorDeviceIO = 57;
constexpr int kErrorFileAccess = 75;

ImportFailure TypeMismatch()
{
    return {kErrorTypeMismatch, QStringLiteral("Type mismatch"), true};
}

// The failure of a whole-number conversion by its error number.
ImportFailure ConversionFailure(int errorNumber)
{
    if (errorNumber == kErrorOverflow)
        return {kErrorOverflow, QStringLiteral("Overflow")};
    return TypeMismatch();
}

// Every message of a run comes after a commit: whatever the user sees has been written.
Prompter::Answer Tell(ImportRun& run, const QString& text, Prompter::Buttons buttons = Prompter::Buttons::Ok)
{
    Commit(run);
    ShowCounts(run, true);
    return prompter().Message(text, buttons);
}

void NoteProblem(ImportRun& run, int value, const QString& reason)
{
    run.preview.problems.append(
        {run.lineNumber, value >= 0 ? QString::fromLatin1(kMappingLabels[value]) : QString(), reason});
}

// A message about one line: shown by an import; listed by a preview, with the text it is about.
void LineMessage(ImportRun& run, int value, const QString& message, const QString& text)
{
    if (run.inputs.preview)
        NoteProblem(run, value, message + QStringLiteral(": ") + text);
    else
        Tell(run, message);
}

bool ReadFieldNumbers(ImportRun& run)
{
    RecordSet rs;
    DbError error;
    if (!gDatabase->TryOpenRecordset(run.mappingQuery, &rs, &error))
        throw ImportFailure{error.number, error.text};
    if (rs.Eof())
        return false;
    for (int value = 0; value < kImportValueCount; ++value) {
        // A mapping row created but never saved may hold no number.
        const QString text = GetFieldString(rs.Fields(QLatin1String(kMappingColumns[value])), QString());
        qint32 number = 0;
        int errorNumber = 0;
        if (!ConvertToLong(text, &number, &errorNumber))
            throw ConversionFailure(errorNumber);
        run.fieldNumbers[value] = number;
    }
    // Added by a later version: a value that is no whole number above 0 skips nothing.
    qint32 skipLines = 0;
    if (ConvertToLong(GetFieldString(rs.Fields(QStringLiteral("skipLines")), QString()), &skipLines, nullptr))
        run.skipLines = std::max(skipLines, 0);
    return true;
}

// SQLite's settings for a run; PostgreSQL has none of them.
template <size_t N>
void SetPragmas(ImportRun& run, const char* const (&pragmas)[N][2])
{
    for (const auto& [name, value] : pragmas) {
        RecordSet read;
        DbError error;
        if (!run.db->TryOpenRecordset(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)), &read, &error))
            throw ImportFailure{error.number, error.text};
        run.savedPragmas.append({QLatin1String(name), read.Fields(0).value.toString()});
        read.Close();
        ImportStatement set;
        set.Prepare(*run.db, QStringLiteral("PRAGMA %1=%2").arg(QLatin1String(name), QLatin1String(value)));
        set.Run();
    }
}

void SetRunPragmas(ImportRun& run)
{
    SetPragmas(run, kRunPragmas);
    if (run.inputs.preview)
        SetPragmas(run, kPreviewPragmas);
}

void PrepareStatements(ImportRun& run)
{
    run.db = gDatabase;
    const bool postgres = run.db->Engine() == SqlEngine::Postgres;
    if (!postgres)
        SetRunPragmas(run);
    ImportStatements& s = run.statements;
    Database& db = *run.db;
    // The lookups of DBUtil, each served by an index.
    // The lowest key of equal rows, so that the pipeline's lookups of many lines at once find the same.
    const auto same = [&](const char* column, const char* value) {
        return SameTextSql(QLatin1String(column), QLatin1String(value), db.Engine());
    };
    s.userByEmail.Prepare(db, QStringLiteral("SELECT min(UserID) FROM Users WHERE ") + same("Email", "?1"));
    s.productByName.Prepare(db, QStringLiteral("SELECT ProductID FROM Products WHERE ") + same("ProductName", "?1"));
    s.deviceTypeByName.Prepare(db, QStringLiteral("SELECT ID FROM DeviceType WHERE ") + same("DeviceType", "?1"));
    s.orderByResellerOrderID.Prepare(
        db, QStringLiteral("SELECT min(OrderID) FROM Orders WHERE ProductID=?1 AND ") + same("ResellerOrderID", "?2"));
    s.begin.Prepare(db, QStringLiteral("BEGIN"));
    // The pipeline's groups on PostgreSQL begin as the write group's do, in the batch of their lookups.
    if (postgres) {
        s.groupBegin.Prepare(db, QStringLiteral("BEGIN"));
        s.groupLock.Prepare(db, NewUserAddressLockSql());
    }
    s.commit.Prepare(db, QStringLiteral("COMMIT"));
    s.lineStart.Prepare(db, QStringLiteral("SAVEPOINT line"));
    s.lineEnd.Prepare(db, QStringLiteral("RELEASE line"));
    s.lineUndo.Prepare(db, QStringLiteral("ROLLBACK TO line"));
    PrepareReconciliation(run);
}

QString LogPath(const QString& path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    return first.exists() && first.canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

// The files the program keeps for itself, which no log may be written into.
QStringList ProgramFiles()
{
    const QDir app(gAppPath);
    return {app.filePath(QLatin1String(kDatabaseFileName)),
            app.filePath(QLatin1String(kDatabaseFileName) + QStringLiteral("-journal")),
            app.filePath(QLatin1String(kConnectionFileName)),
            PasswordKeyFilePath(),
            QCoreApplication::applicationFilePath()};
}

// Why the log the run would write cannot be that file; empty when it can. Without a log named, a failure's
// records go to Error.log in the current folder.
QString LogRefusal(const QString& logFile, const QString& orderFile)
{
    if (logFile.isEmpty()) {
        if (SameFile(QDir::current().filePath(QStringLiteral("Error.log")), orderFile))
            return QStringLiteral("The file to import is Error.log, to which a failed import writes its records. "
                                  "Please choose a log file");
        return QString();
    }
    const QString log = LogPath(logFile);
    if (SameFile(log, orderFile))
        return QStringLiteral("The log file is the file to import. Please choose another log file");
    const QStringList own = ProgramFiles();
    if (std::any_of(own.begin(), own.end(), [&](const QString& file) { return SameFile(log, file); }))
        return QStringLiteral("The log file is the database or another file the program keeps. Please choose "
                              "another log file");
    return QString();
}

// Why the file cannot be imported at all; empty when it can. A device or a pipe could be read for ever, and
// UTF-16 text would come out as noise in every line.
QString FileRefusal(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 is not a regular file and cannot be imported").arg(QDir::toNativeSeparators(path));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray start = file.read(2);
        if (start == "\xFF\xFE" || start == "\xFE\xFF")
            return QStringLiteral("%1 is a UTF-16 text file, which the import does not read. Please save it as UTF-8 "
                                  "and import it again")
                .arg(QDir::toNativeSeparators(path));
    }
    return QString();
}

bool OpenLogFile(ImportRun& run, const QString& path)
{
    run.log.setFileName(path);
    // Earlier runs' records stay; each run's start record begins with two line breaks.
    return run.log.open(QIODevice::WriteOnly | QIODevice::Append);
}

// A preview writes no log, but stops where the import could not open it: an existing log is opened and closed
// unwritten, a new one is made and removed.
void CheckLog(ImportRun& run)
{
    const QString path = LogPath(run.inputs.logFile);
    if (run.inputs.logFile.isEmpty())
        return;
    const bool existed = QFileInfo::exists(path);
    const bool opened = OpenLogFile(run, path);
    const QString error = run.log.errorString();
    run.log.close();
    if (opened && !existed)
        QFile::remove(path);
    if (!opened)
        throw ImportFailure{kErrorFileAccess, error};
}

void OpenLog(ImportRun& run)
{
    if (run.inputs.logFile.isEmpty())
        return;
    if (!OpenLogFile(run, LogPath(run.inputs.logFile)))
        throw ImportFailure{kErrorFileAccess, run.log.errorString()};
    const QString now = QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("MMM d yyyy, hh:mm:ss AP"));
    WriteLogRecord(run, QStringLiteral("\r\n\r\nSTART IMPORT on %1:\r\n").arg(now));
}

// A text that is no date is taken as today; the line's message is shown when its turn comes.
void ConvertOrderDate(LineConversion& conversion, const QString& text, FileLine& line)
{
    ImportRecord& record = line.record;
    if (!text.isEmpty()) {
        const KnownDate* known = conversion.dates.Find(text);
        if (!known) {
            QDate parsed;
            KnownDate forms;
            if (ConvertDateText(text, &parsed, nullptr) && parsed.isValid())
                forms = {DatabaseDateForm(parsed), parsed.toString(Qt::ISODate)};
            known = &conversion.dates.Insert(text, forms);
        }
        if (!known->orderDate.isEmpty()) {
            record.orderDate = known->orderDate;
            record.storedDate = known->storedDate;
            return;
        }
        line.wrongDate = true;
    }
    // Today is asked for only when it is needed: the clock reads the time zone file each time.
    const QDate today = QDate::currentDate();
    record.orderDate = DatabaseDateForm(today);
    record.storedDate = today.toString(Qt::ISODate);
}

void TakeValue(LineConversion& conversion, int value, FileLine& line)
{
    const QStringList& fields = line.fields;
    ImportRecord& record = line.record;
    const int index = conversion.fieldNumbers[value] - 1;
    if (value == kPrice) {
        record.price = GetFileAmount(fields, index, 0);
        return;
    }
    record.text[value] = GetFileField(fields, index, QString());
    // Blanks around an address or a product name are no part of it: " ann@x.com" is ann@x.com.
    if (value == kEmail || value == kProductName)
        record.text[value] = record.text[value].trimmed();
    if (value == kOrderDate) {
        ConvertOrderDate(conversion, record.text[value], line);
    } else if (value == kQuantity) {
        int errorNumber = 0;
        if (!ConvertToLong(record.text[value], &record.quantity, &errorNumber))
            throw ConversionFailure(errorNumber);
    }
}

// The 26 values in the order of the mapping, so that the first failing conversion is the one reported; the
// failure names its value.
void TakeRecord(LineConversion& conversion, FileLine& line)
{
    for (int value = 0; value < kImportValueCount; ++value) {
        try {
            TakeValue(conversion, value, line);
        } catch (ImportFailure& failure) {
            failure.value = value;
            failure.text = line.fields.value(conversion.fieldNumbers[value] - 1);
            throw;
        } catch (const SubscriptOutOfRange&) {
            throw ImportFailure{SubscriptOutOfRange::kNumber,
                                QStringLiteral("Subscript out of range"),
                                false,
                                value,
                                QString::number(conversion.fieldNumbers[value])};
        }
    }
}

// What a preview shows of a line: its values as the mapping cuts them, and the values it does not reach.
void PreviewValues(ImportRun& run, const QStringList& fields, qsizetype fieldCount)
{
    QStringList values;
    for (int value = 0; value < kImportValueCount; ++value) {
        const int number = run.fieldNumbers[value];
        values << (number >= 1 && number <= kImportFieldSlots ? fields[number - 1] : QString());
        if (number > fieldCount && number <= kImportFieldSlots)
            NoteProblem(run,
                        value,
                        QStringLiteral("Field %1 is beyond the line's %2 fields; the value is empty")
                            .arg(number)
                            .arg(fieldCount));
    }
    if (run.preview.firstLines.size() < kPreviewLines)
        run.preview.firstLines.append(values);
}

int Lookup(ImportRun& run, ImportStatement& statement, const QString& text)
{
    statement.BindText(1, text);
    return KeyOfBuilt(run, statement);
}

void ProductNotFound(ImportRun& run, const QString& productName)
{
    const QString question = QStringLiteral("Product '%1' not found. Please create this product in the database, "
                                            "then import it again. Do you wish to create this new product now?")
                                 .arg(productName);
    if (run.inputs.preview) {
        NoteProblem(run, kProductName, question);
        return;
    }
    if (Tell(run, question, Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    g().gCurrentProductID = 0;
    run.host.CreateProduct(productName);
}

// One line that is not empty; false when its product is not in the database, which ends the run.
bool ImportLine(ImportRun& run, const FileLine& line)
{
    StartLine(run, line);
    run.lastStatement = nullptr;
    // What the reader found is told in the order the line's steps would have met it.
    if (!line.cut)
        std::rethrow_exception(line.failure);
    if (run.inputs.preview)
        PreviewValues(run, line.fields, line.fieldCount);
    const ImportRecord& record = line.record;
    if (line.wrongDate)
        LineMessage(run, kOrderDate, WrongDateFormatMessage(kErrorTypeMismatch), record.text[kOrderDate]);
    if (line.failure)
        std::rethrow_exception(line.failure);

    ImportStatements& s = run.statements;
    StartGroup(run);
    LineKeys keys;
    LookUpUser(run, record, keys);
    const QString& productName = record.text[kProductName];
    // A file names few products, all of the database's table: each is looked up once per run.
    if (const auto known = run.productByName.constFind(productName); known != run.productByName.constEnd()) {
        keys.productID = *known;
    } else {
        keys.productID = Lookup(run, s.productByName, EncodeForDatabase(productName));
        run.productByName.insert(productName, keys.productID);
        run.preview.products.append({productName, keys.productID != 0});
    }
    if (keys.productID == 0) {
        ProductNotFound(run, productName);
        return false;
    }
    NoteProduct(run, keys.productID, productName);
    keys.deviceType = DeviceTypeKey(run, record.text[kDeviceType]);
    ReconcileLine(run, line, keys);
    return true;
}

const QString& FileChangedText()
{
    static const QString text = QStringLiteral("The file changed while it was read: its last lines may be cut off "
                                               "or missing. Please check the imported orders");
    return text;
}

QString FileChangedNote()
{
    return QStringLiteral("\r\n\r\n") + FileChangedText();
}

QString SummaryText(const ImportRun& run)
{
    const ImportCounts& c = run.counts;
    const QStringList counts = {
        QStringLiteral("Number of new users: \t%1").arg(c.newUsers),
        QStringLiteral("Number of skipped users: \t%1").arg(c.skippedUsers),
        QStringLiteral("Number of updated users: \t%1").arg(c.updatedUsers),
        QStringLiteral("Number of new orders: \t%1").arg(c.newOrders),
        QStringLiteral("Number of skipped orders: \t%1").arg(c.skippedOrders),
        QStringLiteral("Number of updated orders: \t%1").arg(c.updatedOrders),
    };
    return QStringLiteral("You have completed import orders for the following products:\r\n") + run.productSummary
        + QStringLiteral("\r\n") + counts.join(QLatin1String("\r\n"))
        + (run.fileChanged ? FileChangedNote() : QString());
}

void Finish(ImportRun& run)
{
    const QString summary = SummaryText(run);
    Tell(run, summary);
    if (!run.lastNewProduct.isEmpty())
        run.host.SelectListedProduct(run.lastNewProduct);
    WriteLogRecord(run, QStringLiteral("\r\n\r\nIMPORT SUMMARY:\r\n") + summary);
}

// The message a failure ends the import with.
QString FailureMessage(const ImportFailure& failure)
{
    if (failure.typeMismatch)
        return QStringLiteral("Please check your file format, ensure is matches the specified resellers' format and "
                              "try again");
    return QStringLiteral("%1 (%2)").arg(failure.description).arg(failure.number);
}

ImportFailure OutOfRange()
{
    return {SubscriptOutOfRange::kNumber, QStringLiteral("Subscript out of range")};
}

// A preview stops at the line where the import would stop, with the import's message, and counts only the
// lines before it, whose writes the import would keep; the failing line's writes are undone.
ImportOutcome PreviewLine(ImportRun& run, const FileLine& line)
{
    const ImportCounts before = run.counts;
    if (line.windows1252)
        run.windows1252Lines.append(line.number);
    run.utf8Lines = run.utf8Lines || line.utf8;
    try {
        if (line.droppedNul) {
            run.lineNumber = line.number;
            NoteProblem(run, -1, QStringLiteral("The line holds NUL characters; they are dropped"));
        }
        if (ImportLine(run, line))
            return ImportOutcome::Finished;
        run.counts = before;
        return ImportOutcome::ProductNotFound;
    } catch (const ImportFailure& failure) {
        NoteProblem(run, failure.value, FailureMessage(failure));
    } catch (const SubscriptOutOfRange&) {
        NoteProblem(run, -1, FailureMessage(OutOfRange()));
    }
    run.counts = before;
    if (run.inLine) {
        run.inLine = false;
        run.statements.lineUndo.Run();
        run.statements.lineEnd.Run();
    }
    return ImportOutcome::Failed;
}

// The lines read as Windows-1252, when others of the file are UTF-8: a stray byte in a UTF-8 file.
void NoteWindows1252Lines(ImportRun& run)
{
    if (!run.utf8Lines)
        return;
    for (const int number : run.windows1252Lines)
        run.preview.problems.append(
            {number, QString(), QStringLiteral("The line is no valid UTF-8 and is read as Windows-1252")});
}

// What stops a run before its first line: shown by an import, listed by a preview.
ImportOutcome Refuse(ImportRun& run, const QString& message)
{
    if (run.inputs.preview)
        NoteProblem(run, -1, message);
    else
        prompter().Message(message, Prompter::Buttons::Ok, Prompter::Icon::Warning);
    return ImportOutcome::Refused;
}

ImportOutcome Run(ImportRun& run)
{
    const bool preview = run.inputs.preview;
    if (!ReadFieldNumbers(run)) {
        const QString message = QStringLiteral("A file format for this resellers' Orders File is required");
        if (preview)
            NoteProblem(run, -1, message);
        else
            prompter().Message(message);
        return ImportOutcome::NoMapping;
    }
    const QString path = ChooseOpenFile(QStringLiteral("Please choose a file to Import:"), "import");
    if (path.isEmpty())
        return ImportOutcome::NoFile;
    if (const QString refusal = FileRefusal(path); !refusal.isEmpty())
        return Refuse(run, refusal);
    if (const QString refusal = LogRefusal(run.inputs.logFile, path); !refusal.isEmpty())
        return Refuse(run, refusal);
    run.filePath = path;
    TextLineReader file;
    if (!file.Open(path))
        throw ImportFailure{QFileInfo::exists(path) ? kErrorFileAccess : kErrorFileNotFound, file.ErrorString()};
    if (preview)
        CheckLog(run);
    else
        OpenLog(run);
    PrepareStatements(run);
    if (!preview)
        StartRunHistory(run, path);
    if (preview) {
        // One transaction for the whole preview, rolled back at its end.
        run.statements.begin.Run();
        run.group.Opened();
    }

    LineConversion conversion = ConversionOf(run);
    ImportReader reader(file, conversion, run.skipLines);
    if (!preview && run.db->Engine() == SqlEngine::Postgres) {
        if (!PipelineLines(run, reader))
            return ImportOutcome::ProductNotFound;
    }
    while (const FileLine* line = reader.Next()) {
        if (!preview) {
            if (!ImportLineInTurn(run, *line))
                return ImportOutcome::ProductNotFound;
        } else if (const ImportOutcome stop = PreviewLine(run, *line); stop != ImportOutcome::Finished) {
            NoteWindows1252Lines(run);
            return stop;
        }
    }
    if (file.HasError())
        throw ImportFailure{kErrorDeviceIO, file.ErrorString()};
    run.fileChanged = file.ChangedSinceOpened();
    if (!preview) {
        Finish(run);
        return ImportOutcome::Finished;
    }
    NoteWindows1252Lines(run);
    if (run.fileChanged)
        NoteProblem(run, -1, FileChangedText());
    return ImportOutcome::Finished;
}

// The transaction goes back to the last commit (the engine may have rolled it back already), and the lines
// written since are written again.
void UndoLine(ImportRun& run)
{
    RollBackQuietly(run);
    RewriteKeptLines(run, true);
}

// The statement a failure's record names: the last one the failing line built, the mapping query before the
// first line, or a word saying that the line built none, rather than an earlier line's statement.
QString FailedStatement(const ImportRun& run)
{
    if (run.lastStatement)
        return run.lastStatement->Expanded();
    return run.counts.records == 0 ? run.mappingQuery : QStringLiteral("(none)");
}

// After a failure: the failing line's writes are undone, the lines before it committed. On PostgreSQL any
// failing statement, a lookup too, has undone the whole transaction. A line before it that cannot be committed
// (the disk is full, another program holds the file) is the one that failed: *failure and *statement then tell
// of it.
void SettleTransaction(ImportRun& run, ImportFailure* failure, QString* statement)
{
    try {
        if (run.inLine || (run.db && run.db->Transaction() == TransactionState::Failed))
            UndoLine(run);
        Commit(run);
    } catch (const ImportFailure& earlier) {
        *failure = earlier;
        *statement = FailedStatement(run);
        RollBackQuietly(run);
    }
}

void RestorePragmas(const ImportRun& run)
{
    DbError ignored;
    for (const auto& [name, value] : run.savedPragmas)
        run.db->TryExecute(QStringLiteral("PRAGMA %1=%2").arg(name).arg(value), &ignored);
}

void FailRun(ImportRun& run, ImportFailure failure)
{
    if (run.inputs.preview) {
        RollBackQuietly(run);
        NoteProblem(run, failure.value, FailureMessage(failure));
        return;
    }
    // Read before the failing line is undone: the rewrite of the earlier lines binds the statements anew.
    QString statement = FailedStatement(run);
    SettleTransaction(run, &failure, &statement);
    ShowCounts(run, true);
    prompter().Message(FailureMessage(failure));
    if (!run.log.isOpen() && !OpenLogFile(run, QDir::current().filePath(QStringLiteral("Error.log"))))
        run.logFailed = true;
    // Records that cannot be written are dropped, and the user told once: the failure path itself never fails.
    WriteLogRecord(run, QStringLiteral("\r\nERROR: LAST TEXT LINE:\r\n%1\r\n").arg(run.currentLine));
    WriteLogRecord(run, QStringLiteral("\r\nERROR: LAST DB COMMAND:\r\n%1\r\n").arg(statement));
    run.log.close();
}

} // namespace

void ShowCounts(ImportRun& run, bool now)
{
    constexpr qint64 kStatusMs = 200;
    if (!now && run.statusAge.isValid() && run.statusAge.elapsed() < kStatusMs)
        return;
    run.statusAge.start();
    const ImportCounts& c = run.counts;
    ImportCounts& shown = run.shown;
    if (c.records != shown.records)
        run.host.ShowStatus(0, QStringLiteral("Processing Record:") + QString::number(c.records));
    if (c.newUsers != shown.newUsers)
        run.host.ShowStatus(1, QStringLiteral("New Users:") + QString::number(c.newUsers));
    if (c.newOrders != shown.newOrders)
        run.host.ShowStatus(2, QStringLiteral("New Orders:") + QString::number(c.newOrders));
    shown = c;
}

void StartLine(ImportRun& run, const FileLine& line)
{
    ++run.counts.records;
    run.host.LineStarted(run.counts.records);
    ShowCounts(run, false);
    run.lineNumber = line.number;
    run.currentLine = line.text;
}

bool ImportLineInTurn(ImportRun& run, const FileLine& line)
{
    if (!ImportLine(run, line))
        return false;
    // Also after lines that wrote nothing, so that no written line waits longer than its time.
    if (run.group.IsDue())
        Commit(run);
    return true;
}

int KeyOfBuilt(ImportRun& run, ImportStatement& statement)
{
    run.lastStatement = &statement;
    return statement.Key(0);
}

void NoteProduct(ImportRun& run, int productID, const QString& productName)
{
    if (run.productKeys.contains(productID))
        return;
    run.productKeys.insert(productID);
    run.productSummary += QLatin1Char('\t') + productName + QLatin1Char('\r');
    run.lastNewProduct = productName;
}

int DeviceTypeKey(ImportRun& run, const QString& deviceType)
{
    int key = 0;
    if (!deviceType.isEmpty()) {
        const int* known = run.deviceTypeByName.Find(deviceType);
        key = known ? *known
                    : run.deviceTypeByName.Insert(deviceType, Lookup(run, run.statements.deviceTypeByName, deviceType));
    }
    if (key != 0)
        return key;
    if (!deviceType.isEmpty() && run.inputs.preview)
        NoteProblem(
            run, kDeviceType, QStringLiteral("Device type '%1' not found; the default device is used").arg(deviceType));
    return run.inputs.defaultDevice;
}

// Ends whatever transaction is open, dropping its changes; for paths that must not fail themselves.
void RollBackQuietly(ImportRun& run)
{
    run.inLine = false;
    run.group.RollBack();
}

LineConversion ConversionOf(const ImportRun& run)
{
    LineConversion conversion;
    std::copy(std::begin(run.fieldNumbers), std::end(run.fieldNumbers), conversion.fieldNumbers);
    return conversion;
}

void ConvertLine(LineConversion& conversion, FileLine& line)
{
    line.fields = QStringList(kImportFieldSlots);
    try {
        line.fieldCount = SplitCommaLine(line.text, line.fields);
        line.cut = true;
        TakeRecord(conversion, line);
    } catch (...) {
        line.failure = std::current_exception();
        return;
    }
    ImportRecord& record = line.record;
    record.bound.reserve(line.text.size() + 32);
    for (int value = 0; value < kImportValueCount; ++value) {
        record.bound += BoundText(record, ImportValue(value));
        record.boundEnd[value] = record.bound.size();
    }
}

void Commit(ImportRun& run)
{
    if (!run.group.IsOpen() || run.inputs.preview)
        return;
    DbError error;
    if (run.group.CommitWrites(&error)) {
        run.uncommitted.clear();
        return;
    }
    // Rolled back: the lines are written again one by one, up to the first that cannot be committed.
    RewriteKeptLines(run, false);
}

void CommitAlone(ImportRun& run)
{
    DbError error;
    if (!run.group.CommitWrites(&error))
        throw ImportFailure{error.number, error.text};
}

void RewriteKeptLines(ImportRun& run, bool together)
{
    if (run.uncommitted.empty())
        return;
    if (together) {
        std::vector<LineKeys> keys;
        keys.reserve(run.uncommitted.size());
        for (const WrittenLine& line : run.uncommitted)
            keys.push_back(line.keys);
        try {
            StartGroup(run);
            RewriteUncommittedLines(run, false);
            DbError error;
            if (run.group.CommitWrites(&error)) {
                run.uncommitted.clear();
                return;
            }
        } catch (const ImportFailure&) {
            RollBackQuietly(run);
        }
        for (size_t i = 0; i < keys.size(); ++i)
            run.uncommitted[i].keys = keys[i];
    }
    const QString failingLine = run.currentLine;
    try {
        RewriteUncommittedLines(run, true);
    } catch (const ImportFailure&) {
        run.uncommitted.clear();
        throw;
    }
    run.uncommitted.clear();
    run.currentLine = failingLine;
}

QString AskWithButtons(ImportRun& run, const QString& message)
{
    Commit(run);
    ShowCounts(run, true);
    return prompter().AskWithButtons(
        message,
        {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Skip all"), QStringLiteral("Update all")},
        QLatin1String(kImportTitle));
}

void WriteLogRecord(ImportRun& run, const QString& record)
{
    if (!run.log.isOpen())
        return;
    // Each record reaches the file as it is written, so that a log read during or after a crash is whole.
    const QByteArray bytes = record.toLocal8Bit();
    if (run.log.write(bytes) != bytes.size() || !run.log.flush())
        run.logFailed = true;
}

QString KeptLineText(ImportRun& run, const WrittenLine& line)
{
    if (!run.rereader) {
        run.rereader = std::make_unique<TextLineReader>();
        if (!run.rereader->Open(run.filePath))
            throw ImportFailure{kErrorFileAccess, run.rereader->ErrorString()};
    }
    QString text;
    const bool read = run.rereader->ReadAt(line.offset, line.size, &text);
    if (read)
        text.remove(QChar(0));
    if (!read || qHash(text) != line.hash) {
        run.lineNumber = line.number;
        throw ImportFailure{kErrorDeviceIO, run.rereader->HasError() ? run.rereader->ErrorString() : FileChangedText()};
    }
    return text;
}

void StartGroup(ImportRun& run)
{
    const bool opening = !run.group.IsOpen();
    DbError error;
    if (!run.group.Open(&error))
        throw ImportFailure{error.number, error.text};
    if (opening)
        KeepRunRecord(run);
}

void BeginLine(ImportRun& run)
{
    StartGroup(run);
    if (run.inputs.preview)
        run.statements.lineStart.Run();
    run.inLine = true;
}

void EndLine(ImportRun& run, WrittenLine&& line)
{
    if (run.inputs.preview)
        run.statements.lineEnd.Run();
    else
        run.uncommitted.push_back(line);
    run.inLine = false;
}

QString GetFileField(const QStringList& fields, int index, const QString& defaultValue)
{
    if (index < 0)
        return defaultValue;
    if (index >= kImportFieldSlots || index >= fields.size())
        throw SubscriptOutOfRange();
    return fields[index];
}

double GetFileAmount(const QStringList& fields, int index, double defaultValue)
{
    if (index < 0)
        return defaultValue;
    const QString field = GetFileField(fields, index, QString());
    QStringView text = field;
    double sign = 1;
    // Whether a sign was taken: the number after it may hold none, or ($-5) and --5 would come out as +5.
    bool hasSign = false;
    if (const qsizetype open = text.indexOf(QLatin1Char('(')); open >= 0) {
        text = text.sliced(open + 1);
        if (const qsizetype close = text.indexOf(QLatin1Char(')')); close >= 0)
            text = text.first(close);
        sign = -1;
        hasSign = true;
    }
    if (text.startsWith(QLatin1Char('+'))) {
        text = text.sliced(1);
        hasSign = true;
    } else if (text.startsWith(QLatin1Char('-'))) {
        text = text.sliced(1);
        sign = -1;
        hasSign = true;
    }
    if (text.startsWith(QLatin1Char('$')))
        text = text.sliced(1);
    const QStringView number = text.trimmed();
    const bool secondSign = hasSign && (number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-')));
    double amount = 0;
    if (secondSign || !ReadNumberText(text, &amount))
        throw TypeMismatch();
    return sign * amount;
}

ImportResult ImportResellerFile(const ImportInputs& inputs, ImportHost& host)
{
    ImportRun run(inputs, host);
    run.mappingQuery = QStringLiteral("SELECT * FROM FileFormatMapping WHERE ResellerID=%1").arg(inputs.resellerID);
    ImportResult result;
    try {
        result.outcome = Run(run);
    } catch (const ImportFailure& failure) {
        FailRun(run, failure);
        result.outcome = ImportOutcome::Failed;
    } catch (const SubscriptOutOfRange&) {
        FailRun(run, OutOfRange());
        result.outcome = ImportOutcome::Failed;
    }
    EndRunHistory(run, result.outcome);
    if (run.logFailed)
        prompter().Message(QStringLiteral("Some records could not be written to the log file %1: %2")
                               .arg(QDir::toNativeSeparators(run.log.fileName()), run.log.errorString()),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
    // A preview leaves nothing behind, however it ended.
    if (inputs.preview)
        RollBackQuietly(run);
    ShowCounts(run, true);
    RestorePragmas(run);
    result.counts = run.counts;
    result.preview = run.preview;
    result.groupedLines = run.groupedLines;
    return result;
}

bool ImportChoicesExist(int resellerID, int userStatusID, int deviceTypeID)
{
    const auto exists = [](const char* table, const char* key, int id) {
        RecordSet rs = gDatabase->OpenRecordset(
            QStringLiteral("SELECT %1 FROM %2 WHERE %1=%3").arg(QLatin1String(key), QLatin1String(table)).arg(id));
        return !rs.Eof();
    };
    return exists("Resellers", "resellerID", resellerID) && exists("UserStatuses", "StatusID", userStatusID)
        && exists("DeviceType", "ID", deviceTypeID);
}
