#pragma once

#include "import/ImportHistory.h"

#include <QDialog>

class Grid;
class QPushButton;

// "Import History": the recorded import runs and their undos, newest first, with their counts; "Undo Import"
// undoes the chosen run.
class frmImportHistory : public QDialog
{
    Q_OBJECT
public:
    explicit frmImportHistory(QWidget* parent = nullptr);

    // Lists the runs afresh.
    void Load();
    // Undoes the run of the grid's current row, through the prompter, and lists the runs again.
    void UndoChosenRun();
    // True once a run was undone while the window was open: the lists behind it show what is gone.
    bool UndidAny() const { return m_undidAny; }

private:
    Grid* grid;
    QPushButton* cmdUndo;
    QList<ImportRunRecord> m_runs;
    bool m_undidAny = false;
};
