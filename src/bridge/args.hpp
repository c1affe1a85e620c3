#pragma once
// Conversion of a command's JSON argument object into the kinds the host accepts.
// Portable and stateless; the texts are the ones the UI shows unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"

namespace vorena::bridge {

// Ordered: a select row keeps its columns in result order all the way to the UI.
using Json = nlohmann::ordered_json;

enum class ArgKind {
  Text,           // string
  OptionalText,   // string, null or absent (absent becomes null)
  Port,           // integer 0..65535
  ByteString,     // array of integers 0..255
  TextList,       // array of strings
  SignInParams,   // object with string appUrl, apiUrl, clientId, redirectUri, scope
  Integer,        // integer within [min, max]
  OptionalInteger,
  JsonArray,      // any array (SQL bind values)
  Boolean,        // true or false; no other value counts as one
};

struct ArgSpec {
  std::string key;
  ArgKind kind;
  std::int64_t min = 0;  // Integer kinds only
  std::int64_t max = 0;
};

// Converts `args` (must be an object; null counts as {}) by the specs, in order.
// The result holds exactly the declared keys, absent optionals as null.
Result<Json> convertArgs(const std::string& command, const std::vector<ArgSpec>& specs,
                         const Json& args);

}  // namespace vorena::bridge
