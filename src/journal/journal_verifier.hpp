#pragma once
// The check of the fiscal journal stored in the application's database: every chain (company,
// till) record by record (journal/chain_check.hpp), then against the rest of the database:
// each sale record against its order, each order of the till against the sale records, each
// pos_closings row against its closing record. Reads only, inside one read transaction, so
// that a sale stored meanwhile is not half seen. Portable; `db` is used by the calling thread
// alone for the duration of a call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/result.hpp"

namespace vorena::journal {

struct ChainId {
  std::string companyId;
  std::string deviceCode;
};

struct ChainVerdict {
  bool ok = true;
  std::int64_t checked = 0;   // records read and checked
  std::int64_t lastSeq = 0;   // the chain's last record (0: none)
  std::string lastHash;
  std::optional<std::int64_t> seq;  // the first bad record, when one is named
  std::string message;              // the French line, when !ok
};

// Opens `file` read-only (never created). Errors: Unavailable, French.
Result<sqlite3*> openReadOnly(const std::string& file);

// The chains the journal holds, by company then till; none when the database has no journal.
Result<std::vector<ChainId>> journalChains(sqlite3* db);

// `full`: every record; otherwise from the chain's checkpoint when the record it names still has
// its hash. Either way a checkpoint past the end of the chain, or naming a record whose hash
// changed, is a failure: what was checked once does not go away. Errors (not verdicts): the
// database could not be read.
Result<ChainVerdict> verifyChain(sqlite3* db, const ChainId& chain, bool full);

}  // namespace vorena::journal
