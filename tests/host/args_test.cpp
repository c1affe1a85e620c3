/*
 * Checks how convertArgs turns the JSON arguments of a command into an object that follows its
 * declared specs, or refuses them with a text naming the command and the key. Refusals run through
 * one parameterised test fed by a table of cases, while accepted input and the order of reporting
 * have tests of their own. The expected texts are part of the contract: an absent required key and
 * a value of the wrong kind or range are worded differently, so rewording either means changing
 * the table.
 */
#include <gtest/gtest.h>

#include "bridge/args.hpp"

using vorena::bridge::ArgKind;
using vorena::bridge::ArgSpec;
using vorena::bridge::convertArgs;
using vorena::bridge::Json;

namespace {

// One refused call: the declared specs, the arguments as JSON text, and the start of the error
// expected. A prefix is enough where the rest of the message is not pinned down.
struct RejectCase {
  const char* name;
  std::vector<ArgSpec> specs;
  const char* args;
  const char* expectedPrefix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RejectCase. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class Rejections : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejections, AreRefusedWithTheExactText) {
  const auto& c = GetParam();
  auto r = convertArgs("cmd_x", c.specs, Json::parse(c.args));
  // Stops the test here if the call was accepted, since the lines below read an error that a
  // success does not have.
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match only at the very start, so the expected text appearing later
  // in the message does not pass.
  EXPECT_EQ(r.error().rfind(c.expectedPrefix, 0), 0u) << r.error();
  EXPECT_EQ(r.code(), vorena::ErrorCode::InvalidArgument);
}

// The numbers after a kind are its bounds: with 1 and 5, a level of 6 is refused.
// 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and its error says
// position 1 because list positions count from zero. The lambda at the end turns each name into
// part of the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Args, Rejections,
    ::testing::Values(
        RejectCase{"missing", {{"deviceId", ArgKind::Text}}, R"({})", "command cmd_x missing required key deviceId"},
        RejectCase{"null_for_text", {{"url", ArgKind::Text}}, R"({"url":null})", "invalid args `url` for command `cmd_x`: "},
        RejectCase{"number_for_text", {{"url", ArgKind::Text}}, R"({"url":3})", "invalid args `url` for command `cmd_x`: "},
        RejectCase{"port_too_big", {{"port", ArgKind::Port}}, R"({"port":70000})", "invalid args `port` for command `cmd_x`: "},
        RejectCase{"port_negative", {{"port", ArgKind::Port}}, R"({"port":-1})", "invalid args `port` for command `cmd_x`: "},
        RejectCase{"port_fraction", {{"port", ArgKind::Port}}, R"({"port":91.5})", "invalid args `port` for command `cmd_x`: "},
        RejectCase{"port_string", {{"port", ArgKind::Port}}, R"({"port":"9100"})", "invalid args `port` for command `cmd_x`: "},
        RejectCase{"byte_too_big", {{"data", ArgKind::ByteString}}, R"({"data":[1,256]})", "invalid args `data` for command `cmd_x`: "},
        RejectCase{"byte_negative", {{"data", ArgKind::ByteString}}, R"({"data":[-1]})", "invalid args `data` for command `cmd_x`: "},
        RejectCase{"string_for_bytes", {{"data", ArgKind::ByteString}}, R"({"data":"abc"})", "invalid args `data` for command `cmd_x`: "},
        RejectCase{"string_for_list", {{"paths", ArgKind::TextList}}, R"({"paths":"/a"})", "invalid args `paths` for command `cmd_x`: "},
        RejectCase{"number_in_list", {{"paths", ArgKind::TextList}}, R"({"paths":["/a",2]})", "invalid args `paths` for command `cmd_x`: "},
        RejectCase{"optional_text_number", {{"printer", ArgKind::OptionalText}}, R"({"printer":5})", "invalid args `printer` for command `cmd_x`: "},
        RejectCase{"text_for_object", {{"params", ArgKind::Object}}, R"({"params":"x"})",
                   "invalid args `params` for command `cmd_x`: texte \"x\" reçu, objet attendu"},
        // A module's own rule runs after the kind's and is reported the same way.
        RejectCase{"module_check", {{"params", ArgKind::Object, 0, 0, [](const Json& v) { return v.contains("scope") ? "" : "champ `scope` manquant"; }}},
                   R"({"params":{"appUrl":"a"}})", "invalid args `params` for command `cmd_x`: champ `scope` manquant"},
        RejectCase{"level_out_of_range", {{"level", ArgKind::Integer, 1, 5}}, R"({"level":6})", "invalid args `level` for command `cmd_x`: "},
        // Whole numbers past any 64-bit integer are out of range, not something else.
        RejectCase{"level_past_64_bits", {{"level", ArgKind::Integer, 1, 5}}, R"({"level":-2184467440737095516154})",
                   "invalid args `level` for command `cmd_x`: valeur hors limites: "},
        RejectCase{"port_past_64_bits", {{"port", ArgKind::Port}}, R"({"port":1e300})",
                   "invalid args `port` for command `cmd_x`: port hors limites: "},
        RejectCase{"byte_past_64_bits", {{"data", ArgKind::ByteString}}, R"({"data":[1,18446744073709551616]})",
                   "invalid args `data` for command `cmd_x`: octet hors limites à la position 1: "},
        RejectCase{"optional_integer_past_64_bits", {{"limit", ArgKind::OptionalInteger, 0, 100}}, R"({"limit":9.3e18})",
                   "invalid args `limit` for command `cmd_x`: valeur hors limites: "},
        RejectCase{"args_not_object", {{"url", ArgKind::Text}}, R"([1])", "invalid args `url` for command `cmd_x`: "},
        RejectCase{"text_for_boolean", {{"value", ArgKind::Boolean}}, R"({"value":"true"})", "invalid args `value` for command `cmd_x`: texte \"true\" reçu, booléen attendu"},
        RejectCase{"number_for_boolean", {{"value", ArgKind::Boolean}}, R"({"value":1})", "invalid args `value` for command `cmd_x`: entier `1` reçu, booléen attendu"},
        RejectCase{"null_for_boolean", {{"value", ArgKind::Boolean}}, R"({"value":null})", "invalid args `value` for command `cmd_x`: null reçu, booléen attendu"},
        RejectCase{"absent_boolean", {{"value", ArgKind::Boolean}}, R"({})", "command cmd_x missing required key value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of the range pass, 0 included; the table above covers the values outside it, -1 and
// 70000.
TEST(Args, PortBoundsAreInclusive) {
  for (int port : {0, 9100, 65535}) {
    auto r = convertArgs("p", {{"port", ArgKind::Port}}, Json{{"port", port}});
    ASSERT_TRUE(r.ok()) << port;
    EXPECT_EQ(r.value()["port"], port);
  }
}

// A false value must come through as a JSON false, not be taken for a missing argument.
TEST(Args, BooleanKeepsBothValues) {
  for (bool value : {true, false}) {
    auto r = convertArgs("window.set_fullscreen", {{"value", ArgKind::Boolean}}, Json{{"value", value}});
    ASSERT_TRUE(r.ok()) << value;
    EXPECT_EQ(r.value()["value"], Json(value));
  }
}

// Left out or null, the optional key ends up in the result as null, so code reading it has a
// single case to handle.
TEST(Args, OptionalTextAcceptsNullAndAbsenceAlike) {
  std::vector<ArgSpec> specs = {{"printer", ArgKind::OptionalText}, {"data", ArgKind::ByteString}};
  auto absent = convertArgs("escpos_print_cups", specs, Json::parse(R"({"data":[27,64]})"));
  auto null = convertArgs("escpos_print_cups", specs, Json::parse(R"({"printer":null,"data":[27,64]})"));
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(absent.value(), null.value());
  EXPECT_TRUE(absent.value()["printer"].is_null());
}

// An undeclared key is dropped without an error, so a command sees only what its specs name.
TEST(Args, ConvertedObjectHoldsOnlyDeclaredKeys) {
  auto r = convertArgs("c", {{"url", ArgKind::Text}}, Json::parse(R"({"url":"https://x","extra":1})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), Json::parse(R"({"url":"https://x"})"));
}

// 255.0 has no fractional part and counts as the byte 255, unlike the port 91.5 refused above. An
// empty list is valid too.
TEST(Args, ByteStringAcceptsIntegralFloatsAndEmpty) {
  auto r = convertArgs("c", {{"data", ArgKind::ByteString}}, Json::parse(R"({"data":[0, 255.0, 10]})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["data"], Json::parse("[0,255,10]"));
  EXPECT_TRUE(convertArgs("c", {{"data", ArgKind::ByteString}}, Json::parse(R"({"data":[]})")).ok());
}

// Json() is null. It passes when nothing is required; otherwise the error is that of a missing
// key, whereas an array in place of the object is reported as invalid args.
TEST(Args, NullArgumentsCountAsEmptyObject) {
  EXPECT_TRUE(convertArgs("c", {}, Json()).ok());
  auto r = convertArgs("c", {{"k", ArgKind::Text}}, Json());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "command c missing required key k");
}

// Here host and data are absent and the port is out of range, yet only host is reported because it
// is declared first. Reordering the specs would change the message.
TEST(Args, FirstProblemInDeclarationOrderIsReported) {
  auto r = convertArgs("escpos_print_tcp",
                       {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
                       Json::parse(R"({"port":70000})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "command escpos_print_tcp missing required key host");
}

}  // namespace
