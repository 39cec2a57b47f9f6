#include "catalogue/frmProductInfo.h"

#include "catalogue/ProductStore.h"
#include "catalogue/frmProducts.h"
#include "common/ComboFillers.h"
#include "common/Controls.h"
#include "common/CrossWindowValues.h"
#include "common/Globals.h"
#include "common/Prompter.h"
#include "data/DBUtil.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

// The window belongs to its last owner and is destroyed with it; the QPointer is then null and a
// new one is made.
frmProductInfo& frmProductInfo::Instance()
{
    static QPointer<frmProductInfo> instance;
    if (!instance)
        instance = new frmProductInfo;
    return *instance;
}

bool frmProductInfo::OpenModal(QWidget* owner)
{
    frmProductInfo& editor = Instance();
    editor.Load();
    PlaceOver(editor, owner);
    return editor.exec() == QDialog::Accepted;
}

// Sets gCurrentProductID to 0 itself, so the caller's former choice is lost. The key comes from
// m_savedProductID, since Save does not put the new key into gCurrentProductID.
int frmProductInfo::OpenForNewProduct(QWidget* owner, const QString& productName)
{
    g().gCurrentProductID = 0;
    frmProductInfo& editor = Instance();
    editor.Load();
    // Typed after Load, which clears the box.
    editor.txtProductName->setText(productName);
    PlaceOver(editor, owner);
    return editor.exec() == QDialog::Accepted ? editor.m_savedProductID : 0;
}

frmProductInfo::frmProductInfo(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
    , txtProductName(MakeNamed<QLineEdit>(this, "txtProductName"))
    , txtPrice(MakeNamed<QLineEdit>(this, "txtPrice"))
    , cmbMailAccounts(MakeNamed<QComboBox>(this, "cmbMailAccounts"))
    , txtFile(MakeNamed<QLineEdit>(this, "txtFile"))
    , btnChooseMail(MakeButton(this, "btnChooseMail", QStringLiteral("...")))
    , txtSubject(MakeNamed<QLineEdit>(this, "txtSubject"))
    , txtAttachment(MakeNamed<QLineEdit>(this, "txtAttachment"))
    , btnChooseAttach(MakeButton(this, "btnChooseAttach", QStringLiteral("...")))
    , OKButton(MakeButton(this, "OKButton", QStringLiteral("&OK")))
    , CancelButton(MakeButton(this, "CancelButton", QStringLiteral("&Cancel")))
{
    setObjectName(QStringLiteral("frmProductInfo"));
    setWindowTitle(QStringLiteral("Product Information"));
    OKButton->setDefault(true);
    for (QPushButton* chooser : {btnChooseMail, btnChooseAttach})
        chooser->setFixedWidth(chooser->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    txtFile->setMinimumWidth(fontMetrics().averageCharWidth() * 40);

    auto* top = new QGridLayout;
    top->addWidget(PlainLabel(QStringLiteral("Product Name:")), 0, 0);
    top->addWidget(txtProductName, 0, 1);
    top->addWidget(PlainLabel(QStringLiteral("Product Price:")), 1, 0);
    top->addWidget(txtPrice, 1, 1);

    auto* frame = new QGroupBox(QStringLiteral("Registration Template Email:"), this);
    auto* mail = new QGridLayout(frame);
    mail->addWidget(PlainLabel(QStringLiteral("Mail Account:")), 0, 0);
    mail->addWidget(cmbMailAccounts, 0, 1, 1, 2);
    mail->addWidget(PlainLabel(QStringLiteral("Email Template File:")), 1, 0);
    mail->addWidget(txtFile, 1, 1);
    mail->addWidget(btnChooseMail, 1, 2);
    mail->addWidget(PlainLabel(QStringLiteral("Email Subject:")), 2, 0);
    mail->addWidget(txtSubject, 2, 1, 1, 2);
    mail->addWidget(PlainLabel(QStringLiteral("Email Attacment:")), 3, 0);
    mail->addWidget(txtAttachment, 3, 1);
    mail->addWidget(btnChooseAttach, 3, 2);

    auto* tipTitle = PlainLabel(QStringLiteral("Tip:"));
    QFont bold = tipTitle->font();
    bold.setBold(true);
    tipTitle->setFont(bold);
    auto* tip = PlainLabel(QStringLiteral("You can use $UserName, $DeviceUniqueName, $RegCode, $ResellerName and "
                                          "$ResellerOrderID in the email body or subject"));
    tip->setWordWrap(true);
    auto* tipRow = new QHBoxLayout;
    tipRow->addWidget(tipTitle, 0, Qt::AlignTop);
    tipRow->addWidget(tip, 1);

    auto* buttons = ButtonRow({}, {OKButton, CancelButton});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(frame);
    layout->addLayout(tipRow);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnChooseMail, &QPushButton::clicked, this, [this] {
        ChooseInto(txtFile, "Please choose an email template:", "template");
    });
    connect(btnChooseAttach, &QPushButton::clicked, this, [this] {
        ChooseInto(txtAttachment, "Please choose an attachment:", "attachment");
    });
    connect(OKButton, &QPushButton::clicked, this, &frmProductInfo::Save);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void frmProductInfo::Load()
{
    m_savedProductID = 0;
    RefillCombo(*cmbMailAccounts, FillMailAccountsCombo);
    for (QLineEdit* box : {txtProductName, txtFile, txtAttachment, txtSubject, txtPrice})
        box->clear();
    LoadProductInformation(g().gCurrentProductID);
    m_shownPrice = txtPrice->text();
    txtProductName->setFocus();
}

void frmProductInfo::LoadProductInformation(int inProductID)
{
    const std::optional<Product> product = ReadProduct(inProductID);
    if (!product)
        return;
    SelectComboByItemData(*cmbMailAccounts, product->emailAccount);
    txtProductName->setText(product->name);
    txtFile->setText(product->emailFileName);
    txtAttachment->setText(product->attachFileName);
    txtSubject->setText(product->subject);
    txtPrice->setText(product->price ? FormatPrice(*product->price) : QString());
}

void frmProductInfo::ChooseInto(QLineEdit* box, const char* title, const char* kind)
{
    const QString path = ChooseOpenFile(QLatin1String(title), kind);
    if (!path.isEmpty())
        box->setText(path);
}

bool frmProductInfo::Save()
{
    Product product;
    product.name = txtProductName->text();
    product.emailFileName = txtFile->text();
    product.attachFileName = txtAttachment->text();
    product.subject = txtSubject->text();
    product.emailAccount = GetComboItemData(*cmbMailAccounts, -1);
    const int productID = g().gCurrentProductID;
    bool rounded = false;
    // An untouched box keeps the stored price, whatever its decimals.
    if (productID == 0 || txtPrice->text() != m_shownPrice) {
        double price = 0;
        int errorNumber = 0;
        if (!txtPrice->text().isEmpty() && !ConvertToPrice(txtPrice->text(), &price, &rounded, &errorNumber)) {
            prompter().Message(QStringLiteral("Wrong price (error %1)").arg(errorNumber));
            return false;
        }
        product.price = price;
    }
    if (product.name.isEmpty() || product.emailFileName.isEmpty() || product.subject.isEmpty()
        || product.emailAccount == 0) {
        prompter().Message(QStringLiteral("You must select an Email account, Email File Name and specify the Subject"));
        return false;
    }
    if (productID == 0 && GetProductIDByName(product.name) != 0) {
        prompter().Message(QStringLiteral("A Product with the same name already exists in the database"));
        return false;
    }
    DbError error;
    const int savedID = WriteProduct(productID, product, &error);
    if (savedID == 0) {
        ReportDatabaseError(error);
        return false;
    }
    if (rounded)
        prompter().Message(QStringLiteral("The price %1 was saved rounded to two decimals: %2")
                               .arg(txtPrice->text(), FormatPrice(*product.price)));
    m_savedProductID = savedID;
    frmProducts& list = frmProducts::Instance();
    if (list.isVisible())
        list.LoadProducts();
    RefreshMainProducts();
    accept();
    return true;
}
