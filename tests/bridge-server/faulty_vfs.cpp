/*
 * Stands between SQLite and its default VFS, passing calls through and refusing writes while a
 * shared flag is set. installFaultyVfs() finds the default, copies its table, redirects the
 * entries and registers the copy; from then on vfsOpen() gives each opened file a method table
 * whose functions forward to the inner file. `real` must be set before any of these functions run,
 * and it stays set once registration succeeds.
 */
#include "faulty_vfs.hpp"

#include <sqlite3.h>

#include <atomic>

namespace vorena::test {

namespace {

// Atomic because the switch may be flipped while another thread is inside fileWrite() or
// fileTruncate().
std::atomic<bool> full{false};
sqlite3_vfs* real = nullptr;

// The wrapper's file: the default VFS's own file object follows it in the same allocation.
struct File {
  // Must stay the first member: SQLite only knows the sqlite3_file at this address, and inner()
  // casts that pointer back to File.
  sqlite3_file base;
  sqlite3_file* inner;
};

sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

// The inner file is closed first, through its own methods; clearing pMethods afterwards marks the
// wrapper as no longer open.
int fileClose(sqlite3_file* f) {
  int rc = inner(f)->pMethods->xClose(inner(f));
  f->pMethods = nullptr;
  return rc;
}
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return inner(f)->pMethods->xRead(inner(f), buffer, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (full) return SQLITE_FULL;
  return inner(f)->pMethods->xWrite(inner(f), buffer, amount, offset);
}
// Shrinking still works on a full disk. With 4096 bytes in the file, a truncation to 0 is passed
// on and one to 8192 answers SQLITE_FULL, as does any truncation whose current size cannot be
// read.
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (full) {
    sqlite3_int64 now = 0;
    if (inner(f)->pMethods->xFileSize(inner(f), &now) != SQLITE_OK || size > now) return SQLITE_FULL;
  }
  return inner(f)->pMethods->xTruncate(inner(f), size);
}
int fileSync(sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); }
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
int fileLock(sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); }
int fileUnlock(sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); }
int fileCheckReserved(sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
int fileSectorSize(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int fileDevice(sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
// The shared-memory index of the write-ahead log is mapped memory, not written through xWrite.
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int fileShmUnmap(sqlite3_file* f, int remove) { return inner(f)->pMethods->xShmUnmap(inner(f), remove); }
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return inner(f)->pMethods->xFetch(inner(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return inner(f)->pMethods->xUnfetch(inner(f), offset, page);
}

// Version 3 for a version-3 inner file (the default VFS's); an older one only gets what it has.
const sqlite3_io_methods kMethodsV3 = {
    3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock, fileCheckReserved,
    fileControl, fileSectorSize, fileDevice, fileShmMap, fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch,
    fileUnfetch};
// Declaring version 1 tells SQLite that the methods end at xDeviceCharacteristics, so it does not
// call the null entries after it.
const sqlite3_io_methods kMethodsV1 = {
    1, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock, fileCheckReserved,
    fileControl, fileSectorSize, fileDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// SQLite allocates szOsFile bytes for `f`, which installFaultyVfs() sized for both objects. The
// inner file starts right after the wrapper: with 8-byte pointers File takes 16 bytes, so it lies
// at offset 16.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<File*>(f);
  file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
  f->pMethods = nullptr;
  int rc = real->xOpen(real, name, file->inner, flags, outFlags);
  // Without methods the inner file is not open: SQLite must not call ours (nor our xClose).
  if (file->inner->pMethods)
    f->pMethods = file->inner->pMethods->iVersion >= 3 ? &kMethodsV3 : &kMethodsV1;
  return rc;
}

// Static storage, because SQLite keeps the pointer it is given at registration instead of copying
// the structure.
sqlite3_vfs vfs;

}  // namespace

bool installFaultyVfs() {
  // A second lookup would find this wrapper as the default, and `real` would then point to `vfs`,
  // making each forwarder call itself without end.
  if (real) return true;
  real = sqlite3_vfs_find(nullptr);
  if (!real) return false;
  // The copy carries over what is not replaced below, such as the interface version and the
  // longest path name.
  vfs = *real;
  vfs.zName = "vorena-faulty";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.pNext = nullptr;
  // The default VFS still sees its own data, since the forwarders pass `real` and not the wrapper.
  vfs.pAppData = nullptr;
  vfs.xOpen = vfsOpen;
  // Every other operation is the default VFS's own, called with that VFS.
  vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return real->xDelete(real, name, sync); };
  vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) { return real->xAccess(real, name, flags, out); };
  vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
    return real->xFullPathname(real, name, size, out);
  };
  vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return real->xDlOpen(real, name); };
  vfs.xDlError = [](sqlite3_vfs*, int size, char* out) { real->xDlError(real, size, out); };
  vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) { return real->xDlSym(real, handle, symbol); };
  vfs.xDlClose = [](sqlite3_vfs*, void* handle) { real->xDlClose(real, handle); };
  vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) { return real->xRandomness(real, size, out); };
  vfs.xSleep = [](sqlite3_vfs*, int micros) { return real->xSleep(real, micros); };
  vfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return real->xCurrentTime(real, out); };
  vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return real->xGetLastError(real, size, out); };
  // This entry exists from version 2 on and may be null even then; in that case the copied null
  // stays, and SQLite uses xCurrentTime.
  if (real->iVersion >= 2 && real->xCurrentTimeInt64)
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return real->xCurrentTimeInt64(real, out); };
  if (real->iVersion >= 3) {
    vfs.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
      return real->xSetSystemCall(real, name, call);
    };
    vfs.xGetSystemCall = [](sqlite3_vfs*, const char* name) { return real->xGetSystemCall(real, name); };
    vfs.xNextSystemCall = [](sqlite3_vfs*, const char* name) { return real->xNextSystemCall(real, name); };
  }
  // The 1 makes it the default, so connections that name no VFS use it. After a refusal `real` is
  // cleared, or the next call would report success with nothing registered.
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) {
    real = nullptr;
    return false;
  }
  return true;
}

// Files already open are affected too, because the flag is read at each write and not at open.
void setDiskFull(bool on) { full = on; }
bool diskFull() { return full; }

}  // namespace vorena::test
