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

// Sorted because directory iteration has no defined order and callers compare the result with a
// literal list. Only direct children are listed, hidden ones included, so a leftover temporary
// folder would show up. A folder that does not exist throws.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// <root>/lib/vorena-desktop holds version 0.1.0 and a copy of the built helper; an update
// archive of 0.2.0 and its signature by the release key wait in <root>/staged, which belongs to
// another user (`nobody`), as a caller's staging folder would. The helper of a build for tests
// takes the release key from VORENA_UPDATER_PUBKEY, as the application does.
struct ElevatedUpdate : WithReleaseKeys<> {
  // The paths below are built from `root` in declaration order, so it has to stay the first
  // member.
  fs::path root = freshTempDir("elevated");
  updater::InstallPlace place{root / "lib" / "vorena-desktop", "vorena-desktop"};
  fs::path helper = place.folder / platform::kSwapHelperName;
  fs::path staged = root / "staged";
  std::string archive = makeTarGz(appFolderEntries("0.2.0"));
  std::string signature;

  void SetUp() override {
    writeFileText(place.folder / "vorena-desktop", "#!/bin/sh\necho 0.1.0\n");
    fs::permissions(place.folder / "vorena-desktop", fs::perms::owner_all, fs::perm_options::add);
    // The tests tell which version is in place by this file: the archive made from
    // appFolderEntries("0.2.0") brings its own, reading 0.2.0.
    writeFileText(place.folder / "release.txt", "0.1.0");
    // Comes after the writes above because copy_file does not create the folder. The helper has to
    // sit in the folder it updates: it refuses any folder other than the one it is installed in.
    fs::copy_file(VORENA_SWAP_HELPER_BINARY, helper);
    ::setenv("VORENA_UPDATER_PUBKEY", key->publicSetting.c_str(), 1);
    stage(archive, key->sign(archive));
  }
  void TearDown() override {
    ::unsetenv("VORENA_UPDATER_PUBKEY");
    // Runs after failed assertions too. remove_all deletes links without following them, so the
    // cases that link back to `root` or to `staged` clean up normally.
    fs::remove_all(root);
  }

  // The staged folder's archive and signature, as the installer leaves them, all another user's.
  void stage(const std::string& bytes, const std::string& itsSignature) {
    // Both members follow what is on disk, so later code can reuse them. Callers may pass the
    // members themselves, as SetUp does with `archive`; assigning a string to itself changes
    // nothing.
    archive = bytes;
    signature = itsSignature;
    writeFileText(staged / platform::kStagedArchiveName, archive);
    writeFileText(staged / platform::kStagedSignatureName, signature);
    // Only root may give files away. For an ordinary user the staged files stay that user's own
    // and the tests run on them as they are.
    if (::geteuid() != 0) return;
    // Both files must already be written, since lchown acts on existing paths. It changes a link
    // itself rather than its target.
    for (const fs::path& p : {staged, staged / platform::kStagedArchiveName, staged / platform::kStagedSignatureName})
      EXPECT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
  }
  // The order the helper expects: the staged folder first, then the application folder.
  std::vector<std::string> request() const { return {staged.string(), place.folder.string()}; }

  // Returns the helper's exit status and keeps its standard error in `lastError`. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value; the status only means
  // something when the process exited by itself.
  int runHelper(const fs::path& program, const std::vector<std::string>& args) {
    posix::Run run = posix::run({program.string(), args, {}}, {});
    EXPECT_EQ(run.failedAt, posix::Run::Stage::Done);
    EXPECT_TRUE(WIFEXITED(run.status));
    lastError = run.err;
    return WEXITSTATUS(run.status);
  }
  // Standard error of the latest runHelper() call, overwritten by each one.
  std::string lastError;

  // Version 0.1.0 in place, nothing else beside it.
  void expectUntouched() {
    // The listing of `lib` catches a leftover `.old` or half-unpacked folder. Other content of the
    // application folder is not compared, so a case may add a mark or a folder there, and whatever
    // it creates directly under `root` does not count.
    EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
    EXPECT_EQ(namesIn(root / "lib"), std::vector<std::string>{"vorena-desktop"});
  }
};

// The helper is started from inside the very folder it replaces. Afterwards the same path names
// the copy that came with 0.2.0.
TEST_F(ElevatedUpdate, TheHelperSwapsAReleaseSignedWithTheReleaseKey) {
  // `lastError` is streamed only once the comparison has failed, so it already holds this run's
  // output.
  EXPECT_EQ(runHelper(helper, request()), swap_exit::kDone) << lastError;
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(updater::previousFolder(place) / "release.txt"), "0.1.0");
  EXPECT_EQ(namesIn(root / "lib"), (std::vector<std::string>{"vorena-desktop", "vorena-desktop.old"}));
  // perms::mask covers 07777, so comparing with 0755 also rules out set-user-ID, set-group-ID and
  // sticky bits, which perms::all (0777) would hide.
  for (const char* program : {platform::kProgramName, platform::kSwapHelperName})
    EXPECT_EQ(fs::status(place.folder / program).permissions() & fs::perms::mask, fs::perms(0755)) << program;
}

// One row of the refusal tables. `arrange` receives the fixture after SetUp has staged a valid
// update, so a row needs to spoil just one thing. It is a function because the table is built
// before any fixture exists.
struct Refusal {
  const char* name;
  int status;
  // Many rows share an exit status; this text is what shows that the intended check refused and
  // not an earlier one.
  const char* reason;  // a part of what the helper writes on its standard error
  // Arranges the case in the fixture and gives the helper's arguments.
  std::function<std::vector<std::string>(ElevatedUpdate&)> arrange;
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class HelperRefusals : public ElevatedUpdate, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HelperRefusals, LeaveTheApplicationFolderAsItWas) {
  // Must come before the helper runs, since it may restage files or add links as well as give the
  // arguments.
  const auto args = GetParam().arrange(*this);
  EXPECT_EQ(runHelper(helper, args), GetParam().status) << lastError;
  EXPECT_NE(lastError.find(GetParam().reason), std::string::npos) << lastError;
  expectUntouched();
}

// A release signed with the release key as `signedAs`, holding `entries`.
std::vector<std::string> signedAs(ElevatedUpdate& t, const std::string& comment,
                                  const std::vector<TarEntry>& entries = appFolderEntries("0.2.0")) {
  // The same bytes are signed and staged, so the signature matches. The version and platform are
  // judged from the signed comment: with "vorena-desktop 0.1.0 linux-x86_64" the entries are still
  // those of 0.2.0, yet the helper refuses it as no newer than 0.1.0.
  const std::string bytes = makeTarGz(entries);
  t.stage(bytes, t.key->sign(bytes, false, comment));
  return t.request();
}

// The comment is an acceptable one, newer and for the right platform, which leaves the entries as
// the only ground for refusal.
std::vector<std::string> signedRelease(ElevatedUpdate& t, const std::vector<TarEntry>& entries) {
  return signedAs(t, "vorena-desktop 0.2.0 linux-x86_64", entries);
}

// The path has to match an entry exactly, top folder included; one that matches nothing returns
// the list unchanged and the case would then test a complete release.
std::vector<TarEntry> withoutEntry(std::vector<TarEntry> entries, const std::string& path) {
  std::erase_if(entries, [&path](const TarEntry& e) { return e.path == path; });
  return entries;
}

// In these rows the archive and its signature stay valid, so the refusal comes from the arguments
// or the folders. Row names become test names: keep them unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Requests, HelperRefusals,
    ::testing::Values(
        Refusal{"MissingArguments", swap_exit::kRefusedRequest, "usage",
                [](ElevatedUpdate& t) { return std::vector<std::string>{t.staged.string()}; }},
        Refusal{"AnExtraArgument", swap_exit::kRefusedRequest, "usage",
                [](ElevatedUpdate& t) {
                  // The first two arguments are a valid request, so only the third can be refused.
                  return std::vector<std::string>{t.staged.string(), t.place.folder.string(), updater::previousFolder(t.place).string()};
                }},
        Refusal{"AnotherApplicationFolder", swap_exit::kRefusedRequest, "not the one this program is installed in",
                [](ElevatedUpdate& t) {
                  // Created so that the folder is refused for being another one, not for being
                  // absent.
                  fs::create_directories(t.root / "elsewhere");
                  return std::vector<std::string>{t.staged.string(), (t.root / "elsewhere").string()};
                }},
        Refusal{"TheApplicationFolderThroughALink", swap_exit::kRefusedRequest, "link",
                [](ElevatedUpdate& t) {
                  // Leads to the real application folder, so only the link in the path is at
                  // fault. It is made beside `lib`, not in it, to keep expectUntouched()'s listing
                  // at one name.
                  fs::create_directory_symlink(t.root / "lib", t.root / "lib-link");
                  return std::vector<std::string>{t.staged.string(), (t.root / "lib-link" / "vorena-desktop").string()};
                }},
        // Its updates come from the package manager, whatever the archive.
        Refusal{"AFolderThePackageManagerOwns", swap_exit::kRefusedRequest, "package manager",
                [](ElevatedUpdate& t) {
                  writeFileText(t.place.folder / platform::kPackageManagedMark, "installed by the Debian package vorena-desktop\n");
                  return t.request();
                }},
        Refusal{"ARelativeStagedFolder", swap_exit::kRefusedRequest, "not a plain absolute path",
                [](ElevatedUpdate& t) { return std::vector<std::string>{"staged", t.place.folder.string()}; }},
        Refusal{"AStagedFolderWithDotDot", swap_exit::kRefusedRequest, "not a plain absolute path",
                [](ElevatedUpdate& t) {
                  // Joining paths does not normalise them, so the string keeps its `..` although
                  // it leads to the real staged folder.
                  return std::vector<std::string>{(t.root / "lib" / ".." / "staged").string(), t.place.folder.string()};
                }},
        Refusal{"AStagedFolderThatIsALink", swap_exit::kRefusedRequest, "link",
                [](ElevatedUpdate& t) {
                  fs::create_directory_symlink(t.staged, t.root / "staged-link");
                  return std::vector<std::string>{(t.root / "staged-link").string(), t.place.folder.string()};
                }},
        Refusal{"AStagedFolderBehindALink", swap_exit::kRefusedRequest, "link",
                [](ElevatedUpdate& t) {
                  // Here the link is a parent and `staged` itself is a real folder: checking the
                  // last component alone would miss it.
                  fs::create_directory_symlink(t.root, t.root / "root-link");
                  return std::vector<std::string>{(t.root / "root-link" / "staged").string(), t.place.folder.string()};
                }},
        Refusal{"AStagedFolderInsideTheApplicationFolder", swap_exit::kRefusedRequest, "overlap",
                [](ElevatedUpdate& t) {
                  // Without options, copy on a folder takes the files directly inside it, which
                  // here is both the archive and the signature.
                  fs::copy(t.staged, t.place.folder / "staged");
                  return std::vector<std::string>{(t.place.folder / "staged").string(), t.place.folder.string()};
                }},
        Refusal{"AnArchiveThatIsALink", swap_exit::kRefusedRequest, "a link?",
                [](ElevatedUpdate& t) {
                  // Moved, not altered: read through the link, the archive would still match its
                  // signature.
                  fs::rename(t.staged / platform::kStagedArchiveName, t.root / "update.tar.gz");
                  fs::create_symlink(t.root / "update.tar.gz", t.staged / platform::kStagedArchiveName);
                  return t.request();
                }},
        Refusal{"ASignatureThatIsALink", swap_exit::kRefusedRequest, "a link?",
                [](ElevatedUpdate& t) {
                  fs::rename(t.staged / platform::kStagedSignatureName, t.root / "signature");
                  fs::create_symlink(t.root / "signature", t.staged / platform::kStagedSignatureName);
                  return t.request();
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// What the caller stages proves nothing: only the release key's signature of a newer release for
// this platform, holding the application and the helper, within the unpacking limits.
INSTANTIATE_TEST_SUITE_P(
    Archives, HelperRefusals,
    ::testing::Values(
        Refusal{"AnUnsignedArchive", swap_exit::kRefusedArchive, "not all there",
                [](ElevatedUpdate& t) {
                  // A missing file counts as a refused archive, not as a refused request.
                  fs::remove(t.staged / platform::kStagedSignatureName);
                  return t.request();
                }},
        Refusal{"ASignatureThatIsNotOne", swap_exit::kRefusedArchive, "not a Minisign signature",
                [](ElevatedUpdate& t) {
                  t.stage(t.archive, "");
                  return t.request();
                }},
        Refusal{"AnotherKeysSignature", swap_exit::kRefusedArchive, "another key",
                [](ElevatedUpdate& t) {
                  // A well-formed signature of these exact bytes; only the key differs.
                  t.stage(t.archive, t.other->sign(t.archive));
                  return t.request();
                }},
        Refusal{"AnArchiveChangedAfterItsSignature", swap_exit::kRefusedArchive, "does not match",
                [](ElevatedUpdate& t) {
                  // One byte more than was signed, with the original signature kept.
                  t.stage(t.archive + " ", t.signature);
                  return t.request();
                }},
        Refusal{"TheInstalledVersion", swap_exit::kRefusedArchive, "n'est pas plus récente que la version en cours 0.1.0",
                [](ElevatedUpdate& t) { return signedAs(t, "vorena-desktop 0.1.0 linux-x86_64"); }},
        Refusal{"AnOlderVersion", swap_exit::kRefusedArchive, "n'est pas plus récente que la version en cours 0.1.0",
                [](ElevatedUpdate& t) { return signedAs(t, "vorena-desktop 0.0.9 linux-x86_64"); }},
        Refusal{"AnotherPlatform", swap_exit::kRefusedArchive, "signée pour la plateforme « linux-aarch64 »",
                [](ElevatedUpdate& t) { return signedAs(t, "vorena-desktop 0.2.0 linux-aarch64"); }},
        Refusal{"NotARelease", swap_exit::kRefusedArchive, "ne décrit pas une version",
                [](ElevatedUpdate& t) { return signedAs(t, "timestamp:1765792800\tfile:update.tar.gz"); }},
        Refusal{"AReadmeOnly", swap_exit::kRefusedArchive, "holds no `vorena-desktop` program",
                [](ElevatedUpdate& t) { return signedRelease(t, {{"README", "Lisez-moi"}}); }},
        Refusal{"NoHelperInside", swap_exit::kRefusedArchive, "holds no `vorena-update-swap` program",
                [](ElevatedUpdate& t) { return signedRelease(t, withoutEntry(appFolderEntries("0.2.0"), "vorena-desktop/vorena-update-swap")); }},
        Refusal{"AHelperThatCannotRun", swap_exit::kRefusedArchive, "holds no `vorena-update-swap` program",
                [](ElevatedUpdate& t) {
                  // Put back under the same path with mode 0644, so the file is present but has no
                  // execute bit.
                  auto entries = withoutEntry(appFolderEntries("0.2.0"), "vorena-desktop/vorena-update-swap");
                  entries.push_back({"vorena-desktop/vorena-update-swap", "#!/bin/sh\n", 'f', "", 0644});
                  return signedRelease(t, entries);
                }},
        Refusal{"AnArchiveWithALinkLeadingOutside", swap_exit::kRefusedArchive, "link pointing outside",
                [](ElevatedUpdate& t) {
                  auto entries = appFolderEntries("0.2.0");
                  // From inside `vorena-desktop`, the first `..` reaches the top of the unpacked
                  // tree and the next ones climb out of it.
                  entries.push_back({"vorena-desktop/etc", "", 'l', "../../../../etc"});
                  return signedRelease(t, entries);
                }},
        Refusal{"AnArchiveUnpackingPastTheByteLimit", swap_exit::kRefusedArchive, "se décompresse en plus de",
                [](ElevatedUpdate& t) {
                  // Signed with the release key, so the signature holds and the size limit is what
                  // refuses it.
                  const std::string& bomb = bytesBombArchive();
                  t.stage(bomb, t.key->sign(bomb));
                  return t.request();
                }},
        Refusal{"AnArchiveWithTooManyEntries", swap_exit::kRefusedArchive, "contient plus de",
                [](ElevatedUpdate& t) {
                  const std::string bomb = entriesBombArchive();
                  t.stage(bomb, t.key->sign(bomb));
                  return t.request();
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The installer's path: a stand-in `pkexec` first on PATH records what it was asked and answers
// as the administrator's prompt would.
struct Prompted : ElevatedUpdate {
  // The base class is built first, so `root` already exists here. `userStaging` is only named, not
  // created: the installer makes it, and a test checks the mode it gets.
  fs::path bin = root / "bin";
  fs::path userStaging = root / "user-cache";
  // A null getenv result cannot initialise a string, hence the fallback.
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

  void standIn(const std::string& body) {
    // Writes one argument per line to `asked`, replacing any earlier record, then runs `body`. In
    // `body`, "$1" is the helper, "$2" the staging folder and "$3" the application folder. PATH is
    // rebuilt from `savedPath`, so calling this twice does not add `bin` twice.
    writeFileText(bin / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root / "asked").string() + "'\n" + body + "\n");
    fs::permissions(bin / "pkexec", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    // Not called automatically, since this override replaces it; it removes `root`, with `bin`
    // inside.
    ElevatedUpdate::TearDown();
  }

  // The folder and its parent refused to this user, whoever runs the tests (root included).
  std::unique_ptr<platform::Installer> installer() {
    return platform::makeLinuxInstaller(
        {.writeAccess = [this](const fs::path& p) { return p == place.folder || p == place.folder.parent_path() ? EACCES : 0; },
         .userStaging = userStaging});
  }
};

TEST_F(Prompted, AnAcceptedPromptSwapsTheVerifiedArchiveInThroughTheHelper) {
  // The signature is copied out first because the staging folder is gone once the installer
  // returns. `exec` then makes the helper's exit status that of `pkexec`.
  standIn("cp \"$2/" + std::string(platform::kStagedSignatureName) + "\" '" + (root / "staged-signature").string() +
          "'; exec \"$@\"");
  // The temporary installer lives until the end of this statement, long enough for the call.
  auto installed = updater::installArchive(archive, signature, place, *installer());
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.value(), updater::Installed::Done);
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(updater::previousFolder(place) / "release.txt"), "0.1.0");
  // The helper beside the application, the user's staging folder, the folder; the signature as
  // the release carries it, beside the archive.
  std::istringstream asked(readFileText(root / "asked"));
  std::vector<std::string> args;
  for (std::string line; std::getline(asked, line);) args.push_back(line);
  // ASSERT, because the lines below index all three arguments.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], helper.string());
  // Only the parent is compared: the archive is staged in a subfolder whose name the test leaves
  // open.
  EXPECT_EQ(fs::path(args[1]).parent_path(), userStaging);
  EXPECT_EQ(args[2], place.folder.string());
  EXPECT_EQ(readFileText(root / "staged-signature"), signature);
  EXPECT_TRUE(namesIn(userStaging).empty());
  // Made by the app, so the user's alone whatever the umask.
  EXPECT_EQ(fs::status(userStaging).permissions() & fs::perms::all, fs::perms::owner_all);
}

// pkexec answers 126 when its prompt is dismissed and 127 when the consent is refused.
TEST_F(Prompted, ADismissedOrRefusedPromptIsDeclinedAndChangesNothing) {
  for (const char* answer : {"exit 126", "exit 127"}) {
    // The script exits before starting the helper, so nothing can have been swapped.
    standIn(answer);
    auto installed = updater::installArchive(archive, signature, place, *installer());
    // Declining is a successful result with its own value, not an error.
    ASSERT_TRUE(installed.ok()) << answer << ": " << installed.error();
    EXPECT_EQ(installed.value(), updater::Installed::Declined) << answer;
    expectUntouched();
    EXPECT_TRUE(namesIn(userStaging).empty()) << answer;
  }
}

// The script's literal `update.tar.gz` has to equal platform::kStagedArchiveName; otherwise `>>`
// would create a second file and leave the archive intact.
TEST_F(Prompted, AHelperThatRefusesIsTheAnswerAndChangesNothing) {
  // An archive changed between the check and the swap: the helper's own verification refuses it.
  standIn("printf x >> \"$2/update.tar.gz\"; exec \"$@\"");
  auto installed = updater::installArchive(archive, signature, place, *installer());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.code(), ErrorCode::InvalidArgument);
  EXPECT_NE(installed.error().find("Mise à jour refusée par le programme d'échange: "), std::string::npos) << installed.error();
  expectUntouched();
}

TEST_F(Prompted, WithoutTheHelperBesideTheApplicationNothingIsAsked) {
  standIn("exec \"$@\"");
  fs::remove(helper);
  auto installed = updater::installArchive(archive, signature, place, *installer());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.code(), ErrorCode::Unavailable);
  EXPECT_FALSE(fs::exists(root / "asked"));
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
}

TEST(PackageManaged, TheMarkInTheApplicationFolderSaysSo) {
  fs::path folder = freshTempDir("packaged");
  auto installer = platform::makeLinuxInstaller();
  // Asked before and after the mark is written, on the same installer, so the answer has to come
  // from the folder at each call and not from an earlier one.
  EXPECT_FALSE(installer->packageManaged({folder, "vorena-desktop"}));
  writeFileText(folder / platform::kPackageManagedMark, "deb\n");
  EXPECT_TRUE(installer->packageManaged({folder, "vorena-desktop"}));
  fs::remove_all(folder);
}

}  // namespace
