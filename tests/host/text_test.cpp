/*
 * Checks the text helpers with literal inputs and outputs: percent and form encoding, base64url
 * without padding, lower-case hex, ASCII lower-casing, trimming and HTML escaping. The encoding
 * tables run each row both ways, so a row pins the encoder's exact output and the decoder's power
 * to undo it. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"

using namespace vorena::text;

namespace {

TEST(UrlText, PercentDecodeKeepsWhatIsNotAnEscape) {
  EXPECT_EQ(percentDecode("%2Fhome%2Fa%20b"), "/home/a b");
  EXPECT_EQ(percentDecode("%C3%A9t%C3%A9"), "été");
  EXPECT_EQ(percentDecode("100%"), "100%");
  // Neither is a whole escape: zz are not hex digits, and %4 ends one digit short. Both stay as
  // text.
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  // Only the form decoder reads + as a space. %2B must still give a plus, so a + is replaced
  // before or while escapes are decoded, not after.
  EXPECT_EQ(formDecode("a+b%2B%41"), "a b+A");
}

TEST(UrlText, EncodingsKeepTheirOwnSafeCharacters) {
  struct Case { const char* in; const char* percent; const char* form; };
  // The encoders differ in three characters: ~ is kept only by percentEncode, * only by
  // formEncodeComponent, and a space becomes %20 or +.
  for (auto [in, percent, form] : {Case{"a-b.c_d~e*f", "a-b.c_d~e%2Af", "a-b.c_d%7Ee*f"},
                                   Case{"openid profile", "openid%20profile", "openid+profile"},
                                   Case{"é/?&=+", "%C3%A9%2F%3F%26%3D%2B", "%C3%A9%2F%3F%26%3D%2B"}}) {
    EXPECT_EQ(percentEncode(in), percent) << in;
    EXPECT_EQ(formEncodeComponent(in), form) << in;
    EXPECT_EQ(percentDecode(percent), in);
    EXPECT_EQ(formDecode(form), in);
  }
  EXPECT_EQ(formEncode({{"grant_type", "authorization_code"}, {"scope", "a b"}}),
            "grant_type=authorization_code&scope=a+b");
}

TEST(UrlText, Base64UrlRfc4648VectorsWithoutPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
      // Bytes whose standard encoding uses "+" and "/" ("+/8=", "+/+/").
      {"\xfb\xff", "-_8"}, {"\xfb\xff\xbf", "-_-_"}, {std::string("\0\0\0", 3), "AAAA"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64UrlEncode(in), out) << "input of " << in.size() << " bytes";
    EXPECT_EQ(base64UrlDecode(out), in) << out;
  }
  // Refused in turn: padding, the standard alphabet's plus, a lone character (6 bits, less than a
  // byte), one character left over after a group of four, and a space.
  for (const char* bad : {"Zm9v=", "Zm+v", "Z", "Zm9vY", "a b"}) EXPECT_FALSE(base64UrlDecode(bad)) << bad;
}

TEST(UrlText, HexIsTwoLowerCaseDigitsPerByteWithLeadingZeros) {
  EXPECT_EQ(hexEncode(""), "");
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  EXPECT_EQ(hexEncode(std::string("\x00\x0f\x10\xab\xff", 5)), "000f10abff");
}

TEST(AsciiText, LowerTouchesOnlyAsciiLettersAndTrimTakesOnlyTheEnds) {
  struct Case {
    std::string in, lower, trimmed;
  };
  for (const auto& c : std::vector<Case>{
           {"Journal_MODE", "journal_mode", "Journal_MODE"},
           {" \tImage/PNG\r\n", " \timage/png\r\n", "Image/PNG"},
           {"ÉCOLE é", "École é", "ÉCOLE é"},  // bytes of UTF-8 letters are left as they are
           {"a  b", "a  b", "a  b"},
           {" \t\r\n", " \t\r\n", ""},
           {"", "", ""},
       }) {
    EXPECT_EQ(asciiLower(c.in), c.lower) << c.in;
    EXPECT_EQ(trimSpace(c.in), c.trimmed) << c.in;
  }
}

TEST(HtmlText, EscapesTheFiveMarkupCharactersAndKeepsTheRest) {
  // The & has to be escaped before or together with the others: done last, it would turn &lt; into
  // &amp;lt;.
  EXPECT_EQ(htmlEscape("<a href=\"x\" title='y'>Tom & Jerry</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(htmlEscape("Échec : déjà « vu »"), "Échec : déjà « vu »");
  EXPECT_EQ(htmlEscape(""), "");
}

}  // namespace
