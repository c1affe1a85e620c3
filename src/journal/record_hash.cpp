/*
 * Computes the hash that binds journal records together, for C++ callers and for SQL statements
 * alike. Both go through recordHash(), which serialises the fields and takes the SHA-256 of that
 * text, so the two cannot drift apart. The serialised text is in effect a storage format: a change
 * to the order, the types or the spacing of its fields would alter the hashes and break chains
 * already stored.
 */
#include "journal/record_hash.hpp"

#include <cmath>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace vorena::journal {

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* const kHex = "0123456789abcdef";
  std::string hex(2 * sizeof digest, '0');
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return hex;
}

Result<std::string> hashedText(const RecordFields& r) {
  try {
    // JSON quoting keeps neighbouring fields distinct: "ab" then "c" does not give the same text
    // as "a" then "bc". dump() throws on invalid UTF-8, hence the catch.
    return nlohmann::json::array({r.seq, r.prevHash, r.companyId, r.deviceCode, r.recordedAt, r.kind, r.body}).dump();
  } catch (const nlohmann::json::exception&) {
    return Error{ErrorCode::InvalidArgument, "enregistrement du journal dont le texte n'est pas de l'UTF-8"};
  }
}

Result<std::string> recordHash(const RecordFields& record) {
  auto text = hashedText(record);
  if (!text) return text.failure();
  return sha256Hex(text.value());
}

namespace {

// Accepts 7 and 7.0 as 7, and refuses 7.5, NULL and the text "7".
bool integerArg(sqlite3_value* v, std::int64_t& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = sqlite3_value_int64(v); return true;
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(v);
      // Only integers a double holds exactly, as the stored INTEGER column will.
      if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return false;
      out = static_cast<std::int64_t>(d);
      return true;
    }
    default: return false;
  }
}

bool textArg(sqlite3_value* v, std::string& out) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // The length comes from SQLite rather than from a terminator, so a zero byte inside the text is
  // kept and hashed.
  out.assign(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
  return true;
}

void journalHash(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  RecordFields r;
  // argc is tested first, so no argument is read unless all seven are there.
  const bool ok = argc == 7 && integerArg(argv[0], r.seq) && textArg(argv[1], r.prevHash) &&
                  textArg(argv[2], r.companyId) && textArg(argv[3], r.deviceCode) &&
                  integerArg(argv[4], r.recordedAt) && textArg(argv[5], r.kind) && textArg(argv[6], r.body);
  if (!ok) {
    sqlite3_result_error(ctx, "journal_hash: seq and recorded_at must be integers, the other values text", -1);
    return;
  }
  auto hash = recordHash(r);
  if (!hash) {
    sqlite3_result_error(ctx, "journal_hash: the record's text is not UTF-8", -1);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, which is destroyed when this function returns.
  sqlite3_result_text(ctx, hash.value().c_str(), static_cast<int>(hash.value().size()), SQLITE_TRANSIENT);
}

}  // namespace

int registerJournalHash(sqlite3* db) {
  // The function belongs to this connection alone, so each connection whose SQL calls it must
  // register it.
  return sqlite3_create_function_v2(db, "journal_hash", 7, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, &journalHash, nullptr, nullptr, nullptr);
}

}  // namespace vorena::journal
