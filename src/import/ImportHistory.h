#pragma once

// The import history: each import run that writes anything is recorded (ImportRuns), with every user and order it
// inserted or updated (ImportedUsers, ImportedOrders), so that a run can be undone later. Qt Core only: the
// window and the command line both call it.

#include "import/Import.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Database;
struct ImportRun;

// One recorded run, or an undo of one (`undoOf`), as the history lists it.
struct ImportRunRecord
{
    int runID = 0;
    QDateTime started;
    // Invalid for a run that never reached its end (the program was stopped).
    QDateTime ended;
    int resellerID = 0;
    QString resellerName;
    QString fileName;
    qint64 fileSize = 0;
    ExistingAction userAction = ExistingAction::Update;
    ExistingAction orderAction = ExistingAction::Skip;
    ImportCounts counts;
    // "Finished", "Failed", "Product not found", or empty for a run that did not end.
    QString outcome;
    // For an undo's record: the run it undid; 0 for an import.
    int undoOf = 0;
    // The record of the undo that undid this run; 0 while it is not undone.
    int undoneBy = 0;
};

// The recorded runs and undos, newest first.
QList<ImportRunRecord> ListImportRuns(Database& db);
// A run's texts as the history lists it: its number, start, end, reseller, file, size, lines, new and updated
// users, new and updated orders, skipped users and orders, and how it ended.
QStringList ImportRunTexts(const ImportRunRecord& run);

// A user or an order of a run, as a refusal names it.
struct ImportedRow
{
    bool order = false;
    int key = 0;
    // The user's name and e-mail address, or the order's reseller order ID.
    QString text;
    bool operator==(const ImportedRow&) const = default;
};

// What undoing a run would do, and what keeps it from being done.
struct UndoImportPlan
{
    int runID = 0;
    // No such run, or the record of an undo.
    bool notFound = false;
    // For the record of an undo: the run it undid.
    int undoOf = 0;
    bool alreadyUndone = false;
    int ordersToRemove = 0;
    int ordersToRestore = 0;
    int usersToRemove = 0;
    int usersToRestore = 0;
    // Users the run inserted that keep an order of another run, or one left here: they stay.
    int usersKept = 0;
    // Rows the run wrote that are no longer there: nothing is done for them.
    int rowsGone = 0;
    // Rows written since the run wrote them: the undo is refused.
    QList<ImportedRow> changed;
    // Orders the run wrote that were e-mailed since: the undo leaves them, or is refused.
    QList<ImportedRow> emailed;
    bool CanUndo(bool leaveEmailed) const
    {
        return !notFound && !alreadyUndone && changed.isEmpty() && (leaveEmailed || emailed.isEmpty());
    }
};

// Works out what undoing run `runID` would do; `leaveEmailed` leaves its e-mailed orders as they are.
UndoImportPlan PlanUndoImport(Database& db, int runID, bool leaveEmailed = false);

enum class UndoOutcome { Undone, Cancelled, Refused, Failed };

// Undoes run `runID` through the prompter: refuses, naming the rows, when it cannot be done; offers to leave the
// orders e-mailed since; shows what it will do and asks; then removes the orders the run inserted and the users it
// inserted that have no other order, and puts back the earlier values of what it updated, in one transaction,
// which also records the undo.
UndoOutcome UndoImport(Database& db, int runID);

// Why the plan cannot be done as it stands, naming the rows; empty when it can. `leaveEmailed`: its e-mailed orders
// are to be left as they are.
QString UndoRefusalText(const UndoImportPlan& plan, bool leaveEmailed);
// What the undo will do, as its question shows it.
QString UndoConfirmationText(const UndoImportPlan& plan);

// The undo itself, without questions: false with *error when the plan no longer holds or a write failed, and
// nothing is written.
bool DoUndoImport(Database& db, int runID, bool leaveEmailed, QString* error);

// The recording, called by the import engine. A preview records nothing.
// Writes the run's record when its file is open; its rows follow in the same transactions as the writes.
void StartRunHistory(ImportRun& run, const QString& path);
// Prepares the statements that record a written user or order.
void PrepareRowHistory(ImportRun& run);
// Writes the run's record in the open transaction: with a new key, or (`withKey`) with the run's.
void InsertRunRecord(ImportRun& run, bool withKey);
// At the start of a group's transaction, until the record is known to be kept: writes it again when the group it
// went with was rolled back.
void KeepRunRecord(ImportRun& run);
// What a row held before an update, or after the run's insert or update of it.
enum class RowImage { Earlier = 0, Inserted = 1, Updated = 2 };
void RecordUser(ImportRun& run, RowImage image, int userID);
void RecordOrder(ImportRun& run, RowImage image, int orderID);
// The parts a group's set-based writes on PostgreSQL add to record their rows: the RETURNING of a user's or an
// order's insert or update (`prefix` names the updated table), and the statements after the group's own writes.
QString GroupReturning(bool orders, const QString& prefix);
QString GroupHistorySql(const ImportRun& run);
// Completes the run's record with its end, counts and outcome; a run that wrote nothing leaves none.
void EndRunHistory(ImportRun& run, ImportOutcome outcome);
