#pragma once
// The archive of a period of one chain of the journal: a JSON Lines file (a manifest, one line
// per record, then the till's signature over every byte above), and its check, which needs
// nothing but the file. Portable; no shared state.
#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "base/result.hpp"
#include "journal/journal_verifier.hpp"
#include "journal/till_key.hpp"

namespace vorena::journal {

inline constexpr std::int64_t kMaxArchiveDays = 366;

// Why [from, to) (unix ms) cannot be archived, in French; nothing when it can.
std::optional<Error> archivePeriodProblem(std::int64_t from, std::int64_t to);

struct ArchiveLines {
  std::string text;  // the manifest and the records, each line ended by "\n": what is signed
  std::int64_t records = 0, firstSeq = 0, lastSeq = 0;
};

// The records of `chain` from the first recorded in [from, to) to the last, every one between
// them included so that the chain inside is whole. Nothing when the period holds no record.
// `db` read on the calling thread, inside one read transaction.
Result<std::optional<ArchiveLines>> archiveLines(sqlite3* db, const ChainId& chain, std::int64_t from, std::int64_t to,
                                                 const PublicKey& key, std::int64_t exportedAt);

// The last line: {"signature": …} and its "\n".
std::string signatureLine(const std::string& signature);

struct ArchiveVerdict {
  bool ok = false;
  std::int64_t records = 0, firstSeq = 0, lastSeq = 0;
  std::string fingerprint;
  std::string message;  // one French line, whether it holds or not
};

ArchiveVerdict verifyArchive(const std::string& text);

}  // namespace vorena::journal
