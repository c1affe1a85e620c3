// The updater's portable parts: versions, release descriptions, Minisign signatures and the
// unpacking and swap of an update archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fake_installer.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"
#include "updater/version.hpp"
#include "updater_support.hpp"

using namespace vorena;
using namespace vorena::updater;
using namespace vorena::test;
namespace fs = std::filesystem;

namespace {

// Built from the source folder given at compile time, so the fixtures are found whatever the
// working directory.
const fs::path kFixtures = fs::path(VORENA_SOURCE_DIR) / "tests/fixtures/updater";

// ---- versions ---------------------------------------------------------------------------

struct Ordered {
  // The lower version comes first in each row; the test relies on this order for the signs it
  // expects.
  const char* lower;
  const char* higher;
};
class VersionOrder : public ::testing::TestWithParam<Ordered> {};

TEST_P(VersionOrder, TheHigherVersionWinsBothWays) {
  auto a = parseVersion(GetParam().lower), b = parseVersion(GetParam().higher);
  // Both have to parse before they are dereferenced; a row with a typing error fails here.
  ASSERT_TRUE(a && b);
  // Checked in both directions, so a comparison that returns the same sign whatever the order, or
  // zero, cannot pass.
  EXPECT_LT(compareVersions(*a, *b), 0);
  EXPECT_GT(compareVersions(*b, *a), 0);
}

// Numbers compare as numbers: 0.1.9 is below 0.1.10 and beta.2 below beta.11, where a text
// comparison would say the opposite. The rows from 1.0.0-alpha to 1.0.0 form a chain: fewer
// identifiers rank below more, a number below a word, and a pre-release below its release. In the
// last row the three main numbers decide first, so 0.1.1-rc.1 is above 0.1.0.
INSTANTIATE_TEST_SUITE_P(
    Precedence, VersionOrder,
    ::testing::Values(Ordered{"0.1.0", "0.2.0"}, Ordered{"0.1.9", "0.1.10"}, Ordered{"0.9.0", "1.0.0"},
                      Ordered{"1.2.3", "1.10.0"}, Ordered{"1.0.0-alpha", "1.0.0"}, Ordered{"1.0.0-alpha", "1.0.0-alpha.1"},
                      Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"}, Ordered{"1.0.0-alpha.beta", "1.0.0-beta"},
                      Ordered{"1.0.0-beta.2", "1.0.0-beta.11"}, Ordered{"1.0.0-beta.11", "1.0.0-rc.1"},
                      Ordered{"1.0.0-rc.1", "1.0.0"}, Ordered{"0.1.0", "0.1.1-rc.1"}));

TEST(Versions, BuildMetadataDoesNotCountAndEqualVersionsAreEqual) {
  // Equal rank is not equal text: checkSignedStatement still refuses a statement for 0.2.0+old
  // when 0.2.0 is advertised.
  EXPECT_EQ(compareVersions(*parseVersion("1.0.0+build.7"), *parseVersion("1.0.0")), 0);
  EXPECT_EQ(compareVersions(*parseVersion("1.0.0-rc.1"), *parseVersion("1.0.0-rc.1+x")), 0);
}

TEST(Versions, TextsThatAreNotSemanticVersionsAreRefused) {
  // Besides a wrong count of numbers, the rows cover leading zeros (01 and the numeric identifier
  // -01), empty identifiers after -, between dots and after +, letters in place of numbers, a
  // trailing space and a letter outside ASCII.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "a.b.c", "1.0.0 ",
                           "1.0.0-é", "1.0.0+"})
    EXPECT_FALSE(parseVersion(text)) << text;
}

// ---- release descriptions -----------------------------------------------------------------

Result<std::optional<Release>> readFixture(const std::string& name, const std::string& running = "0.1.0") {
  // Passes the fixture off as the body of a 200 answer. There are three outcomes: an error, a
  // success holding nothing (no update), and a success holding the release. Only a version above
  // `running` gives the last.
  return readReleaseAnswer(200, readFileText(kFixtures / name), running);
}

TEST(ReleaseDescriptions, AMultiPlatformReleaseGivesThisPlatformsArchive) {
  auto r = readFixture("multi-platform.json");
  ASSERT_TRUE(r.ok()) << r.error();
  // ok() says that the answer could be read, and the optional inside says that it holds something
  // newer. Both are needed before the dereference below.
  ASSERT_TRUE(r.value());
  const Release& release = *r.value();
  EXPECT_EQ(release.version, "0.2.0");
  EXPECT_EQ(release.url, "https://downloads.example/vorena-desktop-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(release.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(release.notes, "Corrections de l'impression des reçus");
  EXPECT_EQ(release.pubDate, "2026-12-15T10:00:00Z");
  // raw keeps the whole description, the entries of other platforms included, although url and
  // signature above were taken from this platform's entry.
  EXPECT_EQ(release.raw["platforms"]["darwin-x86_64"]["signature"], "b3RoZXI=");
}

TEST(ReleaseDescriptions, ASinglePlatformReleaseCarriesItsOwnUrlAndAPreReleaseVersion) {
  auto r = readFixture("single-platform.json");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value());
  EXPECT_EQ(r.value()->version, "0.3.0-beta.2");
  EXPECT_EQ(r.value()->url, "https://downloads.example/vorena-desktop-0.3.0-beta.2.tar.gz");
  // Missing notes are no error, unlike a missing url or signature.
  EXPECT_FALSE(r.value()->notes);
  // Not newer than the release it announces.
  auto same = readFixture("single-platform.json", "0.3.0");
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same.value());
}

TEST(ReleaseDescriptions, NoContentAndVersionsThatAreNotNewerMeanNoUpdate) {
  // A 204 answer succeeds with an empty body, although the same status-independent reading as JSON
  // would have nothing to parse.
  auto none = readReleaseAnswer(204, "", "0.1.0");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  for (const char* name : {"same-version.json", "older-version.json"}) {
    auto r = readFixture(name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    // A version that is not newer is a success with nothing in it, so the caller has no failure to
    // show.
    EXPECT_FALSE(r.value()) << name;
  }
}

struct Refusal {
  const char* fixture;
  const char* text;
};
class ReleaseRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ReleaseRefusals, FailWithTheirText) {
  // readFixture's default running version applies, so these descriptions fail on their content
  // whatever the versions.
  auto r = readFixture(GetParam().fixture);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().text);
}

// A missing field is named in the text, while an unreadable date, version or JSON share one
// general text. A description for other platforms only is reported as a missing url, the same as
// one that has none.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ReleaseRefusals,
    ::testing::Values(Refusal{"missing-url.json", "the `url` field was not set on the updater response"},
                      Refusal{"other-platform-only.json", "the `url` field was not set on the updater response"},
                      Refusal{"missing-signature.json", "the `signature` field was not set on the updater response"},
                      Refusal{"bad-pub-date.json", "Could not fetch a valid release JSON from the remote"},
                      Refusal{"impossible-pub-date.json", "Could not fetch a valid release JSON from the remote"},
                      Refusal{"bad-version.json", "Could not fetch a valid release JSON from the remote"},
                      Refusal{"invalid-json.json", "Could not fetch a valid release JSON from the remote"}));

TEST(ReleaseDescriptions, StatusesOutsideTheSuccessRangeFailTheCheck) {
  // The body is one that gives a release under 200, so the status alone causes the failure. A
  // redirect status that reaches this function counts as a failure too.
  for (long status : {301L, 404L, 500L, 503L}) {
    auto r = readReleaseAnswer(status, readFileText(kFixtures / "multi-platform.json"), "0.1.0");
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error(), "update endpoint did not respond with a successful status code");
  }
}

TEST(ReleaseDescriptions, PublicationDatesFollowRfc3339) {
  // Accepted forms include lower-case t and z, a space for the T, fractions of a second, numeric
  // offsets and the leap second 60. 2024 is a leap year, so its 29 February exists.
  for (const char* good : {"2026-12-15T10:00:00Z", "2026-12-15t10:00:00z", "2024-02-29T23:59:60+14:00",
                           "2026-12-15 10:00:00.123456-05:30"})
    EXPECT_TRUE(isRfc3339(good)) << good;
  // Refused in turn: no time, no seconds, month 13, 29 February in a common year, hour 24, no
  // offset, and an offset without its colon.
  for (const char* bad : {"2026-12-15", "2026-12-15T10:00Z", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-12-15T24:00:00Z", "2026-12-15T10:00:00", "2026-12-15T10:00:00+0100"})
    EXPECT_FALSE(isRfc3339(bad)) << bad;
}

// ---- signed statements ---------------------------------------------------------------------

struct Statement {
  // Becomes the end of the test's name, so it has to be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* comment;     // the signature's trusted comment
  const char* advertised;  // the description's version
  const char* running;
  const char* refusal;     // a part of the refusal's text; nullptr: accepted
};
class SignedStatements : public ::testing::TestWithParam<Statement> {};

TEST_P(SignedStatements, OnlyTheAdvertisedVersionAboveTheRunningOneForThisPlatformPasses) {
  const Statement& c = GetParam();
  Release advertised;
  // Only the version is filled in: the test judges the comment against it, the running version and
  // the platform passed below.
  advertised.version = c.advertised;
  // The platform is an argument and not taken from the build, so the rows do not depend on the
  // machine that runs them.
  Status s = checkSignedStatement(c.comment, advertised, c.running, "linux-x86_64");
  if (!c.refusal) {
    EXPECT_TRUE(s.ok()) << s.error();
    return;
  }
  ASSERT_FALSE(s.ok());
  // Every refused row has the same code, so the part of the text in the row is what tells the
  // reasons apart.
  EXPECT_EQ(s.code(), ErrorCode::Forbidden);
  EXPECT_NE(s.error().find(c.refusal), std::string::npos) << s.error();
}

INSTANTIATE_TEST_SUITE_P(
    Comments, SignedStatements,
    ::testing::Values(
        Statement{"exact", "vorena-desktop 0.2.0 linux-x86_64", "0.2.0", "0.1.0", nullptr},
        Statement{"pre_release", "vorena-desktop 0.3.0-beta.2 linux-x86_64", "0.3.0-beta.2", "0.2.9", nullptr},
        Statement{"older_release_advertised_as_newer", "vorena-desktop 0.0.9 linux-x86_64", "0.2.0", "0.1.0",
                  "signée pour la version « 0.0.9 », pas pour la version annoncée 0.2.0"},
        Statement{"same_precedence_other_build", "vorena-desktop 0.2.0+old linux-x86_64", "0.2.0", "0.1.0",
                  "signée pour la version « 0.2.0+old »"},
        Statement{"two_spaces", "vorena-desktop  0.2.0 linux-x86_64", "0.2.0", "0.1.0", "signée pour la version «  », pas"},
        Statement{"other_platform", "vorena-desktop 0.2.0 linux-aarch64", "0.2.0", "0.1.0",
                  "signée pour la plateforme « linux-aarch64 », pas pour linux-x86_64"},
        Statement{"trailing_field", "vorena-desktop 0.2.0 linux-x86_64 extra", "0.2.0", "0.1.0", "plateforme"},
        Statement{"trailing_space", "vorena-desktop 0.2.0 linux-x86_64 ", "0.2.0", "0.1.0", "plateforme"},
        Statement{"no_platform", "vorena-desktop 0.2.0", "0.2.0", "0.1.0", "ne décrit pas une version"},
        Statement{"minisign_default", "timestamp:1765792800\tfile:vorena-desktop-0.2.0.tar.gz", "0.2.0", "0.1.0",
                  "ne décrit pas une version"},
        Statement{"other_product", "other-app 0.2.0 linux-x86_64", "0.2.0", "0.1.0", "ne décrit pas une version"},
        Statement{"empty", "", "0.2.0", "0.1.0", "ne décrit pas une version"},
        Statement{"not_above_the_running_version", "vorena-desktop 0.2.0 linux-x86_64", "0.2.0", "0.2.0",
                  "n'est pas plus récente que la version en cours 0.2.0"},
        Statement{"below_the_running_version", "vorena-desktop 0.2.0 linux-x86_64", "0.2.0", "0.3.0",
                  "n'est pas plus récente"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signatures ---------------------------------------------------------------------------

struct Signatures : WithReleaseKeys<> {
  // Built again for each test, while the two key pairs are shared by the suite.
  const std::string archive = makeTarGz(appFolderEntries("0.2.0"));
};

TEST_F(Signatures, PreHashedAndLegacySignaturesOfTheArchiveVerify) {
  // A legacy signature covers the bytes themselves, a pre-hashed one their hash. verifyMinisign is
  // not told which it gets and has to tell from the signature.
  for (bool legacy : {false, true}) {
    Status s = verifyMinisign(archive, key->sign(archive, legacy), key->publicSetting);
    EXPECT_TRUE(s.ok()) << (legacy ? "legacy: " : "pre-hashed: ") << s.error();
  }
}

TEST_F(Signatures, AnotherKeysSignatureIsRefused) {
  for (bool legacy : {false, true}) {
    Status s = verifyMinisign(archive, other->sign(archive, legacy), key->publicSetting);
    ASSERT_FALSE(s.ok());
    // A wrong key has a text of its own, distinct from the one for an archive that was changed.
    EXPECT_EQ(s.error(), "the signature was made with another key than the updater's public key");
  }
}

TEST_F(Signatures, ATamperedArchiveIsRefused) {
  for (bool legacy : {false, true}) {
    std::string signature = key->sign(archive, legacy);
    std::string tampered = archive;
    // One flipped bit after signing, with the length unchanged, so nothing but the signature can
    // reveal it.
    tampered[tampered.size() / 2] ^= 0x01;
    Status s = verifyMinisign(tampered, signature, key->publicSetting);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "the signature does not match the update archive");
  }
}

TEST_F(Signatures, ATamperedTrustedCommentIsRefused) {
  // Called for the file it leaves behind: sign() writes payload.minisig into the key's folder,
  // where the comment can be edited as plain text before the file is encoded again.
  key->sign(archive);
  std::string file = readFileText(key->dir / "payload.minisig");
  auto at = file.find("vorena-desktop 0.2.0");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 20 characters long, so just the version changes and the rest of the line stays.
  file.replace(at, 20, "vorena-desktop 9.9.9");
  // The archive and its own signature still match. What fails is the file's second signature, the
  // one that covers the trusted comment.
  Status s = verifyMinisign(archive, base64(file), key->publicSetting);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "the trusted comment's signature is not valid");
  // trustedComment has to refuse it by itself, since the statement is judged before there is an
  // archive to verify.
  EXPECT_EQ(trustedComment(base64(file), key->publicSetting).error(), "the trusted comment's signature is not valid");
}

// What a release is signed as can be judged before its archive is fetched.
TEST_F(Signatures, TheTrustedCommentIsReadWithoutTheArchive) {
  for (bool legacy : {false, true}) {
    auto comment = trustedComment(key->sign(archive, legacy, "vorena-desktop 0.0.9 linux-x86_64"), key->publicSetting);
    ASSERT_TRUE(comment.ok()) << comment.error();
    EXPECT_EQ(comment.value(), "vorena-desktop 0.0.9 linux-x86_64");
    // The key is checked here too, so a statement signed by someone else is never handed back as a
    // comment to judge.
    EXPECT_EQ(trustedComment(other->sign(archive, legacy), key->publicSetting).error(),
              "the signature was made with another key than the updater's public key");
  }
}

TEST_F(Signatures, UndecodableSignaturesAndKeysAreRefused) {
  const std::string good = key->sign(archive);
  // Read after sign() has written it: the same signature as `good`, in its decoded form, for the
  // rows below to damage.
  const std::string goodFile = readFileText(key->dir / "payload.minisig");
  struct Case {
    std::string signature, publicKey;
  };
  std::string shortLine = goodFile;
  // The second line holds the signature. Ten of its characters give way to three, which leaves the
  // line seven characters too short.
  shortLine.replace(shortLine.find('\n') + 1, 10, "RWQ");
  // The first four rows damage the signature and keep the good key; the last two keep the good
  // signature and damage the key.
  const std::vector<Case> cases = {
      {"not base64 at all!", key->publicSetting},
      {base64("untrusted comment: x\nRUQ=\n"), key->publicSetting},
      {base64(shortLine), key->publicSetting},
      {base64(goodFile.substr(0, goodFile.find("trusted comment:"))), key->publicSetting},
      {good, "%%%"},
      {good, base64("untrusted comment: minisign public key\nAAAA\n")},
  };
  for (const auto& c : cases) EXPECT_FALSE(verifyMinisign(archive, c.signature, c.publicKey).ok()) << c.signature;
}

// ---- unpacking and the swap -------------------------------------------------------------

// On this system's installer, unless a test says otherwise. None of these swaps is elevated, and
// only an elevated one reads the signature: they pass none.
struct Installing : ::testing::Test {
  // The application sits one level down, in lib, so that a test can make the folder holding it
  // read-only and list it. place is built from root, so root has to be declared first.
  fs::path root = freshTempDir("install");
  InstallPlace place{root / "lib" / "vorena-desktop", "vorena-desktop"};
  platform::Installer& installer = platform::systemInstaller();

  void SetUp() override {
    writeFileText(place.folder / "vorena-desktop", "#!/bin/sh\necho 0.1.0\n");
    fs::permissions(place.folder / "vorena-desktop", fs::perms::owner_all, fs::perm_options::add);
    writeFileText(place.folder / "release.txt", "0.1.0");
  }
  // A test that stopped early may leave lib at 0555, and entries of a folder without write
  // permission cannot be removed. The permission is given back first for that reason.
  void TearDown() override {
    ::chmod((root / "lib").c_str(), 0755);
    fs::remove_all(root);
  }

  // The lib folder holds the application folder and nothing else (no staging left behind).
  void expectUntouched() {
    EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "lib")) names.push_back(e.path().filename().string());
    // Comparing the whole list catches a forgotten staging folder and a previous folder alike,
    // without knowing their names.
    EXPECT_EQ(names, std::vector<std::string>{"vorena-desktop"});
    // The place that the unsafe entries aim for; it exists only if one of them got out.
    EXPECT_FALSE(fs::exists(root / "outside"));
  }
};

TEST_F(Installing, TheNewFolderTakesThePlaceAndTheOldOneWaitsForTheNextStart) {
  ASSERT_TRUE(installArchive(makeTarGz(appFolderEntries("0.2.0")), "", place, installer).ok());
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(previousFolder(place) / "release.txt"), "0.1.0");
  auto perms = fs::status(place.folder / "vorena-desktop").permissions();
  // The archive gives the program 0755. Unpacking has to keep it runnable, or the new version
  // could not be started.
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  // Stands for the next start. The old folder stays until this call, and the call must not touch
  // the new one.
  removePreviousFolder(place);
  EXPECT_FALSE(fs::exists(previousFolder(place)));
  EXPECT_TRUE(fs::exists(place.folder / "vorena-desktop"));
}

TEST_F(Installing, AnArchiveOfTheFolderContentWithInnerLinksIsAccepted) {
  // Here the program stands at the archive's root, without a folder around it. The links stay
  // inside: share/current points to share/icons, and share/icons/up.png goes up to share and down
  // again. A symbolic link's target counts from the link's own folder, a hard link's from the
  // archive's root.
  std::vector<TarEntry> entries = {{"vorena-desktop", "#!/bin/sh\n", 'f', "", 0755},
                                   {"share/icons/logo.png", "png"},
                                   {"share/current", "", 'l', "icons"},
                                   {"share/logo-again.png", "", 'h', "share/icons/logo.png"},
                                   {"share/icons/up.png", "", 'l', "../icons/logo.png"}};
  ASSERT_TRUE(installArchive(makeTarGz(entries), "", place, installer).ok());
  // Read through the symbolic link, which shows that it was made and leads to the right folder.
  EXPECT_EQ(readFileText(place.folder / "share/current/logo.png"), "png");
  EXPECT_EQ(readFileText(place.folder / "share/logo-again.png"), "png");
}

struct Unsafe {
  const char* name;
  std::vector<TarEntry> entries;
};
// Installing already brings in ::testing::Test, so only the parameter interface is added:
// TestWithParam would bring in a second one.
class UnsafeArchives : public Installing, public ::testing::WithParamInterface<Unsafe> {};

TEST_P(UnsafeArchives, AreRefusedAndNothingChanges) {
  // The unsafe entries follow a complete application folder, so the refusal cannot come from a
  // missing program.
  auto entries = appFolderEntries("0.2.0");
  for (const auto& e : GetParam().entries) entries.push_back(e);
  // The outside target, as an absolute path, is only known here.
  for (auto& e : entries)
    if (e.target == "@outside") e.target = (root / "outside").string();
    else if (e.path == "@outside") e.path = (root / "outside").string();
  // Some rows are only dangerous once several entries are taken together, so the archive goes
  // through the whole install and not through a check of single paths.
  auto s = installArchive(makeTarGz(entries), "", place, installer);
  EXPECT_FALSE(s.ok());
  expectUntouched();
}

// The rows through a link look harmless as text: from vorena-desktop, self/../.. goes one down and
// two up and ends at the archive's root. But self is ".", so the steps up start in vorena-desktop
// itself, and the second one leaves the root. In the row with a later link, that link does not
// exist yet when `up` is read, so looking at the disk at that moment would not reveal it.
INSTANTIATE_TEST_SUITE_P(
    Entries, UnsafeArchives,
    ::testing::Values(Unsafe{"absolute", {{"@outside", "x"}}},
                      Unsafe{"dotdot", {{"vorena-desktop/../../outside", "x"}}},
                      Unsafe{"dotdot_middle", {{"vorena-desktop/a/../../../outside", "x"}}},
                      Unsafe{"symlink_absolute", {{"vorena-desktop/escape", "", 'l', "@outside"}}},
                      Unsafe{"symlink_up", {{"vorena-desktop/escape", "", 'l', "../../../outside"}}},
                      Unsafe{"hardlink_up", {{"vorena-desktop/escape", "", 'h', "../outside"}}},
                      Unsafe{"hardlink_absolute", {{"vorena-desktop/escape", "", 'h', "@outside"}}},
                      Unsafe{"fifo", {{"vorena-desktop/pipe", "", 'p'}}},
                      Unsafe{"symlink_up_through_a_link",
                             {{"vorena-desktop/self", "", 'l', "."}, {"vorena-desktop/up", "", 'l', "self/../.."}}},
                      Unsafe{"symlink_up_through_a_later_link",
                             {{"vorena-desktop/up", "", 'l', "later/../.."}, {"vorena-desktop/later", "", 'l', "."}}},
                      // Named as a folder, the link is still written in the folder above.
                      Unsafe{"symlink_up_named_as_a_folder", {{"vorena-desktop/up/", "", 'l', "../../outside"}}},
                      Unsafe{"symlink_up_through_a_link_to_nothing_yet",
                             {{"vorena-desktop/self", "", 'l', "."}, {"vorena-desktop/up", "", 'l', "self/../../not-yet"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unpacked on its own, an entry naming the folder itself as anything but a folder would put a file
// or a link in the folder's place.
TEST(Unpacking, TheFolderItselfIsOnlyEverAFolder) {
  for (const auto& entries : std::vector<std::vector<TarEntry>>{
           {{".", "x"}}, {{"./", "", 'l', "elsewhere"}}}) {
    const fs::path into = freshTempDir("unpack");
    EXPECT_FALSE(unpackArchive(makeTarGz(entries), into).ok()) << entries[0].kind;
    // symlink_status does not follow links, so a link put in the folder's place is noticed even if
    // it leads to a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(into))) << entries[0].kind;
    fs::remove_all(into);
  }
  // As a folder it is the "./" that tar -C writes first.
  const fs::path into = freshTempDir("unpack");
  EXPECT_TRUE(unpackArchive(makeTarGz({{"./", "", 'd', "", 0755}, {"./a.txt", "a"}}), into).ok());
  EXPECT_EQ(readFileText(into / "a.txt"), "a");
  fs::remove_all(into);
}

// Whatever modes the archive carries: no setuid, setgid or sticky bit and nothing others may
// write, folders made along the way included (with a umask that would let anyone write them).
TEST(Unpacking, ModesFollowTheRuleNotTheArchive) {
  const fs::path into = freshTempDir("unpack");
  const std::vector<TarEntry> entries = {{"open/", "", 'd', "", 0777},
                                         {"sticky/", "", 'd', "", 01777},
                                         {"setgid-folder/", "", 'd', "", 02775},
                                         {"program", "#!/bin/sh\n", 'f', "", 04777},
                                         {"setgid-program", "#!/bin/sh\n", 'f', "", 02750},
                                         {"run-by-others-only", "#!/bin/sh\n", 'f', "", 0601},
                                         {"open/shared.txt", "x", 'f', "", 0666},
                                         {"private.txt", "x", 'f', "", 0600},
                                         {"made/along/the-way.txt", "x", 'f', "", 06644}};
  // With a umask of 0 the system takes away no permission, so the modes found below are the
  // unpacker's own doing. The umask belongs to the whole process and is put back before an
  // assertion can leave the test.
  const mode_t umask = ::umask(0);
  Status s = unpackArchive(makeTarGz(entries), into);
  ::umask(umask);
  ASSERT_TRUE(s.ok()) << s.error();
  // Two results are possible for files: 0755 if some execute bit is set, even just the one for
  // others (0601), and 0644 if not, which also widens 0600. Folders get 0755. `made` and
  // `made/along` have no entry of their own and are made for the file inside them.
  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"open", 0755},           {"sticky", 0755},       {"setgid-folder", 0755}, {"program", 0755},
      {"setgid-program", 0755}, {"run-by-others-only", 0755}, {"open/shared.txt", 0644}, {"private.txt", 0644},
      {"made", 0755},           {"made/along", 0755},   {"made/along/the-way.txt", 0644}};
  for (const auto& [path, mode] : expected) {
    struct stat st {};
    ASSERT_EQ(::lstat((into / path).c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a bit that
    // survived would show.
    EXPECT_EQ(st.st_mode & 07777, mode) << path << ": " << std::oct << (st.st_mode & 07777);
  }
  fs::remove_all(into);
}

TEST_F(Installing, AnArchiveWithoutTheProgramChangesNothing) {
  // In turn: no program at all, a program that is there but not executable, and a runnable one
  // inside one of two top folders, neither of them the application's own.
  for (const auto& entries : std::vector<std::vector<TarEntry>>{
           {{"vorena-desktop/", "", 'd', "", 0755}, {"vorena-desktop/release.txt", "0.2.0"}},
           {{"vorena-desktop/vorena-desktop", "not runnable", 'f', "", 0644}},
           {{"other/vorena-desktop", "#!/bin/sh\n", 'f', "", 0755}, {"second/x", "y"}}}) {
    auto s = installArchive(makeTarGz(entries), "", place, installer);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "the update archive holds no `vorena-desktop` program");
    // Checked after each archive, since the next one meets the same folder.
    expectUntouched();
  }
}

// A small archive may not unpack to more than a release ever holds.
TEST_F(Installing, AnArchiveUnpackingPastTheLimitsChangesNothing) {
  struct Case {
    const char* name;
    std::string archive;
    std::string refusal;
  };
  // The archives are built from kMaxUnpackedBytes and kMaxUnpackedEntries, while the texts spell
  // the limits out as 1024 and 10000; the two have to agree.
  const std::vector<Case> cases = {
      {"bytes", bytesBombArchive(), "l'archive de la mise à jour se décompresse en plus de 1024 Mio"},
      {"entries", entriesBombArchive(), "l'archive de la mise à jour contient plus de 10000 éléments"}};
  for (const auto& c : cases) {
    auto s = installArchive(c.archive, "", place, installer);
    ASSERT_FALSE(s.ok()) << c.name;
    // Forbidden, the same code as for a refused statement: the archive is turned down and not
    // merely unreadable.
    EXPECT_EQ(s.code(), ErrorCode::Forbidden) << c.name;
    EXPECT_EQ(s.error(), c.refusal) << c.name;
    expectUntouched();
  }
}

// Refused before the entry past a limit is written, not once everything is.
TEST(Unpacking, StopsAtTheEntryPastALimit) {
  const fs::path into = freshTempDir("unpack");
  EXPECT_FALSE(unpackArchive(bytesBombArchive(), into).ok());
  // The first file of zeros, half the limit plus one byte, is still allowed and written in full.
  EXPECT_EQ(fs::file_size(into / "vorena-desktop/zeros-1"), kMaxUnpackedBytes / 2 + 1);
  // The second one, of the same size, would go past the limit. Not even an empty file may be left
  // for it.
  EXPECT_FALSE(fs::exists(into / "vorena-desktop/zeros-2"));
  fs::remove_all(into);
  // Made afresh so that nothing of the first archive counts as written by the second.
  fs::create_directory(into);
  EXPECT_FALSE(unpackArchive(entriesBombArchive(), into).ok());
  // The filler entries are named after the number of entries before them, so the one named 9999 is
  // the 10000th and still allowed. The one named 10000 is the first too many.
  EXPECT_TRUE(fs::exists(into / "vorena-desktop" / std::to_string(kMaxUnpackedEntries - 1)));
  EXPECT_FALSE(fs::exists(into / "vorena-desktop" / std::to_string(kMaxUnpackedEntries)));
  fs::remove_all(into);
}

TEST_F(Installing, BytesThatAreNotAnArchiveChangeNothing) {
  EXPECT_FALSE(installArchive("not a tar.gz", "", place, installer).ok());
  expectUntouched();
}

// As a user who may not write the folder holding the application: root may write anywhere, so
// the attempt runs in a child process with another user's rights. This build cannot ask for an
// administrator's, so it says so.
TEST_F(Installing, AFolderTheUserCannotWriteNeedsARightsThisBuildCannotAskFor) {
  // The archive is made before the fork, so the child has only the install to do. Mode 0555 on lib
  // forbids new entries there, while 0755 on the folders above and below lets the other user reach
  // the application.
  const std::string archive = makeTarGz(appFolderEntries("0.2.0"));
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "lib").c_str(), 0555);
  ::chmod(place.folder.c_str(), 0755);
  // Giving up root cannot be undone, so a child does it and the test process keeps its rights for
  // the clean-up.
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to change first: once the user is no longer root, setgid is refused. Exit code
    // 3 tells a failed change of user from a wrong answer, which is 1. An ordinary user skips
    // this, as the modes already bind them.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    auto s = installArchive(archive, "", place, installer);
    // The child reports through its exit code, since a failed assertion in it would not reach the
    // parent. _exit also skips the exit handlers and buffered output copied from the parent.
    _exit(!s.ok() && s.code() == ErrorCode::Unavailable &&
                  s.error() == "Mise à jour impossible: le dossier de l'application (" + place.folder.string() +
                                   ") ne peut être modifié qu'avec les droits d'administrateur, et le programme qui "
                                   "fait cet échange (vorena-update-swap) n'y est pas installé."
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code to read, so this is asked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod((root / "lib").c_str(), 0755);
  expectUntouched();
}

// The installer's part, over a fake one: elevation first when the folder is refused, the swap
// always the installer's, and no staging left behind whatever happens.
using Call = platform::FakeInstaller::Call;

TEST_F(Installing, ARefusedFolderIsElevatedThenStagedAgainAndSwapped) {
  platform::FakeInstaller fake;
  fake.requireElevation();
  auto s = installArchive(makeTarGz(appFolderEntries("0.2.0")), "", place, fake);
  ASSERT_TRUE(s.ok()) << s.error();
  // The first Stage is refused, Elevate is granted, and the staging is then tried again, because
  // the refused one left nothing to swap.
  EXPECT_EQ(fake.calls(), (std::vector<Call>{Call::Stage, Call::Elevate, Call::Stage, Call::Swap}));
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  EXPECT_EQ(readFileText(previousFolder(place) / "release.txt"), "0.1.0");
}

// A consent not given is no failure of the update: declined, and nothing is written. Elevating
// impossible on this system is the answer.
TEST_F(Installing, ARefusedElevationIsDeclinedAndAnImpossibleOneIsTheAnswer) {
  {
    platform::FakeInstaller fake;
    fake.requireElevation();
    fake.refuseElevation(Error{ErrorCode::Forbidden, "Autorisation refusée."});
    auto s = installArchive(makeTarGz(appFolderEntries("0.2.0")), "", place, fake);
    ASSERT_TRUE(s.ok()) << s.error();
    // ok() alone would not tell this from a finished install; the value does.
    EXPECT_EQ(s.value(), Installed::Declined);
    // Nothing follows the refusal: no second staging and no swap.
    EXPECT_EQ(fake.calls(), (std::vector<Call>{Call::Stage, Call::Elevate}));
    expectUntouched();
  }
  platform::FakeInstaller fake;
  fake.requireElevation();
  // The same call fails with another code. Forbidden is turned into Declined, while Unavailable is
  // handed on as an error with its text.
  fake.refuseElevation(Error{ErrorCode::Unavailable, "Impossible de demander les droits."});
  auto s = installArchive(makeTarGz(appFolderEntries("0.2.0")), "", place, fake);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Impossible de demander les droits.");
  EXPECT_EQ(s.code(), ErrorCode::Unavailable);
  expectUntouched();
}

TEST_F(Installing, AFailedSwapIsTheAnswerAndTheStagingIsRemoved) {
  platform::FakeInstaller fake;
  // Only the swap fails, after the archive has been unpacked, so there is a filled staging folder
  // to remove.
  fake.failSwap(Error{ErrorCode::Busy, "dossier occupé"});
  auto s = installArchive(makeTarGz(appFolderEntries("0.2.0")), "", place, fake);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "dossier occupé");
  EXPECT_EQ(s.code(), ErrorCode::Busy);
  // The failed swap is not tried again and leads to no request for elevation.
  EXPECT_EQ(fake.calls(), (std::vector<Call>{Call::Stage, Call::Swap}));
  expectUntouched();
}

// A broken archive is refused before the installer is asked to swap anything.
TEST_F(Installing, NothingIsSwappedForAnArchiveThatIsRefused) {
  platform::FakeInstaller fake;
  EXPECT_FALSE(installArchive("not a tar.gz", "", place, fake).ok());
  // Staging comes before the archive is read, hence one Stage even for bytes that are no archive;
  // expectUntouched shows that it was removed again.
  EXPECT_EQ(fake.calls(), std::vector<Call>{Call::Stage});
  expectUntouched();
}

}  // namespace
