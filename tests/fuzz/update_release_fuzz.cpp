// The update endpoint's release description, read as the update check reads it, and the same
// bytes as the trusted comment of an archive's signature, judged against an advertised release.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "updater/release.hpp"
#include "updater/version.hpp"

using namespace vorena::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string running = "0.1.0";

  // As a trusted comment: only the exact statement of the advertised release passes.
  Release advertised;
  advertised.version = "0.2.0";
  if (checkSignedStatement(body, advertised, running, "linux-x86_64"))
    FUZZ_CHECK(body == "vorena-desktop 0.2.0 linux-x86_64");
  auto answer = readReleaseAnswer(200, body, running, "linux-x86_64");
  if (!answer) {
    FUZZ_CHECK(!answer.error().empty());
    return 0;
  }
  if (!answer.value()) return 0;

  const Release& release = *answer.value();
  const auto offered = parseVersion(release.version);
  FUZZ_CHECK(offered);
  FUZZ_CHECK(compareVersions(*offered, *parseVersion(running)) > 0);
  FUZZ_CHECK(!release.url.empty() && !release.signature.empty());
  if (release.pubDate) FUZZ_CHECK(isRfc3339(*release.pubDate));
  FUZZ_CHECK(release.raw.is_object());

  // The same description is no update for the version it offers.
  auto same = readReleaseAnswer(200, body, release.version, "linux-x86_64");
  FUZZ_CHECK(same && !same.value());

  // The archive signed as this release passes; signed for another platform, or once this
  // version runs, it does not.
  const std::string statement = "vorena-desktop " + release.version + " linux-x86_64";
  FUZZ_CHECK(checkSignedStatement(statement, release, running, "linux-x86_64"));
  FUZZ_CHECK(!checkSignedStatement(statement, release, running, "linux-aarch64"));
  FUZZ_CHECK(!checkSignedStatement(statement, release, release.version, "linux-x86_64"));
  return 0;
}
