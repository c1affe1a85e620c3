#pragma once
// The database migrations compiled into the program. Immutable; safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace vorena::plugins::sql {

struct Migration {
  std::int64_t version;
  std::string description;
  std::string script;  // several statements, run as one script
};

// The application's migrations for "sqlite:vorena.db", ascending (generated from migrations/).
const std::vector<Migration>& vorenaMigrations();

}  // namespace vorena::plugins::sql
