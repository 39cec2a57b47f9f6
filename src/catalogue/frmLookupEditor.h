#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class BoundTable;
class Grid;
struct LookupEditorDefinition;

// The five lookup tables that their editors edit in place.
enum class LookupTable { Resellers, UserStatus, OrderStatus, Devices, MailAccounts };

// What two of the editors' buttons do in other subsystems' windows, handed in by app/, which knows those
// windows: "Edit File Format..." with the current reseller, "Send &Test Message" with the current account as the
// grid holds it, saved or not: its key (0 when new), its cells by column name in lower case (as either engine
// names them), and the password typed into it
// (nullopt for the saved one).
struct LookupRowActions
{
    std::function<void(int resellerID, QWidget* owner)> editFileFormat;
    std::function<void(
        qint32 accountID, const QHash<QString, QString>& cells, const std::optional<QString>& typedPassword)>
        sendTestMessage;
};

// The lookup editors (frmResellers, frmUserStatus, frmOrderStatus, frmDevices, frmMailAccounts): one window
// per table, all of this one kind, each configured by its line of the table of editors. The grid is bound to
// the table through a connection of its own; edits are written on OK, a row is deleted at once.
class frmLookupEditor : public QDialog
{
    Q_OBJECT
public:
    // The one editor of the table, created when first used.
    static frmLookupEditor& Instance(LookupTable which);
    // Opens the editor modal over `owner`; true when OK wrote the changes.
    static bool OpenModal(LookupTable which, QWidget* owner);
    static void SetRowActions(LookupRowActions actions);
    ~frmLookupEditor() override;

    // What opening does before the modal loop: read the table afresh, prepare the grid, restore the widths.
    void Load();
    void PrepareGrid();
    // True when the window's guard query finds no row that refers to the key.
    bool AllowDeletion(qint64 key) const;
    void LoadPreferences();
    void SavePreferences();

protected:
    void done(int result) override;

private:
    explicit frmLookupEditor(const LookupEditorDefinition& definition, QWidget* parent = nullptr);
    void FillGrid();
    void CellEdited(int col, int row);
    void Delete();
    void EditFileFormat();
    void SendTestMessageOfRow();
    void Ok();

    const LookupEditorDefinition& m_definition;
    std::unique_ptr<BoundTable> m_table;
    Grid* grid;
};
