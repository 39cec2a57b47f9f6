#pragma once

#include "data/Schema.h"

#include <QString>

// A row of MailAccounts as the runs use it; texts are stored as typed.
struct MailAccount
{
    QString server;
    bool authentication = false;
    QString userName;
    // The stored form until ReadAccountPassword; then readable, and only ever handed to Send.
    QString password;
    QString name;
    QString address;
    // A CA file to verify the server with, for an internal server the system's certificates do not vouch for;
    // "" for the system's.
    QString caFile;
    // How many SMTP sessions a run keeps open to the server at once; 1 for servers that limit connections.
    int parallelConnections = kDefaultParallelConnections;
    // The row's key; 0 for settings not read from the table.
    qint32 id = 0;
};

// False when no account has this key.
bool ReadMailAccount(qint32 accountID, MailAccount* account);
// Turns the stored password into readable form when the account logs in (and drops it otherwise). A
// password that cannot be turned back is reported, without its value, and gives false. One an earlier version
// stored readable is stored sealed from now on.
bool ReadAccountPassword(MailAccount* account);
