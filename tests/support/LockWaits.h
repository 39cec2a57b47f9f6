#pragma once

#include "data/Database.h"

// Whether a session of this PostgreSQL database waits for a lock (a row, a transaction's key, an advisory lock),
// asked through `db`: a test that holds a lock on one connection waits on this before it lets go.
inline bool SomeoneWaitsForALock(Database& db)
{
    RecordSet waiting = db.OpenRecordset(QStringLiteral(
        "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'"));
    return waiting.Fields(0).value.toInt() > 0;
}
