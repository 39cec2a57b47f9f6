#pragma once

#include <QString>

// On PostgreSQL, the lock a new user's address check and insert hold until their transaction ends, so that two
// users adding one address at once add it once: the user editor takes it, and so does each group of an
// import's lines. The program's own number (the letters vlmr), then the lock's.
inline QString NewUserAddressLockSql()
{
    return QStringLiteral("SELECT pg_advisory_xact_lock(1986817394, 1)");
}
