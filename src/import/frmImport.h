#pragma once

#include "import/Import.h"

#include <QDialog>
#include <QElapsedTimer>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;

// The import window ("Import Reseller's Orders File"): the choices of a run, which it remembers, and the
// button that runs the import engine with them.
class frmImport : public QDialog, private ImportHost
{
    Q_OBJECT
public:
    static frmImport& Instance();

    // Loads the window afresh (lists and preferences) and shows it modal over `owner`.
    void OpenModal(QWidget* owner);
    // Load: fills the three lists and loads the preferences.
    void Load();
    void LoadPreferences();
    void SavePreferences();
    // The import button: checks the choices and runs the import engine.
    void Import();
    // The preview button: the same run, which writes nothing, and the window that shows what it found.
    void Preview();
    void ChooseLogFile();
    void EditFileFormat();

    void done(int result) override;

private:
    explicit frmImport(QWidget* parent = nullptr);
    // The window's choices for a run; false, after the message, when one of the three lists has none.
    bool ReadChoices(ImportInputs* inputs);

    void ShowStatus(int panel, const QString& text) override;
    void CreateProduct(const QString& productName) override;
    void SelectListedProduct(const QString& productName) override;

    QComboBox* cmbResellers;
    QComboBox* cmbUserStatus;
    QComboBox* cmbDevices;
    QButtonGroup* btnUsers;
    QButtonGroup* btnOrders;
    QLineEdit* txtLogFile;
    QStatusBar* statusBar;
    QLabel* panels[3] = {};
    // The panels are repainted at most every 30 ms while an import runs.
    QElapsedTimer m_lastPaint;
};
