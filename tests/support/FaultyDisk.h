#pragma once

#include <QtGlobal>

// A SQLite VFS over the system's one, made the default while it lives: the files of the connections opened
// meanwhile go through it. It can slow every flush to disk, as a hard disk or a network share does, and it can
// fill the disk. Close those connections before it ends.
class FaultyDisk
{
public:
    FaultyDisk();
    ~FaultyDisk();
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    // Every sync of a file waits this long before it is made.
    void SlowSyncs(int milliseconds);
    // From now on, the writes that grow a file may add `bytes` to the files in all, and what a file gives up when
    // it is cut short or deleted is room again; a write past the room fails as on a full disk. A negative number:
    // no limit.
    void FillAfter(qint64 bytes);
};
