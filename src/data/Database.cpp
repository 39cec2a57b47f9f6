/*
 * Gives the program one interface over SQLite and PostgreSQL: a Database forwards its work to a
 * DbConnection, and a RecordSet walks the DbCursor that a query returns. OpenProgramDatabase picks
 * the engine by whether a connection file exists, keeps the owner in ProgramDatabase() and
 * publishes it as gDatabase. The Try methods report a failure through a DbError, while
 * OpenRecordset, Execute and MoveNext pass it to FailDatabase, which does not return. gAppPath has
 * to be set before OpenSecondConnection is called.
 */
#include "data/Database.h"

#include "data/ConnectionFile.h"
#include "data/PgDriver.h"
#include "data/Schema.h"
#include "data/SqliteDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

QString gAppPath;
Database* gDatabase = nullptr;

namespace {

DatabaseFailureHandler& FailureHandler()
{
    // Being a local static, the default handler exists from the first call on, whatever the order
    // in which other globals are initialised.
    static DatabaseFailureHandler handler = [](const DbError& error) {
        std::fprintf(stderr, "Velmora: database error %d: %s\n", error.number, qPrintable(error.text));
        std::exit(EXIT_FAILURE);
    };
    return handler;
}

std::unique_ptr<Database>& ProgramDatabase()
{
    // This pointer owns the connection; gDatabase merely points at the same object and must be set
    // again whenever this changes.
    static std::unique_ptr<Database> database;
    return database;
}

} // namespace

QString DatabaseErrorText(const DbError& error)
{
    // The number is filled in first because it cannot contain a % sign; a "%1" in the text is then
    // left as it stands.
    return QStringLiteral("Error %1: %2").arg(error.number).arg(error.text);
}

void SetDatabaseFailureHandler(DatabaseFailureHandler handler)
{
    FailureHandler() = std::move(handler);
}

void FailDatabase(const DbError& error)
{
    FailureHandler()(error);
    // Callers go on as if this call never returns: OpenProgramDatabase dereferences gDatabase
    // after it. A handler that does return therefore ends in abort.
    std::abort();
}

// Read by hand, as a listing reads one per row.
QDate StoredIsoDate(const char* text, int size)
{
    // Characters after the tenth are not looked at, so "2024-03-09 14:30" gives 9 March 2024.
    if (size < 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            // Shifts the digits read so far one place to the left: "2024" grows as 2, 20, 202,
            // 2024.
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    // An impossible day such as 2023-02-30 gives an invalid QDate, as malformed text does.
    return QDate(parts[0], parts[1], parts[2]);
}

// True for "  ;SELECT 1"; false for text that is empty or all blanks, where the search reaches the
// end.
bool BeginsWithEmptyStatement(const QByteArray& text)
{
    const auto head = std::find_if_not(text.cbegin(), text.cend(), IsSqlBlank);
    return head != text.cend() && *head == ';';
}

// Steps at once, so a new RecordSet stands on its first row or is already at the end. The cursor
// must not be null.
RecordSet::RecordSet(std::unique_ptr<DbCursor> cursor, DbError* error)
    : m_cursor(std::move(cursor))
{
    m_fieldCount = m_cursor->ColumnCount();
    // Names are folded so that lookups ignore letter case. When two columns share a name, the
    // later one replaces the earlier and is reachable by index only.
    for (int i = 0; i < m_fieldCount; ++i)
        m_columns.insert(m_cursor->ColumnName(i).toCaseFolded(), i);
    m_eof = false;
    Step(error);
}

RecordSet::RecordSet() = default;

// The source is left at its end without a cursor, so reading from it gives empty fields.
RecordSet::RecordSet(RecordSet&& other) noexcept
    : m_cursor(std::move(other.m_cursor))
    , m_eof(std::exchange(other.m_eof, true))
    , m_fieldCount(other.m_fieldCount)
    , m_columns(std::move(other.m_columns))
{
}

RecordSet& RecordSet::operator=(RecordSet&& other) noexcept
{
    // Without this test, assigning a RecordSet to itself would close its own cursor.
    if (this != &other) {
        Close();
        m_cursor = std::move(other.m_cursor);
        m_eof = std::exchange(other.m_eof, true);
        m_fieldCount = other.m_fieldCount;
        m_columns = std::move(other.m_columns);
    }
    return *this;
}

RecordSet::~RecordSet()
{
    Close();
}

// A false result from the cursor means either the end of the rows or a failure; the error number
// tells them apart. Without an error pointer, a failure goes to FailDatabase.
void RecordSet::Step(DbError* error)
{
    DbError failure;
    if (m_cursor->Step(&failure))
        return;
    m_eof = true;
    if (failure.number != 0) {
        if (error)
            *error = failure;
        else
            FailDatabase(failure);
    }
}

void RecordSet::MoveNext()
{
    if (!m_eof && m_cursor)
        Step(nullptr);
}

// May be called repeatedly. FieldCount and FieldIndex still answer afterwards, while values and
// FieldName come back empty.
void RecordSet::Close()
{
    m_cursor.reset();
    m_eof = true;
}

int RecordSet::FieldIndex(const QString& name) const
{
    return m_columns.value(name.toCaseFolded(), -1);
}

int RecordSet::FieldCount() const
{
    return m_fieldCount;
}

QString RecordSet::FieldName(int index) const
{
    return m_cursor && index >= 0 && index < m_fieldCount ? m_cursor->ColumnName(index) : QString();
}

Field RecordSet::Fields(const QString& name) const
{
    return Fields(FieldIndex(name));
}

// A name that is not among the columns arrives here as -1, so it reads as an empty Field and
// raises no error.
Field RecordSet::Fields(int index) const
{
    if (m_eof || !m_cursor || index < 0 || index >= m_fieldCount)
        return {};
    return m_cursor->Value(index);
}

bool RecordSet::FieldUtf8(int index, QByteArrayView* text) const
{
    return !m_eof && m_cursor && index >= 0 && index < m_fieldCount && m_cursor->Utf8Text(index, text);
}

Database::Database(std::unique_ptr<DbConnection> connection)
    : m_connection(std::move(connection))
{
}

Database::~Database() = default;

// The shared end of Open, OpenReadOnly and Connect: wraps a connection, or copies the failure out
// if the caller passed an error pointer.
std::unique_ptr<Database>
Database::Adopt(std::unique_ptr<DbConnection> connection, const DbError& failure, DbError* error)
{
    if (!connection) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return std::unique_ptr<Database>(new Database(std::move(connection)));
}

std::unique_ptr<Database> Database::Open(const QString& path, DbError* error)
{
    DbError failure;
    std::unique_ptr<DbConnection> connection = OpenSqliteConnection(path, &failure);
    return Adopt(std::move(connection), failure, error);
}

std::unique_ptr<Database> Database::OpenReadOnly(const QString& path, DbError* error)
{
    DbError failure;
    std::unique_ptr<DbConnection> connection = OpenSqliteConnection(path, &failure, SqliteAccess::ReadOnly);
    return Adopt(std::move(connection), failure, error);
}

std::unique_ptr<Database> Database::Connect(const QString& conninfo, DbError* error)
{
    DbError failure;
    std::unique_ptr<DbConnection> connection = ConnectPostgres(conninfo, &failure);
    return Adopt(std::move(connection), failure, error);
}

SqlEngine Database::Engine() const
{
    return m_connection->Engine();
}

sqlite3* Database::Handle() const
{
    return m_connection->SqliteHandle();
}

std::unique_ptr<PreparedStatement> Database::Prepare(const QString& sql, DbError* error)
{
    return m_connection->Prepare(sql, error);
}

std::unique_ptr<StatementBatch> Database::NewBatch()
{
    return m_connection->NewBatch();
}

TransactionState Database::Transaction() const
{
    return m_connection->Transaction();
}

qint64 Database::LastInsertRowId() const
{
    return m_connection->LastInsertRowId();
}

int Database::ChangedRows() const
{
    return m_connection->ChangedRows();
}

// Reading the first row here lets the caller receive a failure that appears only on that step; one
// on a later row goes to FailDatabase through MoveNext. *result is replaced only on success, and
// error must not be null.
bool Database::RecordSetOf(std::unique_ptr<DbCursor> cursor, RecordSet* result, DbError* error)
{
    if (!cursor)
        return false;
    DbError stepError;
    RecordSet records(std::move(cursor), &stepError);
    if (stepError.number != 0) {
        *error = stepError;
        return false;
    }
    *result = std::move(records);
    return true;
}

bool Database::TryOpenRecordset(const QString& sql, RecordSet* result, DbError* error)
{
    return RecordSetOf(m_connection->Query(sql, error), result, error);
}

PendingRecordset Database::StartRecordset(const QString& sql)
{
    // The statement is kept beside the pending query because Open may have to run it again. The
    // Database must outlive the PendingRecordset, which refers to it.
    return PendingRecordset(*this, sql, m_connection->StartQuery(sql));
}

PendingRecordset::PendingRecordset(Database& database, QString sql, std::unique_ptr<DbPendingQuery> pending)
    : m_database(database)
    , m_sql(std::move(sql))
    , m_pending(std::move(pending))
{
}

PendingRecordset::PendingRecordset(PendingRecordset&& other) noexcept = default;

PendingRecordset::~PendingRecordset() = default;

RecordSet PendingRecordset::Open()
{
    RecordSet result;
    DbError error;
    // Taking the pending query out means it is received once; a second Open runs the statement
    // afresh.
    if (m_pending && Database::RecordSetOf(std::exchange(m_pending, nullptr)->Receive(&error), &result, &error))
        return result;
    if (error.number != 0)
        FailDatabase(error);
    // Reached when there was no pending query, or when receiving it gave neither rows nor an
    // error: the statement then runs in the ordinary way.
    return m_database.OpenRecordset(m_sql);
}

bool Database::TryExecute(const QString& sql, DbError* error)
{
    return m_connection->Execute(sql, error);
}

RecordSet Database::OpenRecordset(const QString& sql)
{
    RecordSet result;
    DbError error;
    if (!TryOpenRecordset(sql, &result, &error))
        FailDatabase(error);
    return result;
}

void Database::Execute(const QString& sql)
{
    DbError error;
    if (!TryExecute(sql, &error))
        FailDatabase(error);
}

bool Database::ExecuteScript(const QString& script, DbError* error)
{
    return m_connection->ExecuteScript(script, error);
}

void OpenProgramDatabase()
{
    OpenProgramDatabase(QCoreApplication::applicationDirPath());
}

std::unique_ptr<Database> OpenDatabaseIn(const QString& directory, DbError* error)
{
    const QString connectionFile = QDir(directory).filePath(QLatin1String(kConnectionFileName));
    // The file's mere existence decides. If it is unusable, the error is returned and the SQLite
    // file is not tried instead.
    if (QFileInfo::exists(connectionFile))
        return ConnectAsFileSays(connectionFile, error);
    return Database::Open(QDir(directory).filePath(QLatin1String(kDatabaseFileName)), error);
}

void OpenProgramDatabase(const QString& directory)
{
    // Set before opening, since the error text below and OpenSecondConnection both build on it.
    gAppPath = QDir::cleanPath(directory);
    DbError error;
    ProgramDatabase() = OpenDatabaseIn(gAppPath, &error);
    gDatabase = ProgramDatabase().get();
    if (!gDatabase) {
        // The engine's own text names no file: a second line says which one it was.
        const QString connectionFile = QDir(gAppPath).filePath(QLatin1String(kConnectionFileName));
        error.text += QStringLiteral("\n")
            + QDir::toNativeSeparators(QFileInfo::exists(connectionFile)
                                           ? connectionFile
                                           : QDir(gAppPath).filePath(QLatin1String(kDatabaseFileName)));
        FailDatabase(error);
    }
    EnsureTextKeyIndexes(*gDatabase);
}

// Looks for the connection file again in gAppPath and gives the caller a connection of its own,
// separate from gDatabase.
std::unique_ptr<Database> OpenSecondConnection(DbError* error)
{
    return OpenDatabaseIn(gAppPath, error);
}

void CloseProgramDatabase()
{
    // Destroys the Database, so pointers copied from gDatabase are invalid from here on; clearing
    // it makes ProgramEngine answer SQLite again.
    ProgramDatabase().reset();
    gDatabase = nullptr;
}
