// Updates of an application folder the user may not write: the swap helper run on its own (what
// it refuses), then the Linux installer's whole path with a stand-in `pkexec` on PATH that
// accepts, is dismissed or refuses, against a folder the installer is told it cannot write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/linux/installer_linux.hpp"
#include "platform/posix/spawn.hpp"
#include "updater/install.hpp"
#include "updater_support.hpp"

using namespace vorena;
using namespace vorena::test;
namespace fs = std::filesystem;
namespace swap_exit = platform::swap_exit;
namespace posix = platform::posix;

namespace {

// Directory iteration has no defined order, so the names are sorted before they are compared with
// literal lists. The iterator throws when the folder does not exist, so a caller also relies on it
// being there.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// <root>/lib/vorena-desktop holds version 0.1.0 and a copy of the built helper; an update
// archive of 0.2.0 waits in <root>/staged.
struct ElevatedUpdate : ::testing::Test {
  // The members below are initialised in declaration order and build on each other: root gives
  // place, place gives helper. Moving one above what it uses would read an unset value.
  fs::path root = freshTempDir("elevated");
  updater::InstallPlace place{root / "lib" / "vorena-desktop", "vorena-desktop"};
  fs::path helper = place.folder / platform::kSwapHelperName;
  fs::path staged = root / "staged";
  // The same bytes are written to the staged folder and hashed for the helper, so file and digest
  // agree until a case changes one of them.
  std::string archive = makeTarGz(appFolderEntries("0.2.0"));

  void SetUp() override {
    writeFileText(place.folder / "vorena-desktop", "#!/bin/sh\necho 0.1.0\n");
    fs::permissions(place.folder / "vorena-desktop", fs::perms::owner_all, fs::perm_options::add);
    writeFileText(place.folder / "release.txt", "0.1.0");
    // copy_file creates no directories, so this has to follow the writes that bring the
    // application folder into being. It carries the permissions over too, which keeps the copy
    // executable.
    fs::copy_file(VORENA_SWAP_HELPER_BINARY, helper);
    writeFileText(staged / "update.tar.gz", archive);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the program to its end and gives its exit code, keeping its error text in lastError for
  // the caller's message. The checks are EXPECT because ASSERT can only be used in a function
  // returning void.
  int runHelper(const fs::path& program, const std::vector<std::string>& args) {
    posix::Run run = posix::run({program.string(), args, {}}, {});
    EXPECT_EQ(run.failedAt, posix::Run::Stage::Done);
    EXPECT_TRUE(WIFEXITED(run.status));
    lastError = run.err;
    // WEXITSTATUS means something only for a process that exited by itself; one killed by a signal
    // has already failed the check above.
    return WEXITSTATUS(run.status);
  }
  std::string lastError;

  // Version 0.1.0 in place, nothing else beside it.
  void expectUntouched() {
    EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
    // The whole listing is compared, so a leftover such as vorena-desktop.old fails as surely as a
    // changed version would.
    EXPECT_EQ(namesIn(root / "lib"), std::vector<std::string>{"vorena-desktop"});
  }
};

TEST_F(ElevatedUpdate, TheHelperSwapsTheArchiveWhoseDigestItWasHanded) {
  // The order of the arguments is the staged folder, the application folder, then the archive's
  // digest. The refusal cases below each spoil one of these or what it points to.
  EXPECT_EQ(runHelper(helper, {staged.string(), place.folder.string(), updater::sha256Hex(archive)}), swap_exit::kDone) << lastError;
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(updater::previousFolder(place) / "release.txt"), "0.1.0");
  EXPECT_EQ(namesIn(root / "lib"), (std::vector<std::string>{"vorena-desktop", "vorena-desktop.old"}));
  // The mask covers 07777, so a stray setuid, setgid or sticky bit would break the equality as
  // well as a wrong rwx bit.
  EXPECT_EQ(fs::status(place.folder / "vorena-desktop").permissions() & fs::perms::mask, fs::perms(0755));
}

// One refused request: how to set it up and the exit code it must give. The setup is a function
// because the cases are built before any fixture, and so any temporary folder, exists.
struct Refusal {
  // Also becomes the suffix of the test's name, so it must be unique among the cases and made of
  // letters, digits or underscores.
  const char* name;
  int status;
  // Arranges the case in the fixture and gives the helper's arguments.
  std::function<std::vector<std::string>(ElevatedUpdate&)> arrange;
};

// WithParamInterface adds the parameter to a fixture that already derives from Test, so SetUp has
// laid out a valid update before a case spoils it.
class HelperRefusals : public ElevatedUpdate, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HelperRefusals, LeaveTheApplicationFolderAsItWas) {
  // Runs first because it may change the disk as well as build the arguments. What it adds must
  // stay out of <root>/lib itself, whose listing expectUntouched compares.
  const auto args = GetParam().arrange(*this);
  EXPECT_EQ(runHelper(helper, args), GetParam().status) << lastError;
  EXPECT_FALSE(lastError.empty());
  expectUntouched();
}

// Hashes the archive string as it is at the time of the call, so a case that replaces the archive
// has to do so before asking for the digest.
std::string digestOf(ElevatedUpdate& t) { return updater::sha256Hex(t.archive); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperRefusals,
    ::testing::Values(
        Refusal{"MissingArguments", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) { return std::vector<std::string>{t.staged.string(), t.place.folder.string()}; }},
        Refusal{"AnotherApplicationFolder", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // The folder is created so that the refusal is about which folder it is, not
                  // about a path that does not exist.
                  fs::create_directories(t.root / "elsewhere");
                  return std::vector<std::string>{t.staged.string(), (t.root / "elsewhere").string(), digestOf(t)};
                }},
        Refusal{"TheApplicationFolderThroughALink", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // lib-link/vorena-desktop leads to the very folder the helper sits in; only the
                  // way there differs, and that is enough to refuse it.
                  fs::create_directory_symlink(t.root / "lib", t.root / "lib-link");
                  return std::vector<std::string>{t.staged.string(), (t.root / "lib-link" / "vorena-desktop").string(), digestOf(t)};
                }},
        Refusal{"ARelativeStagedFolder", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) { return std::vector<std::string>{"staged", t.place.folder.string(), digestOf(t)}; }},
        Refusal{"AStagedFolderWithDotDot", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // The / operator does not normalise, so the ".." reaches the helper as written.
                  // The path still resolves to the valid <root>/staged, which leaves its spelling
                  // as the only reason to refuse.
                  return std::vector<std::string>{(t.root / "lib" / ".." / "staged").string(), t.place.folder.string(), digestOf(t)};
                }},
        Refusal{"AStagedFolderThatIsALink", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // Here the last component is the link. The next case keeps a real last folder
                  // and puts the link higher up, so looking at the final component alone would not
                  // pass both.
                  fs::create_directory_symlink(t.staged, t.root / "staged-link");
                  return std::vector<std::string>{(t.root / "staged-link").string(), t.place.folder.string(), digestOf(t)};
                }},
        Refusal{"AStagedFolderBehindALink", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  fs::create_directory_symlink(t.root, t.root / "root-link");
                  return std::vector<std::string>{(t.root / "root-link" / "staged").string(), t.place.folder.string(), digestOf(t)};
                }},
        Refusal{"AStagedFolderInsideTheApplicationFolder", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // The copy holds the same archive with the same digest, so its location is the
                  // only thing wrong with it.
                  fs::copy(t.staged, t.place.folder / "staged");
                  return std::vector<std::string>{(t.place.folder / "staged").string(), t.place.folder.string(), digestOf(t)};
                }},
        Refusal{"AnArchiveThatIsALink", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  // The archive is moved out and linked back under its old name: reading through
                  // the link gives the right bytes and digest, so the link itself must be what is
                  // refused.
                  fs::rename(t.staged / "update.tar.gz", t.root / "update.tar.gz");
                  fs::create_symlink(t.root / "update.tar.gz", t.staged / "update.tar.gz");
                  return std::vector<std::string>{t.staged.string(), t.place.folder.string(), digestOf(t)};
                }},
        Refusal{"ADigestThatIsNotOne", swap_exit::kRefusedRequest,
                [](ElevatedUpdate& t) {
                  std::string upper = digestOf(t);
                  // Only the letters change, so the value is still the archive's digest. The
                  // expected code is kRefusedRequest, not kRefusedArchive: it is turned down for
                  // its form, before any comparison of contents.
                  for (char& c : upper) c = static_cast<char>(std::toupper(c));
                  return std::vector<std::string>{t.staged.string(), t.place.folder.string(), upper};
                }},
        Refusal{"AnotherArchivesDigest", swap_exit::kRefusedArchive,
                [](ElevatedUpdate& t) {
                  // One more byte is hashed than the archive holds, giving a well-formed digest
                  // that belongs to other contents. That gets past the request checks and fails on
                  // the archive.
                  return std::vector<std::string>{t.staged.string(), t.place.folder.string(), updater::sha256Hex(t.archive + " ")};
                }},
        Refusal{"AnArchiveWithALinkLeadingOutside", swap_exit::kRefusedArchive,
                [](ElevatedUpdate& t) {
                  // The second entry is a symbolic link climbing out of the application folder.
                  // The digest returned below is computed from this new archive and matches it, so
                  // the refusal has to come from looking at the entries.
                  t.archive = makeTarGz({{"vorena-desktop/vorena-desktop", "#!/bin/sh\n", 'f', "", 0755},
                                         {"vorena-desktop/etc", "", 'l', "../../../../etc"}});
                  writeFileText(t.staged / "update.tar.gz", t.archive);
                  return std::vector<std::string>{t.staged.string(), t.place.folder.string(), digestOf(t)};
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The installer's path: a stand-in `pkexec` first on PATH records what it was asked and answers
// as the administrator's prompt would.
struct Prompted : ElevatedUpdate {
  fs::path bin = root / "bin";
  // Left uncreated on purpose: the installer has to make it, and the accepted case checks the
  // permissions it gets.
  fs::path userStaging = root / "user-cache";
  // getenv gives null for an unset variable, and building a string from null is undefined, hence
  // the test first.
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

  // Writes the script and puts its folder ahead of the saved PATH, so it must be called before the
  // installer looks for pkexec. The script first writes its arguments to <root>/asked, one per
  // line, then runs body, which decides the exit code. Calling it again replaces the script and
  // does not lengthen PATH.
  void standIn(const std::string& body) {
    writeFileText(bin / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root / "asked").string() + "'\n" + body + "\n");
    fs::permissions(bin / "pkexec", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    // The base removes the whole root, bin included, so PATH is put back before the folder it
    // names disappears.
    ElevatedUpdate::TearDown();
  }

  // The folder and its parent refused to this user, whoever runs the tests (root included).
  std::unique_ptr<platform::Installer> installer() {
    // The probe answers with an errno value, 0 meaning writable. The condition groups as (folder
    // or parent) ? EACCES : 0. On disk both stay writable, which is why a helper run without any
    // raised rights can still do the swap. The lambda holds this, so the installer must not
    // outlive the fixture.
    return platform::makeLinuxInstaller(
        {.writeAccess = [this](const fs::path& p) { return p == place.folder || p == place.folder.parent_path() ? EACCES : 0; },
         .userStaging = userStaging});
  }
};

TEST_F(Prompted, AnAcceptedPromptSwapsTheVerifiedArchiveInThroughTheHelper) {
  // exec replaces the shell with the command it was given, so the helper's own exit code is what
  // the installer sees.
  standIn("exec \"$@\"");
  auto installed = updater::installArchive(archive, place, *installer());
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.value(), updater::Installed::Done);
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(updater::previousFolder(place) / "release.txt"), "0.1.0");
  // The helper beside the application, the user's staging folder, the folder, the archive's digest.
  std::istringstream asked(readFileText(root / "asked"));
  std::vector<std::string> args;
  for (std::string line; std::getline(asked, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], helper.string());
  // The staging folder's own name is left open; only its parent is fixed.
  EXPECT_EQ(fs::path(args[1]).parent_path(), userStaging);
  EXPECT_EQ(args[2], place.folder.string());
  EXPECT_EQ(args[3], updater::sha256Hex(archive));
  // The per-update folder is gone once the swap is over, while userStaging stays, since listing a
  // missing folder would throw.
  EXPECT_TRUE(namesIn(userStaging).empty());
  // Made by the app, so the user's alone whatever the umask.
  EXPECT_EQ(fs::status(userStaging).permissions() & fs::perms::all, fs::perms::owner_all);
}

// pkexec answers 126 when its prompt is dismissed and 127 when the consent is refused.
TEST_F(Prompted, ADismissedOrRefusedPromptIsDeclinedAndChangesNothing) {
  // Both answers run in the same fixture, so the checks at the end of a round also prove the
  // starting state of the next one.
  for (const char* answer : {"exit 126", "exit 127"}) {
    standIn(answer);
    auto installed = updater::installArchive(archive, place, *installer());
    // A declined prompt is a successful result with the value Declined, not an error, so a caller
    // has to look at the value as well as at ok().
    ASSERT_TRUE(installed.ok()) << answer << ": " << installed.error();
    EXPECT_EQ(installed.value(), updater::Installed::Declined) << answer;
    expectUntouched();
    EXPECT_TRUE(namesIn(userStaging).empty()) << answer;
  }
}

TEST_F(Prompted, AHelperThatRefusesIsTheAnswerAndChangesNothing) {
  // A tampered archive between the check and the swap: the helper's digest check refuses it.
  standIn("printf x >> \"$2/update.tar.gz\"; exec \"$@\"");
  auto installed = updater::installArchive(archive, place, *installer());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.code(), ErrorCode::InvalidArgument);
  // The helper's reason follows this prefix, so the text is searched for rather than compared
  // whole.
  EXPECT_NE(installed.error().find("Mise à jour refusée par le programme d'échange: "), std::string::npos) << installed.error();
  expectUntouched();
}

TEST_F(Prompted, WithoutTheHelperBesideTheApplicationNothingIsAsked) {
  standIn("exec \"$@\"");
  fs::remove(helper);
  auto installed = updater::installArchive(archive, place, *installer());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.code(), ErrorCode::Unavailable);
  EXPECT_FALSE(fs::exists(root / "asked"));
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
}

TEST(PackageManaged, TheMarkInTheApplicationFolderSaysSo) {
  fs::path folder = freshTempDir("packaged");
  auto installer = platform::makeLinuxInstaller();
  EXPECT_FALSE(installer->packageManaged({folder, "vorena-desktop"}));
  // The same installer is asked before and after, so the answer must come from the folder at each
  // call and not be remembered.
  writeFileText(folder / platform::kPackageManagedMark, "deb\n");
  EXPECT_TRUE(installer->packageManaged({folder, "vorena-desktop"}));
  fs::remove_all(folder);
}

}  // namespace
