#pragma once
// The hash that chains the fiscal journal: lower-case hex SHA-256 of the JSON array text
// [seq,prev_hash,company_id,device_code,recorded_at,kind,body] as nlohmann writes it. The one
// place it is computed: the SQL function journal_hash and both verifiers call it. Pure; any
// thread.
#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "base/result.hpp"

namespace vorena::journal {

inline constexpr const char* kGenesisHash = "0000000000000000000000000000000000000000000000000000000000000000";

struct RecordFields {
  std::int64_t seq = 0;
  std::string prevHash;
  std::string companyId;
  std::string deviceCode;
  std::int64_t recordedAt = 0;
  std::string kind;
  std::string body;
};

// The array text the hash covers. Fails (InvalidArgument) on text that is not UTF-8.
Result<std::string> hashedText(const RecordFields& record);
Result<std::string> recordHash(const RecordFields& record);

// Lower-case hex SHA-256 of `bytes`.
std::string sha256Hex(const std::string& bytes);

// Registers journal_hash(seq, prev_hash, company_id, device_code, recorded_at, kind, body) on
// `db`: deterministic and innocuous, so triggers and views may use it. seq and recorded_at must
// be integers (a REAL holding an integer counts, as the bridge binds every number as one), the
// others text; anything else is an SQL error and the statement fails. Call once per connection,
// before it is shared.
int registerJournalHash(sqlite3* db);

}  // namespace vorena::journal
