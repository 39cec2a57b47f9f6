#pragma once

#include "mail/SendEmails.h"

#include <QDialog>

class Grid;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

// A list's grid as the general e-mail reads it: rows 1 to MaxRows.
class GridRecipients : public RecipientList
{
public:
    explicit GridRecipients(Grid& grid)
        : m_grid(grid)
    {
    }
    int RowCount() const override;
    QString CellText(int col, int row) const override;
    int ActiveCol() const override;
    int ActiveRow() const override;
    void SetActive(int col, int row) override;

private:
    Grid& m_grid;
};

// "Send General Email": a template, an attachment and a subject sent through one mail account to every row
// of the list that opened it (the main window's orders or the users list; gGeneralEmailList says which).
class frmSendGeneralEmail : public QDialog
{
    Q_OBJECT
public:
    static frmSendGeneralEmail& Instance();

    // Fills the accounts, restores the kept choices and takes `list` as the grid to send to; the list's
    // column 1 holds the name, column 2 the address.
    void Load(Grid& list);
    // Open, then modal over `owner`.
    void OpenModal(QWidget* owner, Grid& list);

    // "&Send": checks the template, the subject and the account, asks, and runs SendGeneralEmails; after a run
    // that stopped at a failure, the same template and subject may go to the rest of the list: everyone the
    // stopped run did not reach, whatever rows changed since.
    void SendToList();
    void ChooseTemplate();
    void ChooseAttachment();
    void LoadPreferences();
    void SavePreferences();

    // Stores the kept choices, however the window closes.
    void reject() override;

private:
    explicit frmSendGeneralEmail(QWidget* parent = nullptr);

    QComboBox* cmbMailAccounts;
    QLineEdit* txtSubject;
    QLineEdit* txtFile;
    QLineEdit* txtAttachment;
    QProgressBar* progressBar;
    QLabel* panels[2];
    Grid* m_list = nullptr;
    // The last run when it stopped at a failure, to offer the rest of the list with the same template and subject.
    struct Stop
    {
        bool stopped = false;
        QString file;
        QString subject;
        GeneralOutcome run;
    } m_stop;
};
