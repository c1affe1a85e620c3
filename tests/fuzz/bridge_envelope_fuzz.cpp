// A message posted by a window to the bridge: the key check, the call, and the reply built from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/envelope.hpp"
#include "fuzz_check.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

const Envelope& envelope() {
  static const Envelope e("8b1f3c5d7e9a0b2c4d6e8f1a3b5c7d9e0f2a4b6c8d0e1f3a5b7c9d1e3f5a7b9c");
  return e;
}

// A reply is always JSON holding exactly one of "ok" and "err".
Json parsedReply(const Result<Json>& outcome) {
  const std::string text = Envelope::reply(outcome);
  Json reply = Json::parse(text, nullptr, false);
  FUZZ_CHECK(!reply.is_discarded() && reply.is_object() && reply.size() == 1);
  FUZZ_CHECK(reply.contains(outcome.ok() ? "ok" : "err"));
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  // An embedded page never gets through, signed or not.
  auto foreign = envelope().open(message, false);
  FUZZ_CHECK(!foreign && foreign.code() == ErrorCode::Forbidden);

  auto call = envelope().open(message, true);
  if (!call) {
    FUZZ_CHECK(call.code() == ErrorCode::Forbidden || call.code() == ErrorCode::InvalidArgument);
    // The refusal goes back to the page as an error reply, with its code.
    const Json refused = parsedReply(Result<Json>(call.failure()))["err"];
    FUZZ_CHECK(refused["message"] == call.error() && refused["code"] == codeName(call.code()));
  } else {
    const Json posted = Json::parse(message);
    FUZZ_CHECK(posted["key"] == envelope().key());
    FUZZ_CHECK(posted["cmd"] == call.value().command);
    const bool noArgs = !posted.contains("args") || posted["args"].is_null();
    FUZZ_CHECK(call.value().args == (noArgs ? Json::object() : posted["args"]));
    // The arguments echoed back arrive as they were posted.
    FUZZ_CHECK(parsedReply(Result<Json>(call.value().args))["ok"] == call.value().args);
  }

  // Any text, valid UTF-8 or not, can be an error reply.
  parsedReply(Result<Json>(Error{ErrorCode::Failed, std::string(message)}));
  return 0;
}
