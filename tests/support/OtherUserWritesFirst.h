#pragma once

#include "data/Database.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A second user of the SQLite file who writes a row after this program looked for it and found none: through a
// second connection, as the program's statement that begins with `trigger` starts, once.
class OtherUserWritesFirst
{
public:
    OtherUserWritesFirst(const QString& path, const QByteArray& trigger, const QString& statement);
    ~OtherUserWritesFirst();
    OtherUserWritesFirst(const OtherUserWritesFirst&) = delete;
    OtherUserWritesFirst& operator=(const OtherUserWritesFirst&) = delete;

    // The other user's failure, if its write failed.
    QString failure;

private:
    static int OnStatement(unsigned, void* context, void*, void* sql);

    QByteArray m_trigger;
    QString m_statement;
    std::unique_ptr<Database> m_connection;
    bool m_done = false;
};
