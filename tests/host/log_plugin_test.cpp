/*
 * Checks the host log on disk: its size cap, the folder and modes it is created with, and the
 * escaping that keeps a record on one line. Three tests open a log in a temporary folder, write,
 * flush, then look at the file; the flush must come first because records may still be buffered.
 * The escaping is checked twice, directly on a table of strings and through the bridge fixture,
 * where text from a "log.log" caller and text from the host end up in one file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_fixture.hpp"

using namespace vorena;

TEST(HostLog, FileNeverGrowsPastItsLimit) {
  auto dir = test::freshTempDir("logcap");
  auto log = plugins::openHostLog(dir, false);
  std::string line(300, 'x');
  // Each record carries 300 characters besides its number, so the loop offers the file more than
  // 300,000 bytes.
  for (int i = 0; i < 1000; ++i) log->info("{} {}", i, line);
  // The newest record has to survive: a cap kept by dropping what arrives last would fail the
  // check on the content.
  log->info("last record");
  log->flush();
  auto file = dir / plugins::kLogFileName;
  EXPECT_LE(std::filesystem::file_size(file), plugins::kMaxLogFileBytes);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.find("last record"), std::string::npos);
  // No backup files pile up beside it.
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(dir);
}

TEST(HostLog, CreatesItsFolder) {
  auto dir = test::freshTempDir("lognew") / "deep" / "logs";
  auto log = plugins::openHostLog(dir, false);
  log->warn("hello");
  log->flush();
  EXPECT_TRUE(std::filesystem::exists(dir / plugins::kLogFileName));
  // The log folder is two levels below the temporary one, so the removal climbs two parents.
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

namespace {

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // Text after the last line break counts as a line, but a final break adds none: "a\nb" gives two
  // lines and "a\n" gives one.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

unsigned modeOf(const std::filesystem::path& p) {
  return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 07777;
}

}  // namespace

TEST(HostLog, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string in, out;
  };
  // A typed backslash is left alone, so a typed \n and an escaped line break look the same in the
  // log. The explicit length 7 keeps the zero byte inside the string.
  const std::vector<Case> cases = {
      {"plain text, tab\tand é", "plain text, tab\tand é"},
      {"a\nb", "a\\nb"},
      {"a\r\nb\r", "a\\r\\nb\\r"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"\\n stays as typed", "\\n stays as typed"},
      // What readers split lines on besides CR and LF, and what reorders the rest of a line.
      {"next\u0085line", "next\\u0085line"},
      {"\u0080 and \u009f", "\\u0080 and \\u009f"},
      {"ls\u2028ps\u2029", "ls\\u2028ps\\u2029"},
      {"\u200e\u200f", "\\u200e\\u200f"},
      {"user \u202etxt.exe", "user \\u202etxt.exe"},
      {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      // Their neighbours are ordinary text.
      {"\u00a0\u2027\u202f\u2065\u206a\u200d", "\u00a0\u2027\u202f\u2065\u206a\u200d"},
      {"café 😀 – ok", "café 😀 – ok"},
      // A sequence cut short stays bytes, and the byte after it is still read.
      {std::string("\xe2\x80") + "\n", std::string("\xe2\x80") + "\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugins::escapeLogText(c.in), c.out) << c.in;
}

struct LogThroughTheBridge : test::HostFixture {};

// A caller of "log.log" cannot write a line that looks like a record of its own.
TEST_F(LogThroughTheBridge, AMessageWithLineBreaksStaysOneRecordOnOneLine) {
  const std::string forged = "boot ok\n[2024-01-01][00:00:00][error] faux\r\n[2024-01-01][00:00:01][info] x";
  // The line break in the location must be escaped too, since it is printed ahead of the message.
  ASSERT_TRUE(call("log.log", {{"level", 3}, {"message", forged}, {"location", "app\nboot"}}).ok());
  log->warn("hôte: {}", "réponse\r\ndu serveur");
  log->flush();
  auto lines = linesOf(readAll(logDir / plugins::kLogFileName));
  ASSERT_EQ(lines.size(), 2u) << readAll(logDir / plugins::kLogFileName);
  EXPECT_NE(lines[0].find("[info] [app\\nboot] boot ok\\n[2024-01-01][00:00:00][error] faux\\r\\n[2024-01-01]"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("[warning] hôte: réponse\\r\\ndu serveur"), std::string::npos) << lines[1];
}

TEST(HostLog, FolderAndFileAreTheUsersAloneWhateverTheUmask) {
  // Under 022 a default creation would give 0755 and 0644, so the 0700 and 0600 expected below
  // cannot come from the umask. The umask belongs to the whole process, hence its restoring.
  const mode_t previous = ::umask(022);
  auto root = test::freshTempDir("logmode");
  auto dir = root / "data" / "logs";
  {
    auto log = plugins::openHostLog(dir, false);
    log->info("hello");
    log->flush();
  }
  ::umask(previous);
  EXPECT_EQ(modeOf(root / "data"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir / plugins::kLogFileName), 0600u);
  EXPECT_NE(readAll(dir / plugins::kLogFileName).find("hello"), std::string::npos);
  std::filesystem::remove_all(root);
}
