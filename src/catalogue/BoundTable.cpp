/*
 * Holds one database table in memory while a grid edits it, and writes the changes back together.
 * Open finds the columns, puts the key first and reads the rows; Edit then changes only the memory
 * copy and marks cells that differ from what was read. Save turns the marked cells into literals,
 * builds one statement per changed row and runs them in a single transaction, whereas DeleteRow
 * goes to the database at once. A key of 0 marks a row the database does not have yet and decides
 * between insert and update. The stored, texts and edited lists of a row run parallel, one entry
 * per column.
 */
#include "catalogue/BoundTable.h"

#include "common/Globals.h"
#include "data/AccessDialect.h"
#include "data/DateText.h"
#include "data/FieldReaders.h"
#include "data/StoredPassword.h"
#include "data/StoredText.h"

#include <algorithm>
#include <sqlite3.h>

const QString BoundTable::kMask = QStringLiteral("********");

namespace {

// A column as the engine lists it. The table's name is the program's own and stands unquoted, so that PostgreSQL
// folds it to the lower case its tables have.
QString Identifier(const QString& name)
{
    // Quotes inside a name are doubled, so a"b becomes "a""b" and cannot end the identifier early.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Sorts a declared type into a kind by the words it contains, and the first match wins: BIGINT is
// Whole, DATETIME is Date, NUMERIC(10,2) is Number, and VARCHAR(50) matches nothing and is Text.
// The key test comes before the type tests because a key is usually declared as an integer too and
// would otherwise become an editable Whole column.
BoundTable::Kind KindOf(const QString& declared, bool key)
{
    using Kind = BoundTable::Kind;
    const QString type = declared.toUpper();
    if (key)
        return Kind::Key;
    if (type.contains(QLatin1String("BOOL")))
        return Kind::YesNo;
    if (type.contains(QLatin1String("DATE")))
        return Kind::Date;
    if (type.contains(QLatin1String("INT")))
        return Kind::Whole;
    for (const char* number : {"REAL", "FLOA", "DOUB", "NUM", "DEC"})
        if (type.contains(QLatin1String(number)))
            return Kind::Number;
    return Kind::Text;
}

// The words a yes/no cell may hold, in any letter case.
bool ReadYesNo(const QString& text, bool* value)
{
    static const char* const yes[] = {"true", "yes", "on", "1", "-1"};
    static const char* const no[] = {"false", "no", "off", "0"};
    // Surrounding blanks are ignored: " Yes " reads as true. For a word in neither list, such as
    // "2", the result is false and *value is false as well.
    const QString word = text.trimmed();
    const auto among = [&word](const auto& words) {
        return std::any_of(std::begin(words), std::end(words), [&word](const char* w) {
            return word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
        });
    };
    *value = among(yes);
    return *value || among(no);
}

} // namespace

std::unique_ptr<BoundTable> BoundTable::Open(const QString& table, const QString& passwordColumn)
{
    // A server may refuse one more connection (a role's connection limit): the editor, modal, then works on
    // the main one, which runs nothing else while it is open.
    DbError refused;
    std::unique_ptr<Database> own = OpenSecondConnection(&refused);
    // This plain pointer is taken before `own` is moved into the BoundTable. Moving a unique_ptr
    // leaves the object where it is, so the pointer stays good for as long as the BoundTable
    // lives.
    Database* connection = own ? own.get() : gDatabase;
    if (!connection)
        FailDatabase(refused);
    std::vector<Column> columns;
    RecordSet rs = connection->OpenRecordset(TableColumnsSql(table, connection->Engine()));
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString name = GetFieldString(rs.Fields(0), QString());
        const bool key = GetFieldLong(rs.Fields(2), 0) == 1;
        // The password column is recognised by name before its type is looked at, since its
        // declared type would make it an ordinary column whose content is shown.
        const Kind kind = name.compare(passwordColumn, Qt::CaseInsensitive) == 0
            ? Kind::Password
            : KindOf(GetFieldString(rs.Fields(1), QString()), key);
        // The key stands in column 1 whatever its place in the table.
        columns.insert(key ? columns.begin() : columns.end(), Column{name, kind});
    }
    rs.Close();
    // The other methods take column 1 to be the key, for ordering, updating and deleting, so a
    // table without one cannot be edited here.
    if (columns.empty() || columns.front().kind != Kind::Key)
        FailDatabase({SQLITE_ERROR, QStringLiteral("The table %1 has no key").arg(table)});
    auto bound = std::unique_ptr<BoundTable>(new BoundTable(std::move(own), connection, table, std::move(columns)));
    bound->ReadRows();
    return bound;
}

BoundTable::BoundTable(std::unique_ptr<Database> own,
                       Database* connection,
                       const QString& table,
                       std::vector<Column> columns)
    : m_own(std::move(own))
    , m_connection(connection)
    , m_table(table)
    , m_columns(std::move(columns))
{
}

void BoundTable::ReadRows()
{
    RecordSet rs = m_connection->OpenRecordset(
        QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(m_table, Identifier(m_columns[0].name)));
    for (; !rs.Eof(); rs.MoveNext()) {
        Row row;
        for (const Column& column : m_columns) {
            // Fields are fetched by name because m_columns has the key moved to the front and may
            // differ from the column order of SELECT *.
            const Field field = rs.Fields(column.name);
            if (column.kind == Kind::Key)
                row.key = field.value.toLongLong();
            if (column.kind == Kind::Password) {
                // The sealed password is kept apart from the texts, so neither Text nor the grid
                // ever gets it; the column's own text stays empty until something is typed.
                row.sealed = GetFieldString(field, QString());
                row.hasPassword = !row.sealed.isEmpty();
                row.stored << QString();
            } else {
                row.stored << GetFieldString(field, QString());
            }
            row.edited << false;
        }
        row.texts = row.stored;
        m_rows.push_back(std::move(row));
    }
    rs.Close();
}

QString BoundTable::Text(int col, int row) const
{
    const Row& r = m_rows[row - 1];
    if (ColumnAt(col).kind != Kind::Password)
        return r.texts[col - 1];
    // A typed text overrides the stored state: a password that was just cleared shows an empty
    // cell although the table still has it until Save.
    const bool holdsPassword = r.edited[col - 1] ? !r.texts[col - 1].isEmpty() : r.hasPassword;
    return holdsPassword ? kMask : QString();
}

void BoundTable::LimitWhole(const QString& name, qint32 least, qint32 most)
{
    // The limits, both inclusive, are only recorded here. Literal applies them during Save, so
    // Edit still accepts a number outside them, and an empty cell passes as NULL.
    for (Column& column : m_columns) {
        if (column.kind == Kind::Whole && column.name.compare(name, Qt::CaseInsensitive) == 0) {
            column.least = least;
            column.most = most;
        }
    }
}

void BoundTable::Edit(int col, int row, const QString& text)
{
    if (col < 1 || col > ColumnCount() || row < 1 || row > RowCount() + 1 || ColumnAt(col).kind == Kind::Key)
        return;
    // Typing in the empty row below the last one creates the row. Its key stays 0, which later
    // makes it an insert.
    if (row == RowCount() + 1) {
        Row fresh;
        for (int c = 0; c < ColumnCount(); ++c) {
            fresh.stored << QString();
            fresh.edited << false;
        }
        fresh.texts = fresh.stored;
        m_rows.push_back(std::move(fresh));
    }
    Row& r = m_rows[row - 1];
    // Typing the old value back takes the mark away again: with "5" stored, "6" marks the cell and
    // a second edit to "5" clears it, so Save has nothing to write for it.
    r.texts[col - 1] = text;
    // A password is never compared with what is stored: typing it is the change.
    r.edited[col - 1] = ColumnAt(col).kind == Kind::Password || text != r.stored[col - 1];
}

bool BoundTable::DeleteRow(int row, DbError* error)
{
    // `row` must be an existing one, from 1 to RowCount(). A row with key 0 is only in memory and
    // is simply dropped. For a saved row the database goes first, so a refusal leaves the list as
    // it was. Rows below move up by one.
    const qint64 key = Key(row);
    if (key != 0
        && !m_connection->TryExecute(QStringLiteral("DELETE FROM %1 WHERE %2=%3")
                                         .arg(m_table, Identifier(m_columns[0].name), QString::number(key)),
                                     error))
        return false;
    m_rows.erase(m_rows.begin() + (row - 1));
    return true;
}

bool BoundTable::Literal(int col, const Row& row, int rowNumber, QString* literal, Failure* failure) const
{
    const QString& text = row.texts[col - 1];
    const Column& column = ColumnAt(col);
    // This default is reported for the kinds whose reader gives no error number of its own, the
    // plain numbers and yes/no cells.
    int errorNumber = kErrorTypeMismatch;
    // An emptied cell is written as NULL, which is also how a password is removed. A yes/no cell
    // is the exception and becomes No.
    if (text.isEmpty() && column.kind != Kind::YesNo) {
        *literal = QStringLiteral("NULL");
        return true;
    }
    switch (column.kind) {
    // Edit takes nothing for a key column, so Save never asks for its literal.
    case Kind::Key:
        break;
    case Kind::Text:
        *literal = QuoteForDatabase(text);
        return true;
    case Kind::Whole: {
        qint32 number = 0;
        if (!ConvertToLong(text, &number, &errorNumber))
            break;
        if (number < column.least || number > column.most) {
            *failure = {rowNumber,
                        col,
                        QStringLiteral("The value in the column \"%1\" of row %2 must be a whole number from %3 to %4")
                            .arg(column.name, QString::number(rowNumber))
                            .arg(column.least)
                            .arg(column.most),
                        {}};
            return false;
        }
        *literal = QString::number(number);
        return true;
    }
    case Kind::Number: {
        double number = 0;
        // Seventeen significant digits are enough for a double to read back as exactly the same
        // number; 0.1 is written as 0.10000000000000001.
        if (ReadNumberText(text, &number)) {
            *literal = QString::number(number, 'g', 17);
            return true;
        }
        break;
    }
    case Kind::YesNo: {
        bool yes = false;
        if (text.isEmpty() || ReadYesNo(text, &yes)) {
            *literal = yes ? QStringLiteral("Yes") : QStringLiteral("No");
            return true;
        }
        break;
    }
    case Kind::Date: {
        QDate date;
        // On success the date stands between # signs, the Access form of a date literal; on
        // failure errorNumber holds the reason for the message below.
        if (ConvertDateText(text, &date, &errorNumber)) {
            *literal = QLatin1Char('#') + DatabaseDateForm(date) + QLatin1Char('#');
            return true;
        }
        break;
    }
    case Kind::Password: {
        QString problem;
        // The text is sealed at save time, with the row's earlier sealed value passed along. When
        // that fails, the failure carries a column number, which the editor's OK uses to tell it
        // from a refusal by the database.
        const std::optional<QString> sealed = ProtectPassword(text, &problem, row.sealed);
        if (sealed) {
            *literal = QuoteForDatabase(*sealed);
            return true;
        }
        *failure = {rowNumber, col, problem, {}};
        return false;
    }
    }
    *failure = {rowNumber,
                col,
                QStringLiteral("The value in the column \"%1\" of row %2 is not valid there (error %3)")
                    .arg(column.name, QString::number(rowNumber), QString::number(errorNumber)),
                {}};
    return false;
}

QString BoundTable::RowStatement(const Row& row, const QStringList& literals) const
{
    QStringList names, values, settings;
    // Only marked columns enter the statement, so an update leaves the others alone and an insert
    // leaves them to the table's defaults. `literals` must already be filled for each marked
    // column. No marked column gives an empty string, which Save takes as nothing to do.
    for (int col = 2; col <= ColumnCount(); ++col) {
        if (!row.edited[col - 1])
            continue;
        names << Identifier(ColumnAt(col).name);
        values << literals[col - 1];
        settings << names.last() + QLatin1Char('=') + values.last();
    }
    if (names.isEmpty())
        return QString();
    // The parts go into one arg call, which replaces all places in a single pass. With chained
    // calls, a "%3" typed by the user inside a value would be taken for a place to fill.
    if (row.key != 0)
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3=%4")
            .arg(m_table, settings.join(QStringLiteral(", ")), Identifier(m_columns[0].name), QString::number(row.key));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(m_table, names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

bool BoundTable::Save(Failure* failure)
{
    // Every value is checked before anything is written, so that a mistyped cell writes nothing.
    std::vector<QString> statements(m_rows.size());
    for (int r = 1; r <= RowCount(); ++r) {
        const Row& row = m_rows[r - 1];
        QStringList literals(ColumnCount());
        // Unmarked cells are not checked, so an old value that would not pass today does not block
        // saving the rest.
        for (int col = 2; col <= ColumnCount(); ++col)
            if (row.edited[col - 1] && !Literal(col, row, r, &literals[col - 1], failure))
                return false;
        statements[r - 1] = RowStatement(row, literals);
    }
    // All rows or none: a refused row leaves the table as it was and every edit still to be saved.
    std::vector<qint64> keys(m_rows.size());
    DbError error;
    const auto fail = [&](int row) {
        // The rollback gets an error variable of its own, so that the reason for the failure is
        // still the one reported.
        DbError ignored;
        m_connection->TryExecute(QStringLiteral("ROLLBACK"), &ignored);
        *failure = {row, 0, QString(), error};
        return false;
    };
    if (!m_connection->TryExecute(QStringLiteral("BEGIN"), &error))
        return fail(1);
    for (int r = 1; r <= RowCount(); ++r) {
        if (statements[r - 1].isEmpty())
            continue;
        if (!m_connection->TryExecute(statements[r - 1], &error))
            return fail(r);
        // The new key has to be asked for straight after its insert, before the next row's insert
        // replaces it.
        keys[r - 1] = m_rows[r - 1].key != 0 ? m_rows[r - 1].key : m_connection->LastInsertRowId();
    }
    if (!m_connection->TryExecute(QStringLiteral("COMMIT"), &error))
        return fail(1);

    for (int r = 1; r <= RowCount(); ++r) {
        Row& row = m_rows[r - 1];
        if (statements[r - 1].isEmpty())
            continue;
        row.key = keys[r - 1];
        row.texts[0] = QString::number(row.key);
        for (int col = 1; col <= ColumnCount(); ++col) {
            if (ColumnAt(col).kind == Kind::Password && row.edited[col - 1]) {
                // hasPassword is derived from the typed text, so it must be set before that text
                // is cleared.
                row.hasPassword = !row.texts[col - 1].isEmpty();
                row.texts[col - 1].clear();
            }
            row.edited[col - 1] = false;
        }
        // What was written becomes the base that later edits are compared with.
        row.stored = row.texts;
    }
    return true;
}
