/*
 * Checks the PKCE values made for a sign-in: the challenge derived from a known verifier, and the
 * length, alphabet and freshness of generated secrets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "auth/pkce.hpp"
#include "base/text.hpp"

namespace {

using namespace vorena::auth;

// Padding and the + and / of ordinary base64 fail here. An empty text passes, so lengths are
// checked separately.
bool base64UrlAlphabetOnly(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

TEST(PkceChallenge, MatchesTheRfc7636ExamplePair) {
  // RFC 7636 appendix B: the 32 octets, the verifier they encode to, and its S256 challenge.
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,  125, 216, 173, 187, 186,
                                  22,  212, 37,  77,  105, 214, 191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = vorena::text::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(s256Challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceSecrets, HaveTheRequiredLengthsAlphabetAndLinkAndAreFreshEachTime) {
  // A set drops duplicates, so 50 entries after 50 rounds prove that no value came twice.
  std::set<std::string> verifiers, states;
  for (int i = 0; i < 50; ++i) {
    PkceSecrets s = generatePkce();
    EXPECT_EQ(s.verifier.size(), 64u);
    // A SHA-256 digest is 32 bytes, which unpadded base64url writes in 43 characters.
    EXPECT_EQ(s.challenge.size(), 43u);
    EXPECT_EQ(s.state.size(), 32u);
    EXPECT_TRUE(base64UrlAlphabetOnly(s.verifier)) << s.verifier;
    EXPECT_TRUE(base64UrlAlphabetOnly(s.challenge)) << s.challenge;
    EXPECT_TRUE(base64UrlAlphabetOnly(s.state)) << s.state;
    EXPECT_EQ(s.challenge, s256Challenge(s.verifier));
    // Would catch a state cut from the start of the verifier, which would reveal part of the
    // secret.
    EXPECT_NE(s.verifier.substr(0, 32), s.state);
    verifiers.insert(s.verifier);
    states.insert(s.state);
  }
  EXPECT_EQ(verifiers.size(), 50u);
  EXPECT_EQ(states.size(), 50u);
}

TEST(PkceRandom, EncodesTheRequestedNumberOfBytes) {
  // Without padding, n bytes take 4n/3 characters rounded up: 1 byte gives 2, 2 give 3, and 48
  // give 64.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {24, 32}, {48, 64}};
  for (const auto& [bytes, chars] : cases) EXPECT_EQ(randomBase64Url(bytes).size(), chars) << bytes << " bytes";
}

}  // namespace
