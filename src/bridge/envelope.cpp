/*
 * Holds both ends of the bridge's message exchange: the script that signs and posts calls, and the
 * host code that checks them and writes the replies. open parses a message, compares its key with
 * the one script embeds, and leaves command and arguments to parseCall; reply builds the object
 * that the script's invoke unpacks. Field names in the script and in the C++ code must therefore
 * change together.
 */
#include "bridge/envelope.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "base/text.hpp"

namespace vorena::bridge {

std::string randomHexKey(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("RAND_bytes failed");
  return text::hexEncode({reinterpret_cast<const char*>(random.data()), random.size()});
}

Envelope::Envelope(std::string key) : key_(std::move(key)) {}

std::string Envelope::script() const {
  // The key goes into a string literal unescaped, which suits the hex digits of randomHexKey.
  // postMessage, parse and stringify are taken when the script runs, so later replacements by the
  // page do not reach invoke.
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const invoke = (cmd, args) =>
    post(stringify({ key: ")JS" + key_ + R"JS(", cmd, args: args === undefined ? {} : args })).then((raw) => {
      const answer = parse(raw);
      if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer.ok;
    });
  Object.defineProperty(window, "__VORENA_IPC__", {
    value: Object.freeze({ invoke }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

bool Envelope::keyMatches(std::string_view given) const {
  // The lengths must be equal before CRYPTO_memcmp reads key_.size() bytes from both sides; an
  // empty key matches nothing.
  return !key_.empty() && given.size() == key_.size() &&
         CRYPTO_memcmp(given.data(), key_.data(), key_.size()) == 0;
}

Result<Call> Envelope::open(std::string_view message, bool fromOwnPage) const {
  // With exceptions off, malformed text yields a discarded value, which is no object and so is
  // refused like a call without a key.
  Json call = Json::parse(message, nullptr, false);
  bool signedCall = false;
  if (call.is_object())
    if (auto key = call.find("key"); key != call.end() && key->is_string())
      signedCall = keyMatches(key->get_ref<const std::string&>());
  if (!signedCall || !fromOwnPage) return Error{ErrorCode::Forbidden, kCallRefused};
  return parseCall(std::move(call));
}

Result<Call> Envelope::parseCall(Json body) {
  auto cmd = body.is_object() ? body.find("cmd") : body.end();
  if (!body.is_object() || cmd == body.end() || !cmd->is_string())
    return Error{ErrorCode::InvalidArgument, kCallWithoutCommand};
  auto args = body.find("args");
  if (args == body.end() || args->is_null()) return Call{cmd->get<std::string>(), Json::object()};
  return Call{cmd->get<std::string>(), std::move(*args)};
}

std::string Envelope::reply(const Result<Json>& outcome) {
  Json answer = Json::object();
  if (outcome.ok())
    answer["ok"] = outcome.value();
  else
    answer["err"] = {{"code", codeName(outcome.code())}, {"message", outcome.error()}};
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vorena::bridge
