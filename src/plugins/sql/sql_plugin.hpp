#pragma once
#include "bridge/router.hpp"

namespace vorena::plugins {

// "sql.load" ({db}), "sql.execute" / "sql.select" ({db, query, values}), "sql.close" ({db?}).
// The database bridge itself is not built yet: each operation answers that it is unavailable.
void registerSqlPlugin(bridge::Router& router);

inline constexpr const char* kDatabaseAddress = "sqlite:vorena.db";

}  // namespace vorena::plugins
