#pragma once

#include <QDialog>

class Grid;
class QPushButton;

// The products list ("Edit Products"), modal over the main window.
class frmProducts : public QDialog
{
    Q_OBJECT
public:
    // The one products list, created when first used.
    static frmProducts& Instance();
    // Opens the list modal over `owner`.
    static void OpenModal(QWidget* owner);

    // What opening does before the modal loop: fill and prepare the grid, row 1 current, the stored widths.
    void Load();

    void LoadProducts();
    void PrepareGrid();
    // True when no order names the product.
    static bool AllowDeletion(int inID);
    void LoadPreferences();
    void SavePreferences();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    explicit frmProducts(QWidget* parent = nullptr);
    // The key of the current row's product; 0 when the row holds none.
    int CurrentProductID() const;
    void Info();
    void Delete();
    void CloseList();
    void GridDoubleClicked(int col, int row);

    Grid* grid;
    QPushButton* btnDelete;
    QPushButton* btnNew;
    QPushButton* btnInfo;
    QPushButton* OKButton;
};

// Refills the main window's product selector and chooses again, by its key, the product that was chosen;
// "<none>" when that product is gone. Nothing without a main window.
void RefreshMainProducts();
