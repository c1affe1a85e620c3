#pragma once
// A SQLite VFS for the test server only, wrapping the default one the way SQLite's own tests
// inject faults: while "disk full" is on, every write to any file (and every truncation that
// would grow one) fails with SQLITE_FULL, as a full disk answers; reads, locks and syncs go on.
// Install before the first connection opens; the switch may be flipped from any thread.
namespace vorena::test {

// Registers the wrapper as SQLite's default VFS. Once per process; false if SQLite refused it.
bool installFaultyVfs();

void setDiskFull(bool full);
bool diskFull();

}  // namespace vorena::test
