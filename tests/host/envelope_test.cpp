/*
 * Checks the format of messages between page and host: which ones open into a command and its
 * arguments, which are refused, and how a result or an error is written back. Incoming text is
 * built as JSON by signedCall, or by hand where the key itself is at fault, and passed to open
 * along with whether it came from the application's own page. Refusals are compared by error code
 * as well as by text, since the page receives both.
 */
#include <gtest/gtest.h>

#include "bridge/envelope.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

// A short fixed key lets the messages below be written out as literals, including near misses of
// it.
const Envelope envelope("k3y");

std::string signedCall(const Json& extra) {
  Json call = {{"key", "k3y"}};
  // update merges extra over the signed object, so a "key" in extra would replace the valid one.
  call.update(extra);
  return call.dump();
}

TEST(Envelope, SignedCallFromOurPageGivesCommandAndArguments) {
  auto call = envelope.open(signedCall({{"cmd", "sql.select"}, {"args", {{"db", "sqlite:vorena.db"}}}}), true);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call.value().command, "sql.select");
  EXPECT_EQ(call.value().args, Json({{"db", "sqlite:vorena.db"}}));
}

TEST(Envelope, AbsentOrNullArgumentsBecomeAnEmptyObject) {
  // Handlers can then look up arguments without first asking whether there is an object at all.
  for (const Json& extra : {Json{{"cmd", "app.name"}}, Json{{"cmd", "app.name"}, {"args", nullptr}}}) {
    auto call = envelope.open(signedCall(extra), true);
    ASSERT_TRUE(call.ok()) << extra.dump();
    EXPECT_EQ(call.value().args, Json::object()) << extra.dump();
  }
}

// Embedded platform pages can post to the handler: without the key, or from another page, the
// call never reaches the router.
TEST(Envelope, CallsWithoutTheKeyOrFromAnotherPageAreRefused) {
  struct Case { std::string message; bool ownPage; };
  // The first case has the right key but the wrong page. Those after it come from the right page
  // with the key absent, differing only in case, one character short, one too long, or not a
  // string, then with text that is no JSON object.
  for (const auto& [message, ownPage] : {
           Case{signedCall({{"cmd", "app.name"}}), false},
           Case{R"({"cmd":"app.name"})", true},
           Case{R"({"key":"k3Y","cmd":"app.name"})", true},
           Case{R"({"key":"k3","cmd":"app.name"})", true},
           Case{R"({"key":"k3yy","cmd":"app.name"})", true},
           Case{R"({"key":["k3y"],"cmd":"app.name"})", true},
           Case{R"({"key":null,"cmd":"app.name"})", true},
           Case{"not json", true},
           Case{R"(["k3y","app.name"])", true},
           Case{"", true},
       }) {
    auto call = envelope.open(message, ownPage);
    ASSERT_FALSE(call.ok()) << message;
    EXPECT_EQ(call.error(), kCallRefused) << message;
    EXPECT_EQ(call.code(), ErrorCode::Forbidden) << message;
  }
}

TEST(Envelope, SignedCallWithoutCommandIsInvalid) {
  // The key is right in these, so the answer may say what is wrong: a command that is absent, a
  // number or null is InvalidArgument, not Forbidden.
  for (const Json& extra : {Json::object(), Json{{"cmd", 3}}, Json{{"cmd", nullptr}}}) {
    auto call = envelope.open(signedCall(extra), true);
    ASSERT_FALSE(call.ok()) << extra.dump();
    EXPECT_EQ(call.error(), kCallWithoutCommand);
    EXPECT_EQ(call.code(), ErrorCode::InvalidArgument);
  }
}

TEST(Envelope, AnEmptyKeyMatchesNothing) {
  const Envelope empty("");
  EXPECT_FALSE(empty.keyMatches(""));
  EXPECT_FALSE(empty.open(R"({"key":"","cmd":"app.name"})", true).ok());
}

TEST(Envelope, ReplyIsOkOrErrWithItsCodeAndSurvivesInvalidUtf8) {
  EXPECT_EQ(Envelope::reply(Json::array({1, "é"})), R"({"ok":[1,"é"]})");
  EXPECT_EQ(Envelope::reply(Json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(Envelope::reply(Error{ErrorCode::NotFound, "Command x not found"}),
            R"({"err":{"code":"not_found","message":"Command x not found"}})");
  EXPECT_EQ(Envelope::reply(Error{ErrorCode::StorageFull, "plein"}), R"({"err":{"code":"storage_full","message":"plein"}})");
  // The byte FF can never occur in UTF-8, and the JSON library throws on it by default. The reply
  // must replace it with U+FFFD, encoded as EF BF BD. The literal is split because "\xffb" would
  // read the b as another hex digit.
  auto broken = Json::parse(Envelope::reply(Json(std::string("a\xff" "b"))));
  EXPECT_EQ(broken["ok"], "a\xEF\xBF\xBD" "b");
}

TEST(Envelope, ScriptCarriesTheKeyAndKeysDiffer) {
  EXPECT_NE(envelope.script().find(R"(key: "k3y")"), std::string::npos);
  EXPECT_NE(envelope.script().find("__VORENA_IPC__"), std::string::npos);
  // Without an argument each envelope makes its own key: 64 lower-case hex digits, the form the
  // endpoint tests look for in the script.
  const Envelope a, b;
  EXPECT_EQ(a.key().size(), 64u);
  EXPECT_EQ(a.key().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.key(), b.key());
}

}  // namespace
