#pragma once

#include "app/OrdersFixture.h"
#include "app/WindowControls.h"
#include "users/frmUserInfo.h"

#include <QLineEdit>

// The orders fixture with the lookup rows an order refers to, and the user editor opened as its openers do.
struct UsersFixture : OrdersFixture
{
    int product = AddProduct(QStringLiteral("Alpha"));
    int reseller = AddReseller(QStringLiteral("Shop"));
    int device = db.Scalar(QStringLiteral("SELECT MIN(ID) FROM DeviceType")).toInt();
    int firstUserStatus = db.Scalar(QStringLiteral("SELECT MIN(StatusID) FROM UserStatuses")).toInt();

    int AddUserOrder(int user, const QString& resellerOrderID, int deviceType = 0) const
    {
        return Insert(QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, DeviceType, ResellerOrderID, "
                                     "EmailSent) VALUES (%1, %2, %3, %4, %5, No)")
                          .arg(user)
                          .arg(product)
                          .arg(reseller)
                          .arg(deviceType ? deviceType : device)
                          .arg(QuoteForDatabase(resellerOrderID)));
    }
    int Count(const char* table) const
    {
        return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
    }
    // The user editor for `userID` (0: a new user), shown but not modal, as the tests drive it.
    std::unique_ptr<frmUserInfo> Editor(int userID) const
    {
        g().gCurrentUserID = userID;
        auto editor = std::make_unique<frmUserInfo>(nullptr);
        editor->show();
        return editor;
    }
};

inline void Type(const QWidget* window, const char* box, const QString& text)
{
    Control<QLineEdit>(window, box)->setText(text);
}

inline QString BoxText(const QWidget* window, const char* box)
{
    return Control<QLineEdit>(window, box)->text();
}
