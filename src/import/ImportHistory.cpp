// The import history: recording a run's writes, listing the runs, and undoing one.
#include "import/ImportHistory.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/PreparedStatement.h"
#include "data/StoredText.h"
#include "import/ImportRun.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <span>
#include <utility>

namespace {

// The keys a statement names at once, so that a large run's undo is a few statements, each of a bounded size.
constexpr qsizetype kKeysPerStatement = 500;
// The rows a refusal names; the rest are counted.
constexpr qsizetype kNamedRows = 20;

const QString kUndoCaption = QStringLiteral("Undo Import");

// A table of the history and the program's table whose rows it records.
struct HistoryTable
{
    const char* history;
    const char* table;
    const char* key;
    std::span<const ImportColumn> columns;
};

// RowText and StateOf tell orders from users by comparing addresses with kOrderHistory, so these
// two constants must be passed on by reference; a copy of kOrderHistory would be treated as users.
const HistoryTable kUserHistory{"ImportedUsers", "Users", "UserID", kUserColumns};
const HistoryTable kOrderHistory{"ImportedOrders", "Orders", "OrderID", kOrderColumns};

// The history's columns, each after `prefix`, and named `alias` followed by the column's name when one is given.
QString ColumnList(const HistoryTable& table, const QString& prefix, const QString& alias = QString())
{
    QStringList list;
    for (const ImportColumn& column : table.columns) {
        const QString name = QLatin1String(column.name);
        list << prefix + name + (alias.isEmpty() ? QString() : QStringLiteral(" AS ") + alias + name);
    }
    return list.join(QLatin1String(", "));
}

// The column list of an INSERT into the history. The SELECT that feeds it must give the run, the
// image, the key and then the columns in this same order.
QString HistoryColumns(const HistoryTable& table)
{
    return QStringLiteral("RunID, Image, %1, %2").arg(QLatin1String(table.key), ColumnList(table, QString()));
}

// Copies the row `?3` of the table as the run `?1` meets it, as image `?2`.
QString RecordSql(const HistoryTable& table)
{
    return QStringLiteral("INSERT INTO %1 (%2) SELECT ?1, ?2, %3, %4 FROM %5 WHERE %3=?3")
        .arg(QLatin1String(table.history),
             HistoryColumns(table),
             QLatin1String(table.key),
             ColumnList(table, QString()),
             QLatin1String(table.table));
}

void Record(ImportRun& run, ImportStatement& statement, RowImage image, int key)
{
    // Without a run record there is no key to file the image under, so a run whose history was not
    // started passes through here unrecorded.
    if (run.historyRun == 0)
        return;
    statement.BindInteger(1, run.historyRun);
    statement.BindInteger(2, int(image));
    statement.BindInteger(3, key);
    // Named as the last statement only when it fails, so that a failure's report names the data's statements.
    const ImportStatement* last = std::exchange(run.lastStatement, &statement);
    statement.Run();
    run.lastStatement = last;
}

// With milliseconds, so that a run can tell its record from another run's that took its key after a rollback.
QString Now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QString OutcomeText(ImportOutcome outcome)
{
    switch (outcome) {
    case ImportOutcome::Finished:
        return QStringLiteral("Finished");
    case ImportOutcome::ProductNotFound:
        return QStringLiteral("Product not found");
    // The outcomes besides these two are stored as a failure.
    default:
        return QStringLiteral("Failed");
    }
}

// Runs a statement that must not fail the run's own failure path; false when it failed.
bool RunQuietly(Database& db, const QString& sql, const QList<QPair<int, QVariant>>& values)
{
    DbError error;
    std::unique_ptr<PreparedStatement> statement = db.Prepare(sql, &error);
    if (!statement)
        return false;
    for (const auto& [parameter, value] : values) {
        if (value.typeId() == QMetaType::QString)
            statement->BindText(parameter, value.toString());
        else
            statement->BindInteger(parameter, value.toLongLong());
    }
    return statement->Run(&error);
}

// True when the query gives a row; false also when it fails.
bool Exists(Database& db, const QString& sql)
{
    RecordSet records;
    DbError error;
    return db.TryOpenRecordset(sql, &records, &error) && !records.Eof();
}

// ---- Planning an undo ----

// One row the run wrote, as its history and the table hold it now.
struct WrittenRow
{
    bool inserted = false;
    // The history's row of the values before the run's first update of it; 0 for none.
    qint64 earlier = 0;
    // The row as the run left it, and as it is now (empty when it is gone).
    QList<QVariant> after;
    // Holds the columns in the same order as `after`, so that StateOf can compare the two by
    // index.
    QList<QVariant> now;
    QString text;
};

// An invalid value equals only another invalid one. Without this check a missing value would be
// left to QVariant's own comparison with a real one.
bool SameValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

// The run's rows of one table by key, in the order the run first wrote them.
struct WrittenRows
{
    QList<int> keys;
    QHash<int, WrittenRow> rows;
};

// The text that names a row to the user: the reseller's order number, or the user's name and
// e-mail. It reads the Now columns, so it describes the row as it is today and is asked for only
// when the row still exists.
QString RowText(const HistoryTable& table, const RecordSet& records)
{
    if (&table == &kOrderHistory)
        return GetDecodedFieldString(records.Fields(QStringLiteral("NowResellerOrderID")), QString());
    return QStringLiteral("%1, %2").arg(GetDecodedFieldString(records.Fields(QStringLiteral("NowName")), QString()),
                                        GetDecodedFieldString(records.Fields(QStringLiteral("NowEmail")), QString()));
}

// Folds the images of each row into one WrittenRow. Say a run inserted order 31 (image 10) and a
// later line updated it (images 14 Earlier and 15 Updated): the order ends up as inserted, with
// earlier 14 and the values of image 15 as what the run left.
WrittenRows ReadWrittenRows(Database& db, const HistoryTable& table, int runID)
{
    const QString key = QLatin1String(table.key);
    // The LEFT JOIN keeps the images of rows deleted since, with an empty NowKey. The alias Now
    // separates today's values from the history's columns of the same names. Ordering by the
    // history's ID makes the first Earlier and the last written image easy to pick.
    const QString sql = QStringLiteral("SELECT h.ID, h.Image, h.%1 AS RowKey, %2, t.%1 AS NowKey, %3 FROM %4 h LEFT "
                                       "JOIN %5 t ON t.%1 = h.%1 WHERE h.RunID = %6 ORDER BY h.ID")
                            .arg(key,
                                 ColumnList(table, QStringLiteral("h.")),
                                 ColumnList(table, QStringLiteral("t."), QStringLiteral("Now")),
                                 QLatin1String(table.history),
                                 QLatin1String(table.table))
                            .arg(runID);
    WrittenRows written;
    RecordSet records = db.OpenRecordset(sql);
    const qsizetype count = table.columns.size();
    for (; !records.Eof(); records.MoveNext()) {
        const int rowKey = GetFieldLong(records.Fields(QStringLiteral("RowKey")), 0);
        auto found = written.rows.find(rowKey);
        if (found == written.rows.end()) {
            written.keys << rowKey;
            found = written.rows.insert(rowKey, WrittenRow());
            // The join repeats today's row beside each image, so it is read once, at the first
            // image of the key. A deleted row leaves `now` and `text` empty.
            if (!records.Fields(QStringLiteral("NowKey")).IsNull()) {
                for (qsizetype i = 0; i < count; ++i)
                    found->now << records.Fields(QStringLiteral("Now") + QLatin1String(table.columns[i].name)).value;
                found->text = RowText(table, records);
            }
        }
        const auto image = RowImage(GetFieldLong(records.Fields(QStringLiteral("Image")), 0));
        if (image == RowImage::Earlier) {
            // A row updated twice has two Earlier images, and the second already holds the run's
            // own first update. Undoing must go back to the first, so later ones are passed over.
            if (found->earlier == 0)
                found->earlier = records.Fields(QStringLiteral("ID")).value.toLongLong();
            continue;
        }
        // Once inserted stays inserted: a later update by the same run must not turn the removal
        // of the row into a restore of values the run itself wrote.
        found->inserted = found->inserted || image == RowImage::Inserted;
        // Each written image replaces the one before, so the last one remains as what the run
        // left.
        found->after.clear();
        for (qsizetype i = 0; i < count; ++i)
            found->after << records.Fields(QLatin1String(table.columns[i].name)).value;
    }
    return written;
}

// How a row stands now against what the run left.
enum class RowState { Unchanged, Changed, Emailed };

// Needs a row that still exists, since it reads `now` at the indexes of `after`; Plan sorts out
// the deleted rows before it calls this. One real change outweighs a sent e-mail: if EmailSent and
// Comments both differ, the result is Changed.
RowState StateOf(const HistoryTable& table, const WrittenRow& row)
{
    // With no Inserted or Updated image there is nothing to compare today's row with.
    if (row.after.isEmpty())
        return RowState::Unchanged;
    bool emailed = false;
    for (qsizetype i = 0; i < row.after.size(); ++i) {
        if (SameValue(row.after[i], row.now[i]))
            continue;
        // Only the step of EmailSent from false to true counts as the mailing of an order. The
        // opposite step, from true to false, is a change like any other.
        const bool sent = &table == &kOrderHistory && qstrcmp(table.columns[i].name, "EmailSent") == 0
            && row.now[i].toBool() && !row.after[i].toBool();
        if (!sent)
            return RowState::Changed;
        emailed = true;
    }
    return emailed ? RowState::Emailed : RowState::Unchanged;
}

// What the undo does to each table, beside the plan's counts.
struct UndoWrites
{
    QList<int> removeOrders;
    QList<qint64> restoreOrders;
    QList<qint64> restoreUsers;
    QList<int> removeUsers;
};

// The users among `users` with an order that is not in `removed`.
QSet<int> UsersWithOtherOrders(Database& db, int runID, const QSet<int>& removed)
{
    QSet<int> users;
    RecordSet records = db.OpenRecordset(
        QStringLiteral("SELECT o.UserID, o.OrderID FROM Orders o WHERE o.UserID IN (SELECT UserID FROM ImportedUsers "
                       "WHERE RunID = %1 AND Image = %2)")
            .arg(runID)
            .arg(int(RowImage::Inserted)));
    for (; !records.Eof(); records.MoveNext())
        if (!removed.contains(GetFieldLong(records.Fields(1), 0)))
            users.insert(GetFieldLong(records.Fields(0), 0));
    return users;
}

// Reads only; the writes it would take are collected in `writes`, in step with the counts in the
// plan. The orders must be judged before the users, because whether an inserted user can go
// depends on which orders go.
UndoImportPlan Plan(Database& db, int runID, bool leaveEmailed, UndoWrites* writes)
{
    UndoImportPlan plan;
    plan.runID = runID;
    RecordSet run
        = db.OpenRecordset(QStringLiteral("SELECT UndoOf, UndoneBy FROM ImportRuns WHERE RunID = %1").arg(runID));
    // A missing run and a run that is itself an undo both end here with notFound set; undoOf tells
    // them apart, which is why UndoRefusalText looks at undoOf first.
    if (run.Eof() || GetFieldLong(run.Fields(0), 0) != 0) {
        plan.notFound = true;
        plan.undoOf = run.Eof() ? 0 : GetFieldLong(run.Fields(0), 0);
        return plan;
    }
    plan.alreadyUndone = GetFieldLong(run.Fields(1), 0) != 0;
    run.Close();

    const WrittenRows orders = ReadWrittenRows(db, kOrderHistory, runID);
    QSet<int> removed;
    for (const int key : orders.keys) {
        const WrittenRow& row = orders.rows[key];
        if (row.now.isEmpty()) {
            ++plan.rowsGone;
            continue;
        }
        const RowState state = StateOf(kOrderHistory, row);
        if (state == RowState::Changed) {
            plan.changed.append({true, key, row.text});
            continue;
        }
        if (state == RowState::Emailed) {
            plan.emailed.append({true, key, row.text});
            // An order left in place also stays out of `removed`, so that the user it belongs to
            // is kept. Without leaveEmailed the order is planned like the others, and the refusal
            // text then stops the undo because `emailed` is not empty.
            if (leaveEmailed)
                continue;
        }
        // Insertion is asked first: a row inserted and then updated by the run has an Earlier
        // image as well, but goes away altogether.
        if (row.inserted) {
            ++plan.ordersToRemove;
            removed.insert(key);
            writes->removeOrders << key;
        } else if (row.earlier != 0) {
            ++plan.ordersToRestore;
            writes->restoreOrders << row.earlier;
        }
    }

    const WrittenRows users = ReadWrittenRows(db, kUserHistory, runID);
    const QSet<int> kept = UsersWithOtherOrders(db, runID, removed);
    for (const int key : users.keys) {
        const WrittenRow& row = users.rows[key];
        if (row.now.isEmpty()) {
            ++plan.rowsGone;
            continue;
        }
        // A user who stays as he is may have been changed since.
        if (row.inserted && kept.contains(key)) {
            ++plan.usersKept;
            continue;
        }
        // With neither an insert nor earlier values there is nothing to put back, so later changes
        // to such a user do not stand in the way of the undo.
        if (!row.inserted && row.earlier == 0)
            continue;
        // EmailSent is not a column of users, so for them any difference comes out as Changed.
        if (StateOf(kUserHistory, row) != RowState::Unchanged) {
            plan.changed.append({false, key, row.text});
            continue;
        }
        if (row.inserted) {
            ++plan.usersToRemove;
            writes->removeUsers << key;
        } else {
            ++plan.usersToRestore;
            writes->restoreUsers << row.earlier;
        }
    }
    return plan;
}

// ---- Doing an undo ----

// Runs `sql` with its %1 replaced by the keys, a bounded number at a time.
template <typename Key>
bool RunForKeys(Database& db, const QString& sql, const QList<Key>& keys, DbError* error)
{
    for (qsizetype start = 0; start < keys.size(); start += kKeysPerStatement) {
        QStringList list;
        for (const Key key : keys.mid(start, kKeysPerStatement))
            list << QString::number(key);
        if (!db.TryExecute(sql.arg(list.join(QLatin1Char(','))), error))
            return false;
    }
    return true;
}

// Puts back the earlier values the history rows `ids` hold.
bool Restore(Database& db, const HistoryTable& table, const QList<qint64>& ids, DbError* error)
{
    QStringList sets;
    for (const ImportColumn& column : table.columns)
        sets << QStringLiteral("%1 = h.%1").arg(QLatin1String(column.name));
    // The fourth argument puts a literal %1 back into the text as the place for RunForKeys' keys.
    // It survives because the arguments are filled in by a single call, which does not search the
    // inserted text again; chained calls would fill it too early.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 FROM %3 h WHERE h.ID IN (%4) AND %1.%5 = h.%5")
                            .arg(QLatin1String(table.table),
                                 sets.join(QLatin1String(", ")),
                                 QLatin1String(table.history),
                                 QStringLiteral("%1"),
                                 QLatin1String(table.key));
    return RunForKeys(db, sql, ids, error);
}

// Stored as the Outcome of the undo's own record, where the list of runs shows it in place of the
// counts.
QString UndoSummary(const UndoImportPlan& plan)
{
    return QStringLiteral("Undone: %1 orders and %2 users removed, %3 orders and %4 users put back")
        .arg(plan.ordersToRemove)
        .arg(plan.usersToRemove)
        .arg(plan.ordersToRestore)
        .arg(plan.usersToRestore);
}

// Records the undo of `plan`'s run and marks the run undone by it; false when another undo took it first.
bool RecordUndo(Database& db, const UndoImportPlan& plan, DbError* error)
{
    const QString now = QuoteForDatabase(Now());
    // The reseller and the file are copied from the run being undone. The times and the summary
    // stand in the text as quoted literals, since nothing is bound here.
    if (!db.TryExecute(QStringLiteral("INSERT INTO ImportRuns (StartTime, EndTime, ResellerID, FileName, FileSize, "
                                      "Outcome, UndoOf) SELECT %1, %1, ResellerID, FileName, FileSize, %2, RunID FROM "
                                      "ImportRuns WHERE RunID = %3")
                           .arg(now, QuoteForDatabase(UndoSummary(plan)))
                           .arg(plan.runID),
                       error))
        return false;
    // The new key is read back as the highest among the undos of this run, which is the row just
    // inserted.
    RecordSet undo;
    if (!db.TryOpenRecordset(
            QStringLiteral("SELECT max(RunID) FROM ImportRuns WHERE UndoOf = %1").arg(plan.runID), &undo, error))
        return false;
    const int undoID = GetFieldLong(undo.Fields(0), 0);
    undo.Close();
    if (!db.TryExecute(QStringLiteral("UPDATE ImportRuns SET UndoneBy = %1 WHERE RunID = %2 AND UndoneBy IS NULL")
                           .arg(undoID)
                           .arg(plan.runID),
                       error))
        return false;
    // The condition on UndoneBy lets one undo win. For the loser the update succeeds but changes
    // no row, so this gives false without a database error, and DoUndoImport tells the two cases
    // apart by the error number.
    return db.ChangedRows() == 1;
}

// On PostgreSQL the run's rows are locked first, so that nobody writes them between the plan and the undo.
bool LockRun(Database& db, int runID, DbError* error)
{
    // Other engines need no row locks here, because DoUndoImport opens their transaction with
    // BEGIN IMMEDIATE, which already keeps other writers out.
    if (db.Engine() != SqlEngine::Postgres)
        return true;
    const auto lock = [&](const HistoryTable& table) {
        RecordSet locked;
        return db.TryOpenRecordset(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 IN (SELECT %2 FROM %3 WHERE RunID = %4) FOR UPDATE")
                .arg(QLatin1String(table.table), QLatin1String(table.key), QLatin1String(table.history))
                .arg(runID),
            &locked,
            error);
    };
    RecordSet run;
    // The run's own record is locked first, so a second undo of the same import waits there before
    // it reaches the data. The locks last until the transaction ends, so this must come after
    // BEGIN and before Plan.
    return db.TryOpenRecordset(
               QStringLiteral("SELECT 1 FROM ImportRuns WHERE RunID = %1 FOR UPDATE").arg(runID), &run, error)
        && lock(kOrderHistory) && lock(kUserHistory);
}

// The orders go first, since the last statement removes a user only when no order names him any
// more. That condition also spares a user who got an order after the plan was made.
bool WriteUndo(Database& db, const UndoWrites& writes, DbError* error)
{
    return RunForKeys(db, QStringLiteral("DELETE FROM Orders WHERE OrderID IN (%1)"), writes.removeOrders, error)
        && Restore(db, kOrderHistory, writes.restoreOrders, error)
        && Restore(db, kUserHistory, writes.restoreUsers, error)
        && RunForKeys(db,
                      QStringLiteral("DELETE FROM Users WHERE UserID IN (%1) AND NOT EXISTS (SELECT 1 FROM Orders "
                                     "WHERE Orders.UserID = Users.UserID)"),
                      writes.removeUsers,
                      error);
}

// ---- The texts of an undo ----

QString RowsText(const QList<ImportedRow>& rows)
{
    QStringList lines;
    // Of 23 rows the first 20 are named and the text ends with "and 3 more".
    for (const ImportedRow& row : rows.first(std::min(rows.size(), kNamedRows)))
        lines << QStringLiteral("%1 %2: %3")
                     .arg(row.order ? QStringLiteral("Order") : QStringLiteral("User"))
                     .arg(row.key)
                     .arg(row.text);
    if (rows.size() > kNamedRows)
        lines << QStringLiteral("and %1 more").arg(rows.size() - kNamedRows);
    return lines.join(QLatin1String("\r\n"));
}

} // namespace

// An empty text means the undo may go on. The first reason that applies is the one told, from the
// run as a whole down to its single rows.
QString UndoRefusalText(const UndoImportPlan& plan, bool leaveEmailed)
{
    if (plan.undoOf != 0)
        return QStringLiteral("Run %1 undid import %2; an undo cannot be undone").arg(plan.runID).arg(plan.undoOf);
    if (plan.notFound)
        return QStringLiteral("There is no import %1 to undo").arg(plan.runID);
    if (plan.alreadyUndone)
        return QStringLiteral("Import %1 has been undone already").arg(plan.runID);
    if (!plan.changed.isEmpty())
        return QStringLiteral("Import %1 cannot be undone: these rows were changed since it wrote them:\r\n%2")
            .arg(plan.runID)
            .arg(RowsText(plan.changed));
    // With leaveEmailed the mailed orders are no obstacle, because Plan has already left them out
    // of the writes.
    if (!leaveEmailed && !plan.emailed.isEmpty())
        return QStringLiteral("Import %1 cannot be undone: these orders were e-mailed since it wrote them:\r\n%2")
            .arg(plan.runID)
            .arg(RowsText(plan.emailed));
    return QString();
}

QString UndoConfirmationText(const UndoImportPlan& plan)
{
    QString text = QStringLiteral("Undo import %1?\r\n\r\nOrders to remove: \t%2\r\nOrders to put back: \t%3\r\nUsers "
                                  "to remove: \t%4\r\nUsers to put back: \t%5")
                       .arg(plan.runID)
                       .arg(plan.ordersToRemove)
                       .arg(plan.ordersToRestore)
                       .arg(plan.usersToRemove)
                       .arg(plan.usersToRestore);
    // The lines for kept users and deleted rows appear only when there are any, as they explain
    // why the numbers above may be smaller than the import's own.
    if (plan.usersKept > 0)
        text += QStringLiteral("\r\nUsers kept for their other orders: \t%1").arg(plan.usersKept);
    if (plan.rowsGone > 0)
        text += QStringLiteral("\r\nRows deleted since: \t%1").arg(plan.rowsGone);
    return text;
}

// The order of the steps counts: the path, size and start time must be set before InsertRunRecord
// binds them, and images can be recorded only after it has set historyRun.
void StartRunHistory(ImportRun& run, const QString& path)
{
    const QFileInfo file(path);
    run.historyFile = file.absoluteFilePath();
    run.historyFileSize = file.size();
    run.historyStart = Now();
    PrepareRowHistory(run);
    // In the first group's transaction: the record is kept with the first lines, and a run that cannot write
    // fails as it did before, at its first commit.
    StartGroup(run);
    InsertRunRecord(run, false);
}

// With a key, say 57, the text becomes "(RunID, StartTime, ..." and "VALUES (57, ?1, ..."; without
// one both extra parts are empty and the database gives the key. The bound parameters keep their
// numbers either way.
void InsertRunRecord(ImportRun& run, bool withKey)
{
    const ImportInputs& in = run.inputs;
    const QString key = withKey ? QStringLiteral("RunID, ") : QString();
    const QString keyValue = withKey ? QString::number(run.historyRun) + QStringLiteral(", ") : QString();
    ImportStatement insert;
    const QString sql = QStringLiteral("INSERT INTO ImportRuns (%1StartTime, ResellerID, FileName, FileSize, "
                                       "UserAction, OrderAction, UserStatus, DeviceType) VALUES (%2?1, ?2, ?3, ?4, "
                                       "?5, ?6, ?7, ?8)")
                            .arg(key, keyValue);
    if (withKey)
        insert.Prepare(*run.db, sql);
    else
        insert.PrepareInsert(*run.db, sql, QStringLiteral("RunID"));
    insert.BindText(1, run.historyStart);
    insert.BindInteger(2, in.resellerID);
    insert.BindText(3, EncodeForDatabase(run.historyFile));
    insert.BindInteger(4, run.historyFileSize);
    insert.BindInteger(5, int(in.userAction));
    insert.BindInteger(6, int(in.orderAction));
    insert.BindInteger(7, in.defaultUserStatus);
    insert.BindInteger(8, in.defaultDevice);
    // A record written again under its old key leaves historyRun and historyKept as they are;
    // images that already name this key stay attached to it.
    if (withKey) {
        insert.Run();
        return;
    }
    run.historyRun = insert.Key(0);
    // The new record can still be rolled back with its group, so it does not count as kept until
    // KeepRunRecord has found it.
    run.historyKept = false;
}

// Cheap to call again: once the record has been found with this run's start time, later calls
// return at once. After writing the record anew the flag stays false, so that the next call checks
// whether it lasted this time.
void KeepRunRecord(ImportRun& run)
{
    if (run.historyRun == 0 || run.historyKept)
        return;
    RecordSet records;
    DbError error;
    if (!run.db->TryOpenRecordset(
            QStringLiteral("SELECT StartTime FROM ImportRuns WHERE RunID = %1").arg(run.historyRun), &records, &error))
        throw ImportFailure{error.number, error.text};
    // Rolled back with its group: written again under its key, which the grouped writes on PostgreSQL name; under a
    // new one when another run took that key meanwhile (SQLite gives a rolled-back key again).
    if (records.Eof())
        InsertRunRecord(run, true);
    else if (GetFieldString(records.Fields(0), QString()) == run.historyStart)
        run.historyKept = true;
    else
        InsertRunRecord(run, false);
}

// Must run before the first RecordUser or RecordOrder. The run's key is a parameter of these
// statements, so they stay usable when KeepRunRecord has to take a new key.
void PrepareRowHistory(ImportRun& run)
{
    run.statements.userHistory.Prepare(*run.db, RecordSql(kUserHistory));
    run.statements.orderHistory.Prepare(*run.db, RecordSql(kOrderHistory));
}

void RecordUser(ImportRun& run, RowImage image, int userID)
{
    Record(run, run.statements.userHistory, image, userID);
}

void RecordOrder(ImportRun& run, RowImage image, int orderID)
{
    Record(run, run.statements.orderHistory, image, orderID);
}

// Begins with a comma, so it continues a WITH list that already holds iu, uu, io and uo. The
// copies read the key and the columns from those four, which therefore have to return them as
// GroupReturning spells out. The run's key is part of the text, so text built before a change of
// key would record under the old one.
QString GroupHistorySql(const ImportRun& run)
{
    const auto copy = [&](const HistoryTable& table, const char* name, RowImage image, const QString& from) {
        return QStringLiteral(", %1 AS (INSERT INTO %2 (%3) SELECT %4, %5, %6, %7 FROM %8)")
            .arg(QLatin1String(name), QLatin1String(table.history), HistoryColumns(table))
            .arg(run.historyRun)
            .arg(int(image))
            .arg(QLatin1String(table.key), ColumnList(table, QString()), from);
    };
    // The rows before the updates come from the table itself, which every part of the statement sees as it was.
    const auto earlier = [&](const HistoryTable& table, const char* name, const char* updated) {
        // The part of updated rows serves only to pick the keys; the values come from the table
        // under the alias o. The Earlier and Updated images of one statement may get their IDs in
        // either order, because ReadWrittenRows handles the two kinds separately.
        return QStringLiteral(", %1 AS (INSERT INTO %2 (%3) SELECT %4, %5, o.%6, %7 FROM %8 o JOIN %9 ON %9.%6 = o.%6)")
            .arg(QLatin1String(name), QLatin1String(table.history), HistoryColumns(table))
            .arg(run.historyRun)
            .arg(int(RowImage::Earlier))
            .arg(QLatin1String(table.key),
                 ColumnList(table, QStringLiteral("o.")),
                 QLatin1String(table.table),
                 QLatin1String(updated));
    };
    return copy(kUserHistory, "hiu", RowImage::Inserted, QStringLiteral("iu")) + earlier(kUserHistory, "heu", "uu")
        + copy(kUserHistory, "huu", RowImage::Updated, QStringLiteral("uu"))
        + copy(kOrderHistory, "hio", RowImage::Inserted, QStringLiteral("io")) + earlier(kOrderHistory, "heo", "uo")
        + copy(kOrderHistory, "huo", RowImage::Updated, QStringLiteral("uo"));
}

// For orders with the prefix "o." this gives " RETURNING o.OrderID, o.UserID, ..." and so on
// through the history's columns. Leaving one out would break the copies in GroupHistorySql, which
// select it by name.
QString GroupReturning(bool orders, const QString& prefix)
{
    const HistoryTable& table = orders ? kOrderHistory : kUserHistory;
    return QStringLiteral(" RETURNING %1%2, %3").arg(prefix, QLatin1String(table.key), ColumnList(table, prefix));
}

// Closes the record in three steps: it is restored if missing, then filled with the outcome and
// counts, then deleted if the run wrote no rows. Database failures on the way are swallowed, so
// that the outcome of the import itself stands.
void EndRunHistory(ImportRun& run, ImportOutcome outcome)
{
    if (run.historyRun == 0)
        return;
    const ImportCounts& c = run.counts;
    const QString id = QString::number(run.historyRun);
    // The record went with a group that was rolled back, while later groups' rows were kept: it is written again.
    try {
        if (!Exists(*run.db, QStringLiteral("SELECT 1 FROM ImportRuns WHERE RunID = ") + id)
            && Exists(*run.db,
                      QStringLiteral("SELECT 1 FROM ImportedUsers WHERE RunID = %1 UNION ALL SELECT 1 FROM "
                                     "ImportedOrders WHERE RunID = %1")
                          .arg(id)))
            InsertRunRecord(run, true);
    } catch (const ImportFailure&) {
        // Without a record there is nothing to complete, so the remaining steps are skipped.
        return;
    }
    RunQuietly(*run.db,
               QStringLiteral("UPDATE ImportRuns SET EndTime = ?1, Outcome = ?2, Records = ?3, NewUsers = ?4, "
                              "SkippedUsers = ?5, UpdatedUsers = ?6, NewOrders = ?7, SkippedOrders = ?8, "
                              "UpdatedOrders = ?9 WHERE RunID = ")
                   + id,
               {{1, Now()},
                {2, OutcomeText(outcome)},
                {3, c.records},
                {4, c.newUsers},
                {5, c.skippedUsers},
                {6, c.updatedUsers},
                {7, c.newOrders},
                {8, c.skippedOrders},
                {9, c.updatedOrders}});
    // A run that only skipped lines, or failed before it wrote any, leaves nothing to undo and so
    // disappears from the history.
    RunQuietly(*run.db,
               QStringLiteral("DELETE FROM ImportRuns WHERE RunID = %1 AND NOT EXISTS (SELECT 1 FROM ImportedUsers "
                              "WHERE RunID = %1) AND NOT EXISTS (SELECT 1 FROM ImportedOrders WHERE RunID = %1)")
                   .arg(id),
               {});
}

QList<ImportRunRecord> ListImportRuns(Database& db)
{
    // A run stopped before its end that wrote nothing has no rows, and is no run to list. A database made before
    // the history, whose user may not add its tables, lists none.
    RecordSet records;
    DbError error;
    // The LEFT JOIN keeps the runs of a reseller deleted since, with an empty name. The newest run
    // comes first. A run without an end time is listed when it left images, so that an interrupted
    // import can still be undone.
    if (!db.TryOpenRecordset(
            QStringLiteral("SELECT r.*, s.name AS ResellerName FROM ImportRuns r LEFT JOIN Resellers s ON "
                           "s.resellerID = r.ResellerID WHERE r.EndTime IS NOT NULL OR EXISTS (SELECT 1 FROM "
                           "ImportedUsers u WHERE u.RunID = r.RunID) OR EXISTS (SELECT 1 FROM ImportedOrders o WHERE "
                           "o.RunID = r.RunID) ORDER BY r.RunID DESC"),
            &records,
            &error))
        return {};
    QList<ImportRunRecord> runs;
    // Both helpers read the row the recordset stands on at the time of the call. An empty number
    // becomes 0, which for undoOf and undoneBy means that there is no such run.
    const auto number = [&](const char* name) { return GetFieldLong(records.Fields(QLatin1String(name)), 0); };
    const auto time = [&](const char* name) {
        return QDateTime::fromString(GetFieldString(records.Fields(QLatin1String(name)), QString()), Qt::ISODateWithMs);
    };
    for (; !records.Eof(); records.MoveNext()) {
        ImportRunRecord run;
        run.runID = number("RunID");
        run.started = time("StartTime");
        run.ended = time("EndTime");
        run.resellerID = number("ResellerID");
        run.resellerName = GetDecodedFieldString(records.Fields(QStringLiteral("ResellerName")), QString());
        run.fileName = GetDecodedFieldString(records.Fields(QStringLiteral("FileName")), QString());
        run.fileSize = records.Fields(QStringLiteral("FileSize")).value.toLongLong();
        // An undo's record stores no actions, so for it both read as 0, which is Skip, and say
        // nothing about the import it undid.
        run.userAction = ExistingAction(number("UserAction"));
        run.orderAction = ExistingAction(number("OrderAction"));
        run.counts.records = number("Records");
        run.counts.newUsers = number("NewUsers");
        run.counts.skippedUsers = number("SkippedUsers");
        run.counts.updatedUsers = number("UpdatedUsers");
        run.counts.newOrders = number("NewOrders");
        run.counts.skippedOrders = number("SkippedOrders");
        run.counts.updatedOrders = number("UpdatedOrders");
        run.outcome = GetDecodedFieldString(records.Fields(QStringLiteral("Outcome")), QString());
        run.undoOf = number("UndoOf");
        run.undoneBy = number("UndoneBy");
        runs << run;
    }
    return runs;
}

// A plan for showing: the collected writes are dropped, and DoUndoImport makes its own plan under
// lock.
UndoImportPlan PlanUndoImport(Database& db, int runID, bool leaveEmailed)
{
    UndoWrites writes;
    return Plan(db, runID, leaveEmailed, &writes);
}

// Works in one transaction: lock, plan, refuse or record, write, commit. The plan is made again
// here because rows may have changed while the user read the questions; what is written follows
// this plan, not the one shown.
bool DoUndoImport(Database& db, int runID, bool leaveEmailed, QString* error)
{
    DbError failure;
    // On SQLite a plain BEGIN would take the write lock only at the first write, leaving room for
    // another writer between the plan and the undo.
    const QString begin
        = db.Engine() == SqlEngine::Postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    if (!db.TryExecute(begin, &failure)) {
        *error = DatabaseErrorText(failure);
        return false;
    }
    bool done = false;
    if (LockRun(db, runID, &failure)) {
        UndoWrites writes;
        const UndoImportPlan plan = Plan(db, runID, leaveEmailed, &writes);
        if (const QString refusal = UndoRefusalText(plan, leaveEmailed); !refusal.isEmpty()) {
            *error = refusal;
        } else if (!RecordUndo(db, plan, &failure)) {
            // RecordUndo failed without a database error, so another undo took the run after this
            // plan was read. The copy is marked to match, which yields the text for a run already
            // undone.
            UndoImportPlan taken = plan;
            taken.alreadyUndone = true;
            *error = failure.number != 0 ? DatabaseErrorText(failure) : UndoRefusalText(taken, leaveEmailed);
        } else if (!WriteUndo(db, writes, &failure) || !db.TryExecute(QStringLiteral("COMMIT"), &failure)) {
            *error = DatabaseErrorText(failure);
        } else {
            done = true;
        }
    } else {
        *error = DatabaseErrorText(failure);
    }
    // A refusal needs the rollback as much as an error does, since the transaction and its locks
    // are open by then. An error of the rollback is dropped to keep the first reason in `error`.
    if (!done) {
        DbError ignored;
        db.TryExecute(QStringLiteral("ROLLBACK"), &ignored);
    }
    return done;
}

// The conversation around DoUndoImport: refusal, the question about mailed orders, the
// confirmation, then the undo. No transaction is held while a message box is open.
UndoOutcome UndoImport(Database& db, int runID)
{
    UndoImportPlan plan = PlanUndoImport(db, runID);
    // Passing true keeps mailed orders from being a refusal at this stage, as they get a question
    // of their own below.
    if (const QString refusal = UndoRefusalText(plan, true); !refusal.isEmpty()) {
        prompter().Message(refusal, Prompter::Buttons::Ok, Prompter::Icon::Warning, kUndoCaption);
        return UndoOutcome::Refused;
    }
    // Stays false when no order was mailed so far. If one is mailed while the confirmation is
    // open, DoUndoImport then refuses rather than leaving out an order the user was never asked
    // about.
    const bool leaveEmailed = !plan.emailed.isEmpty();
    if (leaveEmailed) {
        const QString question = QStringLiteral("These orders of import %1 were e-mailed since it wrote them:\r\n%2"
                                                "\r\n\r\nUndo the rest of the import and leave these orders as they "
                                                "are?")
                                     .arg(runID)
                                     .arg(RowsText(plan.emailed));
        if (prompter().Message(question, Prompter::Buttons::YesNo, Prompter::Icon::Question, kUndoCaption)
            != Prompter::Answer::Yes)
            return UndoOutcome::Refused;
        // Planned again so that the confirmation counts leave out the mailed orders and count the
        // users kept because of them.
        plan = PlanUndoImport(db, runID, true);
    }
    if (prompter().Message(UndoConfirmationText(plan), Prompter::Buttons::YesNo, Prompter::Icon::Question, kUndoCaption)
        != Prompter::Answer::Yes)
        return UndoOutcome::Cancelled;
    QString error;
    if (!DoUndoImport(db, runID, leaveEmailed, &error)) {
        prompter().Message(error, Prompter::Buttons::Ok, Prompter::Icon::Warning, kUndoCaption);
        return UndoOutcome::Failed;
    }
    return UndoOutcome::Undone;
}

namespace {

// A run that did not end has an invalid end time, which becomes an empty cell.
QString TimeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

// What the run's last column says: how it ended, and whether it was undone.
QString OutcomeText(const ImportRunRecord& run)
{
    if (run.undoOf != 0)
        return QStringLiteral("Undo of run %1. %2").arg(run.undoOf).arg(run.outcome);
    // An empty outcome means EndRunHistory did not fill in the record, as after a program stopped
    // in mid-run.
    const QString ended = run.outcome.isEmpty() ? QStringLiteral("Did not end") : run.outcome;
    return run.undoneBy != 0 ? ended + QStringLiteral("; undone by run %1").arg(run.undoneBy) : ended;
}

} // namespace

// The cells go by position, so a change of their order must be matched wherever they are shown.
// Skipped users and orders share one cell: 3 and 2 show as 5.
QStringList ImportRunTexts(const ImportRunRecord& run)
{
    const ImportCounts& c = run.counts;
    const bool undo = run.undoOf != 0;
    // An undo has no counts of its own, so its cells stay blank instead of showing zeros; its
    // numbers stand in the outcome text.
    const auto count = [undo](int n) { return undo ? QString() : QString::number(n); };
    return {QString::number(run.runID),
            TimeText(run.started),
            TimeText(run.ended),
            run.resellerName,
            QDir::toNativeSeparators(run.fileName),
            QString::number(run.fileSize),
            count(c.records),
            count(c.newUsers),
            count(c.updatedUsers),
            count(c.newOrders),
            count(c.updatedOrders),
            count(c.skippedUsers + c.skippedOrders),
            OutcomeText(run)};
}
