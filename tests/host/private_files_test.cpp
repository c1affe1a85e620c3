// The application's folders and files are the user's alone: created 0700/0600 whatever the
// umask, and an existing install tightened without reaching outside its folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host_fixture.hpp"
#include "platform/private_files.hpp"

namespace {

using namespace vorena;
namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and never its target's. A missing path gives a value
// above the 07777 mask, which no expected mode can equal, so comparing it with a real mode fails.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 01'000'000;  // not there
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a leftover 04000
  // shows up in a comparison.
  return static_cast<unsigned>(st.st_mode & 07777);
}

// The mode goes on with chmod because the umask would filter a mode given at creation. The
// temporary stream closes at the end of its statement, leaving exactly one byte in the file.
void writeWithMode(const fs::path& p, unsigned mode) {
  std::ofstream(p) << "x";
  ::chmod(p.c_str(), mode);
}

// Only the last folder gets the given mode. Parents created on the way get 0777 less the umask,
// which is 0755 under the fixture's 022.
void mkdirWithMode(const fs::path& p, unsigned mode) {
  fs::create_directories(p);
  ::chmod(p.c_str(), mode);
}

// Under a permissive umask, as a test or a library call may leave it.
struct PrivateFiles : ::testing::Test {
  fs::path root = test::freshTempDir("private");
  // umask sets the new value and returns the old one, which TearDown needs. It is process-wide, so
  // without the restore it would leak into later tests.
  mode_t previousUmask = ::umask(022);
  // The chmod in the loop body runs before ++it, the step that opens the current folder, so even a
  // 0000 folder can be entered. Links are passed over because chmod would follow them out of the
  // tree.
  void TearDown() override {
    ::umask(previousUmask);
    // Unreadable folders left by a failed test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink() && it->is_directory()) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(root);
  }
};

TEST_F(PrivateFiles, MakePrivateDirCreatesEveryMissingFolder0700AndTightensAnExistingOne) {
  mkdirWithMode(root / "home", 0755);
  const fs::path deep = root / "home" / "data" / "vorena" / "media";
  ASSERT_TRUE(platform::makePrivateDir(deep).ok());
  EXPECT_EQ(modeOf(root / "home"), 0755u) << "a folder that was there before is not the app's";
  for (const auto& p : {root / "home" / "data", root / "home" / "data" / "vorena", deep}) EXPECT_EQ(modeOf(p), 0700u) << p;

  // Unlike a parent such as home above, the folder named in the call is tightened even when it
  // already exists.
  mkdirWithMode(root / "old", 0755);
  ASSERT_TRUE(platform::makePrivateDir(root / "old").ok());
  EXPECT_EQ(modeOf(root / "old"), 0700u);
  ASSERT_TRUE(platform::makePrivateDir(root / "old").ok()) << "again, already private";

  // A link to a folder is used as it is; its target is not the app's to change.
  mkdirWithMode(root / "elsewhere", 0755);
  fs::create_directory_symlink(root / "elsewhere", root / "link");
  ASSERT_TRUE(platform::makePrivateDir(root / "link").ok());
  EXPECT_EQ(modeOf(root / "elsewhere"), 0755u);

  writeWithMode(root / "file", 0644);
  auto notAFolder = platform::makePrivateDir(root / "file");
  ASSERT_FALSE(notAFolder.ok());
  EXPECT_FALSE(notAFolder.error().empty());
  // A file in the middle of the path fails too, since no folder can be made below it.
  EXPECT_FALSE(platform::makePrivateDir(root / "file" / "below").ok());
}

TEST_F(PrivateFiles, CreatePrivateFileCreates0600AndLeavesAnExistingFileAlone) {
  ASSERT_TRUE(platform::createPrivateFile(root / "new.db").ok());
  EXPECT_EQ(modeOf(root / "new.db"), 0600u);
  EXPECT_EQ(fs::file_size(root / "new.db"), 0u);

  // 0640 is neither the private 0600 nor the 0644 a new file gets under this umask, so a chmod or
  // a re-creation would show. The size of 1 below shows that the content was not truncated.
  writeWithMode(root / "kept.db", 0640);
  ASSERT_TRUE(platform::createPrivateFile(root / "kept.db").ok());
  EXPECT_EQ(modeOf(root / "kept.db"), 0640u);
  EXPECT_EQ(fs::file_size(root / "kept.db"), 1u);

  EXPECT_FALSE(platform::createPrivateFile(root / "missing" / "x.db").ok());
}

// An install made before: wide modes everywhere, an unreadable folder, links leading out.
TEST_F(PrivateFiles, TightenTreesChangesEverythingInsideAndNothingOutside) {
  const fs::path config = root / "config" / "com.vorena.desktop";
  const fs::path data = root / "data" / "com.vorena.desktop";
  // Lies inside data, so the walk can reach it both as a root of its own and through data.
  const fs::path logs = data / "logs";
  const fs::path outside = root / "outside";
  mkdirWithMode(root / "config", 0755);
  mkdirWithMode(config, 0755);
  mkdirWithMode(data / "vorena" / "media" / "products", 0755);
  mkdirWithMode(data / "webview" / "storage", 0775);
  mkdirWithMode(logs, 0755);
  mkdirWithMode(outside / "folder", 0755);
  writeWithMode(outside / "secret.txt", 0644);
  writeWithMode(outside / "folder" / "inner.txt", 0644);

  writeWithMode(config / "vorena.db", 0644);
  writeWithMode(config / "vorena.db-wal", 0644);
  writeWithMode(config / "vorena.db-shm", 0666);
  writeWithMode(data / "vorena" / "media" / "products" / "a.png", 0644);
  writeWithMode(data / "vorena" / "media" / "products" / "b.png.part", 0755);
  // The setuid bit must go as well: 04755 has to end as exactly 0600.
  writeWithMode(data / "webview" / "storage" / "x", 04755);
  writeWithMode(logs / "vorena-desktop.log", 0644);
  // Tighter than the target but still expected to become 0600, so modes are set exactly and not
  // merely stripped of group and other bits.
  writeWithMode(data / "webview" / "storage" / "y", 0400);
  mkdirWithMode(data / "locked", 0755);
  // Written before the folder drops to 0000, after which an ordinary user could not create it. The
  // walk has to open the folder up before it can reach this file.
  writeWithMode(data / "locked" / "z", 0644);
  ::chmod((data / "locked").c_str(), 0000);
  fs::create_symlink(outside / "secret.txt", data / "link-to-file");
  fs::create_directory_symlink(outside / "folder", data / "link-to-folder");
  // Following this link would fail, so the empty failure list also shows that links are left
  // alone.
  fs::create_symlink(root / "nowhere", data / "dangling");

  auto report = platform::tightenTrees({config, data, logs});
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(report.failures.empty()) << report.failures.front();

  const std::map<fs::path, unsigned> expected = {
      {config, 0700},
      {config / "vorena.db", 0600},
      {config / "vorena.db-wal", 0600},
      {config / "vorena.db-shm", 0600},
      {data, 0700},
      {data / "vorena", 0700},
      {data / "vorena" / "media", 0700},
      {data / "vorena" / "media" / "products", 0700},
      {data / "vorena" / "media" / "products" / "a.png", 0600},
      {data / "vorena" / "media" / "products" / "b.png.part", 0600},
      {data / "webview", 0700},
      {data / "webview" / "storage", 0700},
      {data / "webview" / "storage" / "x", 0600},
      {data / "webview" / "storage" / "y", 0600},
      {logs, 0700},
      {logs / "vorena-desktop.log", 0600},
      {data / "locked", 0700},
      {data / "locked" / "z", 0600},
      // Outside the app's folders: untouched, even where a link inside leads there.
      {root / "config", 0755},
      {outside / "secret.txt", 0644},
      {outside / "folder", 0755},
      {outside / "folder" / "inner.txt", 0644},
  };
  std::size_t changed = 0;
  for (const auto& [path, mode] : expected) {
    EXPECT_EQ(modeOf(path), mode) << path;
    // Entries inside the app's folders end as 0700 or 0600, those outside keep 0755 or 0644, so
    // the mode tells them apart. Each inside entry starts with a different mode from its target,
    // which makes 18 changes; the three links add none.
    if (mode != 0755 && mode != 0644) ++changed;
  }
  EXPECT_EQ(report.changed, changed) << "the log folder inside the data folder is walked once";
  EXPECT_TRUE(fs::is_symlink(data / "link-to-file"));

  // Once tight, a second walk has nothing to do.
  auto again = platform::tightenTrees({config, data, logs});
  EXPECT_EQ(again.changed, 0u);
  EXPECT_TRUE(again.failures.empty());
}

TEST_F(PrivateFiles, ARootThatIsALinkOrMissingIsSkipped) {
  mkdirWithMode(root / "real", 0755);
  writeWithMode(root / "real" / "f", 0644);
  fs::create_directory_symlink(root / "real", root / "linked");
  // Neither root counts as a failure: a fresh install may lack a folder, and a linked one leads to
  // files outside.
  auto report = platform::tightenTrees({root / "linked", root / "missing"});
  EXPECT_EQ(report.changed, 0u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(modeOf(root / "real"), 0755u);
  EXPECT_EQ(modeOf(root / "real" / "f"), 0644u);
}

TEST_F(PrivateFiles, MakeAppDirsPrivateCreatesTheThreeFoldersOnAFreshInstall) {
  const platform::AppDirs dirs{root / "config" / "id", root / "data" / "id", root / "data" / "id" / "logs"};
  auto report = platform::makeAppDirsPrivate(dirs);
  EXPECT_TRUE(report.failures.empty());
  // The parents config and data did not exist either, so they are created on the way and must be
  // 0700 too.
  for (const auto& p : {dirs.config, dirs.data, dirs.logs, root / "config", root / "data"}) EXPECT_EQ(modeOf(p), 0700u) << p;
}

TEST_F(PrivateFiles, RestrictNewFilesClosesWhatTheProcessCreatesToOthers) {
  platform::restrictNewFiles();
  // The stream asks for 0666 and create_directory for 0777, which the fixture's 022 would turn
  // into 0644 and 0755. Getting 0600 and 0700 without any chmod takes a umask that removes all
  // group and other bits.
  std::ofstream(root / "made-by-a-library") << "x";
  fs::create_directory(root / "folder-by-a-library");
  EXPECT_EQ(modeOf(root / "made-by-a-library"), 0600u);
  EXPECT_EQ(modeOf(root / "folder-by-a-library"), 0700u);
}

}  // namespace
