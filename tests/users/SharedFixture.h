#pragma once

#include "app/WindowControls.h"
#include "common/CrossWindowValues.h"
#include "data/StoredText.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDatabase.h"
#include "users/frmUserInfo.h"

#include <memory>

// One database as two users share it: gDatabase is this user's connection, `other` another user's.
struct SharedDatabase
{
    TempDatabase db;
    ScriptedPrompter prompter;
    std::unique_ptr<Database> other;

    explicit SharedDatabase(SqlEngine engine = TestEngine())
        : db(engine)
        , other(Connection())
    {
        ResetCrossWindowValues();
    }

    static std::unique_ptr<Database> Connection()
    {
        DbError error;
        std::unique_ptr<Database> connection = OpenSecondConnection(&error);
        if (!connection)
            throw DatabaseFailure(error);
        return connection;
    }
    // Inserts one row and gives its key, the table's first column.
    int Insert(const QString& sql) const { return db.Scalar(sql + QStringLiteral(" RETURNING *")).toInt(); }
    int AddUser(const QString& name, const QString& email) const
    {
        return Insert(QStringLiteral("INSERT INTO Users (Name, Email) VALUES ('%1', '%2')")
                          .arg(EncodeForDatabase(name), EncodeForDatabase(email)));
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

inline QString ChangedByAnotherUser(const char* what)
{
    return QStringLiteral("This %1 was changed by another user since you opened it; your changes were not saved. Note "
                          "them, cancel this window and open the %1 again.")
        .arg(QLatin1String(what));
}
