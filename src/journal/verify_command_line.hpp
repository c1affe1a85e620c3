#pragma once
// The program's checks without a window: `--verify-journal` over the user's database, read
// only, every chain in full; `--verify-archive FILE` over an archive. Each writes one French
// line: the verdict to `out`, a file that cannot be read to `err`. Exit codes: 0 all holds,
// 1 something does not hold or cannot be read. Blocking; any thread.
#include <filesystem>
#include <ostream>

namespace vorena::journal {

inline constexpr int kVerifiedExit = 0;
inline constexpr int kAlteredExit = 1;
inline constexpr int kUsageExit = 2;

int verifyJournalFile(const std::filesystem::path& database, std::ostream& out, std::ostream& err);
int verifyArchiveFile(const std::filesystem::path& archive, std::ostream& out, std::ostream& err);

}  // namespace vorena::journal
