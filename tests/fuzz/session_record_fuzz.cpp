// The session record as the keychain hands it back: chunk texts separated by NUL bytes, the
// first one under "oauth_session" (legacy whole record, or "v2:<count>:" and the first piece),
// the next ones under "oauth_session.<k>". Read by the real store over an in-memory keychain.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auth/session.hpp"
#include "fuzz_check.hpp"
#include "platform/memory_keychain.hpp"

using namespace vorena;
using namespace vorena::auth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> chunks;
  while (chunks.size() < kMaxChunks) {
    const auto end = input.find('\0');
    chunks.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }

  // Pieces of any text put back together are the text, each within the size of a chunk.
  std::string joined;
  for (const auto& piece : cutIntoPieces(chunks[0])) {
    FUZZ_CHECK(utf16Length(piece) <= kPieceUnits || cutIntoPieces(piece).size() == 1);
    joined += piece;
  }
  FUZZ_CHECK(joined == chunks[0]);

  platform::MemoryKeychain keychain;
  for (std::size_t k = 0; k < chunks.size(); ++k) keychain.put(kKeychainService, chunkAccount(k), chunks[k]);
  SessionStore store(keychain);
  auto loaded = store.load();
  FUZZ_CHECK(loaded.ok());  // the keychain itself never fails here
  if (!loaded.value()) {
    // A record that cannot be read is deleted whole.
    FUZZ_CHECK(keychain.accounts(kKeychainService).empty());
    return 0;
  }

  const StoredSession& session = *loaded.value();
  const auto decoded = decodeSession(encodeSession(session));
  FUZZ_CHECK(decoded && *decoded == session);

  // Saved again, it reads back as the record save() writes.
  if (!store.save(session)) return 0;  // too large for the keychain: refused before writing
  auto reloaded = store.load();
  const auto fitted = decodeSession(fitSessionText(session));
  FUZZ_CHECK(reloaded.ok() && reloaded.value() && fitted && *reloaded.value() == *fitted);
  return 0;
}
