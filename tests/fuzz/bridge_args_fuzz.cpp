// A command's arguments converted by its declared kinds. The input is one line naming the kinds
// (one letter each, see kKinds) and then the posted arguments as JSON text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "fuzz_check.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

struct KindLetter {
  char letter;
  ArgKind kind;
};

// Each letter both selects a kind and becomes the argument's key, so a first line "tp" declares a
// Text named "t" and a Port named "p".
constexpr KindLetter kKinds[] = {
    {'t', ArgKind::Text},    {'o', ArgKind::OptionalText},    {'p', ArgKind::Port},
    {'b', ArgKind::ByteString}, {'l', ArgKind::TextList},      {'j', ArgKind::Object},
    {'i', ArgKind::Integer}, {'n', ArgKind::OptionalInteger}, {'a', ArgKind::JsonArray},
    {'f', ArgKind::Boolean},
};

// The value as a whole number, when it is one.
bool wholeNumber(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return std::isfinite(out) && std::floor(out) == out;
}

// Judges one converted value against what was posted; `posted` is null when the argument was
// absent, so kinds that need a value must have been refused earlier.
void checkConverted(const ArgSpec& spec, const Json& posted, const Json& out) {
  double n = 0;
  switch (spec.kind) {
    case ArgKind::Text:
      FUZZ_CHECK(out.is_string() && out == posted && !out.get<std::string>().empty());
      break;
    case ArgKind::OptionalText:
      FUZZ_CHECK(out.is_string() || out.is_null());
      // Equality is only demanded for a posted string; for other posted values the result may be a
      // string or null.
      if (posted.is_string()) FUZZ_CHECK(out == posted);
      break;
    case ArgKind::Port:
      FUZZ_CHECK(out.is_number_integer() && out.get<std::int64_t>() >= 0 && out.get<std::int64_t>() <= 65535);
      // The posted number may be written as a fraction: 80.0 may become 80, while 80.5 must have
      // been refused.
      FUZZ_CHECK(wholeNumber(posted, n) && n == static_cast<double>(out.get<std::int64_t>()));
      break;
    case ArgKind::Integer:
    case ArgKind::OptionalInteger:
      if (out.is_null()) {
        // Null is accepted only for the optional kind, and only when null was posted or nothing
        // was; a wrong value must not quietly turn into null.
        FUZZ_CHECK(spec.kind == ArgKind::OptionalInteger && (posted.is_null()));
        break;
      }
      FUZZ_CHECK(out.is_number_integer() && out.get<std::int64_t>() >= spec.min && out.get<std::int64_t>() <= spec.max);
      FUZZ_CHECK(wholeNumber(posted, n) && n == static_cast<double>(out.get<std::int64_t>()));
      break;
    case ArgKind::ByteString:
      // Length and byte range are checked here, not the equality of each element with the posted
      // one.
      FUZZ_CHECK(out.is_array() && posted.is_array() && out.size() == posted.size());
      for (const auto& byte : out)
        FUZZ_CHECK(byte.is_number_integer() && byte.get<std::int64_t>() >= 0 && byte.get<std::int64_t>() <= 255);
      break;
    case ArgKind::TextList:
      FUZZ_CHECK(out.is_array() && out == posted);
      for (const auto& item : out) FUZZ_CHECK(item.is_string());
      break;
    case ArgKind::Object:
      FUZZ_CHECK(out.is_object() && out == posted);
      break;
    case ArgKind::JsonArray:
      FUZZ_CHECK(out.is_array() && out == posted);
      break;
    case ArgKind::Boolean:
      FUZZ_CHECK(out.is_boolean() && out == posted);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newline = text.find('\n');
  // Without a newline there is no argument text to parse, so the input is skipped.
  if (newline == std::string_view::npos) return 0;

  std::vector<ArgSpec> specs;
  for (char c : text.substr(0, newline))
    for (const auto& k : kKinds)
      if (k.letter == c) {
        bool declared = false;
        for (const auto& s : specs) declared = declared || s.key == std::string(1, c);
        // Keys stay unique, so "tt" gives one spec. This leaves only the letter table's loop; the
        // next character is still read.
        if (declared) break;
        ArgSpec spec{std::string(1, c), k.kind};
        if (k.kind == ArgKind::Integer) spec.min = -1000, spec.max = 1000;
        // The upper bound is 2^53 - 1, so integers in this range have exact doubles and the
        // comparison in checkConverted() loses nothing.
        if (k.kind == ArgKind::OptionalInteger) spec.min = 0, spec.max = 9007199254740991;
        // An empty message accepts the value; the Text case of checkConverted() relies on this to
        // find no empty string.
        if (k.kind == ArgKind::Text)
          spec.check = [](const Json& v) { return v.get<std::string>().empty() ? std::string("texte vide") : ""; };
        specs.push_back(std::move(spec));
      }

  const Json posted = Json::parse(text.substr(newline + 1), nullptr, false);
  // Parsing runs with exceptions off, so malformed JSON arrives as a discarded value and ends the
  // run here.
  if (posted.is_discarded()) return 0;
  auto converted = convertArgs("fuzz", specs, posted);
  if (!converted) {
    // A refusal must carry this code and name the command, here "fuzz".
    FUZZ_CHECK(converted.code() == ErrorCode::InvalidArgument && converted.error().find("fuzz") != std::string::npos);
    return 0;
  }

  const Json& out = converted.value();
  FUZZ_CHECK(out.is_object() && out.size() == specs.size());
  // Walks the result and the specs side by side, so the converted object must hold every declared
  // key in declaration order: "ta" has to give "t" before "a".
  std::size_t i = 0;
  for (auto it = out.begin(); it != out.end(); ++it, ++i) {
    const ArgSpec& spec = specs[i];
    FUZZ_CHECK(it.key() == spec.key);
    const bool present = posted.is_object() && posted.contains(spec.key);
    checkConverted(spec, present ? posted[spec.key] : Json(), it.value());
  }
  return 0;
}
