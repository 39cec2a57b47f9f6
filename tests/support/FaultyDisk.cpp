/*
 * Puts a thin layer between SQLite and the system's VFS that can delay syncs and run out of disk
 * space. Open wraps each system file in a FaultyFile, whose method table sends SQLite's calls
 * through the functions here and on to the real file. The delay and the remaining room are globals
 * shared by all files, so the limit covers database and journal together. The constructor sets
 * gSystem before it registers the layer, because every VFS function here relies on it.
 */
#include "support/FaultyDisk.h"

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sqlite3.h>
#include <thread>

namespace {

sqlite3_vfs* gSystem = nullptr;
// Atomic, as a test may change these while another thread is inside SQLite.
std::atomic<int> gSyncDelayMs{0};
// Bytes by which files may still grow: negative is no limit, 0 a full disk.
std::atomic<qint64> gRoom{-1};

// SQLite sees only `base`, so it must stay the first member for the cast in Real to hold. `real`
// is allocated in Open and freed in Close.
struct FaultyFile
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<FaultyFile*>(file)->real;
}

// The wrapper's own memory belongs to SQLite; only the system's file object is freed here, even if
// closing it failed.
int Close(sqlite3_file* file)
{
    sqlite3_file* real = Real(file);
    const int rc = real->pMethods->xClose(real);
    sqlite3_free(real);
    return rc;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

// The room a write takes: what it adds past the file's end.
bool TakeRoom(sqlite3_file* real, int amount, sqlite3_int64 offset)
{
    // Without a limit the loop is skipped. Writing 4096 bytes at offset 2048 of a 4096-byte file
    // grows it by 2048, so a room of 3000 falls to 952; a write inside the file takes nothing.
    for (qint64 room = gRoom.load(); room >= 0;) {
        sqlite3_int64 size = 0;
        if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
            return false;
        const qint64 growth = qMax<qint64>(0, offset + amount - size);
        if (growth > room)
            return false;
        // If another thread changed the room first, the exchange fails and loads the new value
        // into `room`, and the growth is worked out again.
        if (gRoom.compare_exchange_weak(room, room - growth))
            return true;
    }
    return true;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Room is taken before anything is written, so a refused write leaves the file as it was.
    if (!TakeRoom(Real(file), amount, offset))
        return SQLITE_FULL;
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}

void GiveRoom(qint64 bytes)
{
    // The condition does all the work. It leaves a negative room alone, since adding to it would
    // turn no limit into a limit, and it ignores a negative count, as from a Truncate that
    // lengthens the file.
    for (qint64 room = gRoom.load(); room >= 0 && bytes > 0 && !gRoom.compare_exchange_weak(room, room + bytes);) { }
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    // The old size has to be read before the cut: from 8192 down to 4096 gives 4096 bytes back.
    sqlite3_int64 before = 0;
    Real(file)->pMethods->xFileSize(Real(file), &before);
    const int rc = Real(file)->pMethods->xTruncate(Real(file), size);
    if (rc == SQLITE_OK)
        GiveRoom(before - size);
    return rc;
}

int Sync(sqlite3_file* file, int flags)
{
    if (const int ms = gSyncDelayMs.load(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), reserved);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

// Version 1: no shared memory (the program keeps a rollback journal) and no memory mapping, so that every
// write goes through Write.
const sqlite3_io_methods kMethods = {
    1,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* faulty = reinterpret_cast<FaultyFile*>(file);
    // SQLite calls xClose on any file whose pMethods is set, even after a failed open, so this
    // stays null until the real file is open.
    faulty->base.pMethods = nullptr;
    faulty->real = static_cast<sqlite3_file*>(sqlite3_malloc(gSystem->szOsFile));
    if (!faulty->real)
        return SQLITE_NOMEM;
    // Zeroed, so that the pMethods tests below never read garbage if xOpen fails early.
    std::memset(faulty->real, 0, size_t(gSystem->szOsFile));
    const int rc = gSystem->xOpen(gSystem, name, faulty->real, flags, outFlags);
    if (rc == SQLITE_OK && faulty->real->pMethods) {
        faulty->base.pMethods = &kMethods;
        return rc;
    }
    // By the same rule a failed xOpen that did set pMethods must be closed here, before its memory
    // is freed.
    if (faulty->real->pMethods)
        faulty->real->pMethods->xClose(faulty->real);
    sqlite3_free(faulty->real);
    return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    // Read before the deletion, after which the size is gone.
    const qint64 size = QFileInfo(QString::fromUtf8(name)).size();
    const int rc = gSystem->xDelete(gSystem, name, syncDir);
    if (rc == SQLITE_OK)
        GiveRoom(size);
    return rc;
}

// This and the functions below pass gSystem on rather than their own first argument, since the
// system's functions expect their own VFS object.
int Access(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return gSystem->xAccess(gSystem, name, flags, result);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return gSystem->xFullPathname(gSystem, name, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* name)
{
    return gSystem->xDlOpen(gSystem, name);
}

void DlError(sqlite3_vfs*, int size, char* out)
{
    gSystem->xDlError(gSystem, size, out);
}

void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return gSystem->xDlSym(gSystem, library, symbol);
}

void DlClose(sqlite3_vfs*, void* library)
{
    gSystem->xDlClose(gSystem, library);
}

int Randomness(sqlite3_vfs*, int size, char* out)
{
    return gSystem->xRandomness(gSystem, size, out);
}

int Sleep(sqlite3_vfs*, int microseconds)
{
    return gSystem->xSleep(gSystem, microseconds);
}

int CurrentTime(sqlite3_vfs*, double* now)
{
    return gSystem->xCurrentTime(gSystem, now);
}

int GetLastError(sqlite3_vfs*, int size, char* out)
{
    return gSystem->xGetLastError(gSystem, size, out);
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return gSystem->xCurrentTimeInt64(gSystem, now);
}

// Version 2 ends with CurrentTimeInt64; the last three entries belong to version 3. The size makes
// SQLite allocate a whole FaultyFile per file, and the path length of 0 is filled in by the
// constructor.
sqlite3_vfs gFaulty = {
    2,
    int(sizeof(FaultyFile)),
    0,
    nullptr,
    "velmora-faulty-disk",
    nullptr,
    Open,
    Delete,
    Access,
    FullPathname,
    DlOpen,
    DlError,
    DlSym,
    DlClose,
    Randomness,
    Sleep,
    CurrentTime,
    GetLastError,
    CurrentTimeInt64,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// The system's VFS is looked up before this one becomes the default; the other way round, the
// layer would find itself and call itself without end. The globals outlive each object, so they
// are reset here.
FaultyDisk::FaultyDisk()
{
    sqlite3_initialize();
    gSystem = sqlite3_vfs_find(nullptr);
    gFaulty.mxPathname = gSystem->mxPathname;
    gSyncDelayMs = 0;
    gRoom = -1;
    sqlite3_vfs_register(&gFaulty, 1);
}

FaultyDisk::~FaultyDisk()
{
    sqlite3_vfs_unregister(&gFaulty);
    // Registering it again with 1 makes the system's VFS the default once more.
    sqlite3_vfs_register(gSystem, 1);
}

void FaultyDisk::SlowSyncs(int milliseconds)
{
    gSyncDelayMs = milliseconds;
}

// Replaces what room was left rather than adding to it.
void FaultyDisk::FillAfter(qint64 bytes)
{
    gRoom = bytes;
}
