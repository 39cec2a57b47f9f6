#pragma once

#include "app/frmMain.h"
#include "common/CrossWindowValues.h"
#include "common/Grid.h"
#include "data/StoredText.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"

#include <QComboBox>
#include <QLabel>
#include <memory>

// A fresh database with a scripted prompter, and the rows of the orders list written as the program stores
// them (free texts encoded, lookup names as typed).
struct OrdersFixture
{
    // Declared before the prompter, so it is constructed first and destroyed last.
    TempDatabase db;
    ScriptedPrompter prompter;

    explicit OrdersFixture(SqlEngine engine = TestEngine())
        : db(engine)
    {
        ResetCrossWindowValues();
    }

    int Insert(const QString& sql) const
    {
        db.Exec(sql);
        // The key belongs to the latest insert, so it has to be read before another row is added.
        return static_cast<int>(gDatabase->LastInsertRowId());
    }
    int AddProduct(const QString& name) const
    {
        // Encoding turns an apostrophe into U+00FF, so the name can stand between plain quotes.
        return Insert(QStringLiteral("INSERT INTO Products (ProductName) VALUES ('%1')").arg(EncodeForDatabase(name)));
    }
    int AddReseller(const QString& name) const
    {
        // No quotes around %1 here: QuoteForDatabase supplies them.
        return Insert(QStringLiteral("INSERT INTO Resellers (name) VALUES (%1)").arg(QuoteForDatabase(name)));
    }
    int AddUser(const QString& name, const QString& email) const
    {
        return Insert(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('%1', '%2')")
                          .arg(EncodeForDatabase(name), EncodeForDatabase(email)));
    }
    // `emailSent` is "Yes", "No" or "NULL".
    int AddOrder(int user, int product, int reseller, const QString& emailSent = QStringLiteral("No")) const
    {
        // The word goes in unquoted, so "NULL" gives a real null rather than a text.
        return Insert(
            QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, EmailSent) VALUES (%1, %2, %3, %4)")
                .arg(user)
                .arg(product)
                .arg(reseller)
                .arg(emailSent));
    }
    void SetPref(const QString& key, const QString& value) const
    {
        db.Exec(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES ('%1', '%2')")
                    .arg(key, EncodeForDatabase(value)));
    }
    QString Pref(const QString& key) const
    {
        // The text comes back as stored, not decoded.
        return db.Scalar(QStringLiteral("SELECT fieldValue FROM Preferences WHERE fieldName = '%1'").arg(key))
            .toString();
    }

    // The main window after its load, shown as the program shows it.
    std::unique_ptr<frmMain> Open() const
    {
        auto window = std::make_unique<frmMain>();
        window->Load(db.Dir());
        window->show();
        window->RestoreLastSelectedProduct();
        return window;
    }
};

inline Grid& GridOf(const frmMain& window)
{
    return *window.findChild<Grid*>(QStringLiteral("grid"));
}

inline QComboBox& ProductsOf(const frmMain& window)
{
    return *window.findChild<QComboBox*>(QStringLiteral("productsCombo"));
}

inline QString PanelText(const frmMain& window, int panel)
{
    return window.findChild<QLabel*>(QStringLiteral("panel%1").arg(panel))->text();
}

inline void Choose(frmMain& window, const QString& entry)
{
    // An entry that is not in the list gives index -1, which leaves nothing chosen.
    QComboBox& combo = ProductsOf(window);
    combo.setCurrentIndex(combo.findText(entry));
}

// The texts of one data row, columns 1 to 11.
inline QStringList RowTexts(const Grid& grid, int row)
{
    // Column 0 is skipped, so index 0 of the result is column 1.
    QStringList texts;
    for (int col = 1; col <= grid.MaxCols(); ++col)
        texts << grid.CellText(col, row);
    return texts;
}

// The data rows that hold any text.
inline int FilledRows(const Grid& grid)
{
    int filled = 0;
    for (int row = 1; row <= grid.MaxRows(); ++row)
        filled += RowTexts(grid, row).join(QString()).isEmpty() ? 0 : 1;
    return filled;
}
