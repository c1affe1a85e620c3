/*
 * Checks a command's JSON arguments against its declared specs and builds a new object from the
 * accepted values. convertArgs walks the specs in order and hands each present value to check,
 * which tests the kind and fills the output; a spec's own rule then sees the converted value.
 * Problems travel as plain strings, empty meaning accepted, until convertArgs wraps the first one
 * in an Error. The numeric kinds share integral, and refusals of a wrong kind name the value
 * through describeValue.
 */
#include "bridge/args.hpp"

#include <cmath>
#include <optional>

namespace vorena::bridge {

std::string describeValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("booléen `") + (v.get<bool>() ? "true" : "false") + "`";
    // dump quotes and escapes the text, so quotes or line breaks inside it stay visible in the
    // message.
    case Json::value_t::string: return "texte " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "entier `" + v.dump() + "`";
    case Json::value_t::number_float: return "nombre `" + v.dump() + "`";
    case Json::value_t::array: return "liste";
    case Json::value_t::object: return "objet";
    default: return "valeur";
  }
}

namespace {

// Integer value when `v` is an integer-valued JSON number; floats with a fraction are not.
std::optional<long double> integral(const Json& v) {
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    // Not through a cast to an integer: a whole number beyond its range is still one (and out of
    // every limit), and the cast would be undefined.
    double d = v.get<double>();
    // Infinity equals its own trunc, so it has to be ruled out separately; 3.0 passes, 3.5 does
    // not.
    if (std::isfinite(d) && std::trunc(d) == d) return d;
  }
  return std::nullopt;
}

// Returns the conversion error, or empty when the value is acceptable.
std::string check(const ArgSpec& spec, Json& v, Json& out) {
  // out is written only on success, and v is described before it is moved from, since a moved-from
  // Json is null.
  switch (spec.kind) {
    case ArgKind::Text:
      if (!v.is_string()) return describeValue(v) + " reçu, texte attendu";
      out = std::move(v);
      return {};
    case ArgKind::OptionalText:
      if (!v.is_string() && !v.is_null()) return describeValue(v) + " reçu, texte ou null attendu";
      out = std::move(v);
      return {};
    case ArgKind::Port: {
      auto n = integral(v);
      if (!n) return describeValue(v) + " reçu, port attendu (entier de 0 à 65535)";
      if (*n < 0 || *n > 65535) return "port hors limites: " + v.dump() + " (attendu de 0 à 65535)";
      // The range test comes first, so the cast cannot overflow; 8080.0 is stored as the integer
      // 8080.
      out = static_cast<std::int64_t>(*n);
      return {};
    }
    case ArgKind::Integer:
    case ArgKind::OptionalInteger: {
      if (v.is_null() && spec.kind == ArgKind::OptionalInteger) {
        out = nullptr;
        return {};
      }
      auto n = integral(v);
      if (!n) return describeValue(v) + " reçu, entier attendu";
      // Both limits default to 0, so a spec that sets neither accepts only 0.
      if (*n < spec.min || *n > spec.max)
        return "valeur hors limites: " + v.dump() + " (attendu de " + std::to_string(spec.min) +
               " à " + std::to_string(spec.max) + ")";
      out = static_cast<std::int64_t>(*n);
      return {};
    }
    case ArgKind::ByteString: {
      if (!v.is_array()) return describeValue(v) + " reçu, liste d'octets attendue";
      // Built anew rather than moved, so that an element such as 7.0 comes out as the integer 7.
      Json bytes = Json::array();
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto n = integral(v[i]);
        if (!n) return describeValue(v[i]) + " reçu à la position " + std::to_string(i) + ", octet attendu";
        if (*n < 0 || *n > 255)
          return "octet hors limites à la position " + std::to_string(i) + ": " + v[i].dump() +
                 " (attendu de 0 à 255)";
        bytes.push_back(static_cast<std::int64_t>(*n));
      }
      out = std::move(bytes);
      return {};
    }
    case ArgKind::TextList: {
      if (!v.is_array()) return describeValue(v) + " reçu, liste de textes attendue";
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!v[i].is_string())
          return describeValue(v[i]) + " reçu à la position " + std::to_string(i) + ", texte attendu";
      out = std::move(v);
      return {};
    }
    case ArgKind::JsonArray:
      if (!v.is_array()) return describeValue(v) + " reçu, liste attendue";
      out = std::move(v);
      return {};
    case ArgKind::Boolean:
      if (!v.is_boolean()) return describeValue(v) + " reçu, booléen attendu";
      out = std::move(v);
      return {};
    case ArgKind::Object:
      if (!v.is_object()) return describeValue(v) + " reçu, objet attendu";
      out = std::move(v);
      return {};
  }
  // Reached only by a value that is no enumerator, as every kind above returns.
  return "type d'argument inconnu";
}

// Decides only what an absent key means; an explicit null is judged in check, so a new optional
// kind has to be added in both places.
bool optional(ArgKind k) { return k == ArgKind::OptionalText || k == ArgKind::OptionalInteger; }

}  // namespace

Result<Json> convertArgs(const std::string& command, const std::vector<ArgSpec>& specs, Json args) {
  if (args.is_null()) args = Json::object();
  Json& object = args;
  if (!object.is_object()) {
    // A command that declares no arguments ignores whatever was posted in their place.
    if (specs.empty()) return Json::object();
    return Error{ErrorCode::InvalidArgument, "invalid args `" + specs.front().key + "` for command `" + command +
                 "`: les arguments doivent être un objet"};
  }
  Json converted = Json::object();
  for (const auto& spec : specs) {
    auto it = object.find(spec.key);
    if (it == object.end()) {
      if (optional(spec.kind)) {
        converted[spec.key] = nullptr;
        continue;
      }
      return Error{ErrorCode::InvalidArgument, "command " + command + " missing required key " + spec.key};
    }
    Json out;
    std::string problem = check(spec, *it, out);
    // The rule gets out, because the value in args may already have been moved away. It also runs
    // for an explicit null, but not for an absent optional key, which has skipped the rest of the
    // loop body.
    if (problem.empty() && spec.check) problem = spec.check(out);
    if (!problem.empty())
      return Error{ErrorCode::InvalidArgument, "invalid args `" + spec.key + "` for command `" + command + "`: " + problem};
    converted[spec.key] = std::move(out);
  }
  return converted;
}

}  // namespace vorena::bridge
