#pragma once
// Brings a database up to date with a migration list, recording each applied migration in
// a ledger table. Each pending migration runs in one transaction together with its ledger
// row, so it applies completely or not at all. Not thread-safe per database: callers
// serialise runs on the same file.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "plugins/sql/migration_list.hpp"
#include "plugins/sql/sqlite_connection.hpp"

namespace vorena::plugins::sql {

inline constexpr const char* kLedgerTable = "_vorena_migrations";

// SHA-384 digest (48 bytes) of a script's text.
std::string sha384(const std::string& text);

// `migrations` must be in ascending version order.
Status applyMigrations(Connection& db, const std::vector<Migration>& migrations);

}  // namespace vorena::plugins::sql
