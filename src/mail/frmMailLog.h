#pragma once

#include <QDialog>

class Grid;
class QLineEdit;

// "Mail Log": the send log in a grid, newest first, sorted by a header click and searched with "&Find".
class frmMailLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmMailLog(QWidget* parent = nullptr);

    // Lists the log afresh.
    void Load();

private:
    Grid* grid;
    QLineEdit* txtToFind;
};
