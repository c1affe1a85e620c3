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
  for (int i = 0; i < 1000; ++i) log->info("{} {}", i, line);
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
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

namespace {

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

unsigned modeOf(const std::filesystem::path& p) {
  return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 07777;
}

}  // namespace

TEST(HostLog, FolderAndFileAreTheUsersAloneWhateverTheUmask) {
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
