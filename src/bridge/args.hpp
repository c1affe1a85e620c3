#pragma once
// Conversion of a command's JSON argument object into the kinds the host accepts.
// Portable and stateless; the texts are the ones the UI shows unchanged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace vorena::bridge {

// Ordered: a select row keeps its columns in result order all the way to the UI.
using Json = nlohmann::ordered_json;

enum class ArgKind {
  Text,           // string
  OptionalText,   // string, null or absent (absent becomes null)
  Port,           // integer 0..65535
  ByteString,     // array of integers 0..255
  TextList,       // array of strings
  Object,         // any object; its fields are the command's to check (see ArgSpec::check)
  Integer,        // integer within [min, max]
  OptionalInteger,
  JsonArray,      // any array (SQL bind values)
  Boolean,        // true or false; no other value counts as one
};

// A module's own rule for a value that already has the right kind: the problem, or empty.
using ArgCheck = std::function<std::string(const Json& value)>;

struct ArgSpec {
  std::string key;
  ArgKind kind;
  std::int64_t min = 0;  // Integer kinds only
  std::int64_t max = 0;
  ArgCheck check;        // optional; its problem is reported like a kind's
};

// How a refused value is named in the texts: "texte \"x\"", "entier `3`", "liste", …
std::string describeValue(const Json& value);

// Converts `args` (must be an object; null counts as {}) by the specs, in order.
// The result holds exactly the declared keys, absent optionals as null, their values moved out
// of `args` (a page of statements is not copied). Errors are InvalidArgument.
Result<Json> convertArgs(const std::string& command, const std::vector<ArgSpec>& specs, Json args);

}  // namespace vorena::bridge
