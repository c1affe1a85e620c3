#include "plugins/sql/sql_plugin.hpp"

namespace vorena::plugins {

void registerSqlPlugin(bridge::Router& router) {
  using bridge::ArgKind;
  const std::vector<bridge::ArgSpec> statement = {
      {"db", ArgKind::Text}, {"query", ArgKind::Text}, {"values", ArgKind::JsonArray}};
  auto unavailable = [](const bridge::Json&) -> bridge::Outcome {
    return Error{"La base de données locale n'est pas encore disponible dans cette version."};
  };
  router.add({.name = "sql.load", .args = {{"db", ArgKind::Text}}, .handler = unavailable});
  router.add({.name = "sql.execute", .args = statement, .handler = unavailable});
  router.add({.name = "sql.select", .args = statement, .handler = unavailable});
  router.add({.name = "sql.close", .args = {{"db", ArgKind::OptionalText}}, .handler = unavailable});
}

}  // namespace vorena::plugins
