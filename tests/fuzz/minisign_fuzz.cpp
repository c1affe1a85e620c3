// A Minisign signature file (or a public key file) as the update check reads it, against a fixed
// archive and the key that signed the seed signatures (made with Debian's minisign; the secret
// key was not kept).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "updater/minisign.hpp"

using namespace vorena::updater;

namespace {

const std::string kArchive = "vorena-desktop 0.2.0 linux-x86_64 update archive\n";
const std::string kPublicKeyFile =
    "untrusted comment: minisign public key 58D25F9D595EBA51\n"
    "RWRRul5ZnV/SWPCAkXMdTxS5SX/+rJPAuq0d1UAu3LaLRJKeAMDq3gBF\n";
const std::string kSignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RWRRul5ZnV/SWKQgzLIyznkY6YceaZ+1E7cs2ardP1yv57uzxa8uQHd5MSK9dEWtrFBZUgxBAvTuzJqw9DHV74X7HT0yhQZKnA4=\n"
    "trusted comment: timestamp:1765792800\tfile:vorena-desktop_0.2.0_amd64.tar.gz\n"
    "9+AKiVmRbWgrBkBUvFqjKw+dyNdDROZXEzy+3tZJBYl39Ror2oAQ5J214WduTcA5tsurDM+2E0fhho1KnUJWAw==\n";

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = sodium_init() >= 0 && verifyMinisign(kArchive, base64(kSignatureFile), base64(kPublicKeyFile)).ok();
  FUZZ_CHECK(ready);
  const std::string file(reinterpret_cast<const char*>(data), size);

  // As a signature of the archive: accepted only for the archive it signs, and what it says of
  // the archive can be read without it.
  if (verifyMinisign(kArchive, base64(file), base64(kPublicKeyFile))) {
    FUZZ_CHECK(trustedComment(base64(file), base64(kPublicKeyFile)));
    std::string other = kArchive;
    other.back() ^= 1;
    FUZZ_CHECK(!verifyMinisign(other, base64(file), base64(kPublicKeyFile)));
    FUZZ_CHECK(!verifyMinisign(kArchive.substr(1), base64(file), base64(kPublicKeyFile)));
  }
  // As the configured public key: a key that accepts the real signature accepts no other archive.
  if (verifyMinisign(kArchive, base64(kSignatureFile), base64(file))) {
    FUZZ_CHECK(!verifyMinisign(kArchive + " ", base64(kSignatureFile), base64(file)));
  }
  // Given already in Base64, with the text around it that a setting may carry.
  (void)verifyMinisign(kArchive, file, base64(kPublicKeyFile));
  return 0;
}
