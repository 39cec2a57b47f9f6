#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// The product editor ("Product Information") for gCurrentProductID, 0 for a new product.
class frmProductInfo : public QDialog
{
    Q_OBJECT
public:
    // The one product editor, created when first used.
    static frmProductInfo& Instance();
    // Opens the editor modal over `owner` for gCurrentProductID; true when it saved.
    static bool OpenModal(QWidget* owner);
    // Opens the editor for a new product with its name already typed (the import's "create this new product
    // now"); the new product's key once saved, 0 when cancelled.
    static int OpenForNewProduct(QWidget* owner, const QString& productName);

    // What opening does before the modal loop: the mail accounts, then the product of gCurrentProductID.
    void Load();
    void LoadProductInformation(int inProductID);
    // The "&OK" steps; true when the product was written (the editor is then closed).
    bool Save();

private:
    explicit frmProductInfo(QWidget* parent = nullptr);
    void ChooseInto(QLineEdit* box, const char* title, const char* kind);

    QLineEdit* txtProductName;
    QLineEdit* txtPrice;
    QComboBox* cmbMailAccounts;
    QLineEdit* txtFile;
    QPushButton* btnChooseMail;
    QLineEdit* txtSubject;
    QLineEdit* txtAttachment;
    QPushButton* btnChooseAttach;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    int m_savedProductID = 0;
    // The price as opening showed it: an unchanged box does not rewrite the stored price.
    QString m_shownPrice;
};
