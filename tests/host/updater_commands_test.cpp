// The updater's commands against the simulator's update server (HTTPS with its own certificate):
// check, then download, verify and install into a temporary application folder.
#include <gtest/gtest.h>

#include "platform/fake_installer.hpp"
#include "sim_fixture.hpp"
#include "updater/updater_commands.hpp"
#include "updater_support.hpp"

using namespace vorena;
using namespace vorena::test;
using vorena::bridge::Json;
namespace fs = std::filesystem;

namespace {

// The simulator's update server on a free port; its certificate is the authority tests trust.
class UpdateServer {
 public:
  std::string endpoint() const { return "https://localhost:" + std::to_string(sim_.httpsPort()) + "/desktop/latest.json"; }
  std::string certificate() const { return sim_.certificate().string(); }
  int controlPort() const { return sim_.port(); }

  // Replaces what the server answers from now on. An empty object withdraws the offer, and the
  // check then finds no update.
  void offer(const Json& body) {
    auto c = sim_.client();
    auto r = c.Post("/__control/release", body.dump(), "application/json");
    // A refused control request would leave the former offer in place and the test would judge the
    // wrong release. Throwing also stops helpers that return a value, such as offerRelease, where
    // an ASSERT cannot be used.
    if (!r || r->status != 200) throw std::runtime_error("control endpoint refused the release");
  }

 private:
  // Port 0 asks for a free port, which is why endpoint() reads the real one back from the running
  // process.
  simtest::SimProcess sim_{{"--https-port", "0"}};
};

// One server and two key pairs serve the whole suite, while each test gets its own application and
// archive folders. The server's offer is therefore what could leak from one test into the next,
// and SetUp withdraws it.
struct UpdaterCommands : WithReleaseKeys<HostFixture> {
  static inline UpdateServer* server = nullptr;
  static void SetUpTestSuite() {
    WithReleaseKeys::SetUpTestSuite();
    server = new UpdateServer;
  }
  static void TearDownTestSuite() {
    delete server;
    WithReleaseKeys::TearDownTestSuite();
  }

  // Members are initialised in the order they are declared: place is built from root, so root has
  // to stay above it.
  fs::path root = freshTempDir("installed");
  updater::InstallPlace place{root / "vorena-desktop", "vorena-desktop"};
  fs::path archives = freshTempDir("archives");

  void SetUp() override {
    HostFixture::SetUp();
    // The installed release 0.1.0: a runnable program under the name that place expects, and
    // release.txt, whose text the tests read to tell which version is in the folder.
    writeFileText(place.folder / "vorena-desktop", "#!/bin/sh\n");
    fs::permissions(place.folder / "vorena-desktop", fs::perms::owner_all);
    writeFileText(place.folder / "release.txt", "0.1.0");
    server->offer(Json::object());
  }
  void TearDown() override {
    fs::remove_all(root);
    fs::remove_all(archives);
    HostFixture::TearDown();
  }

  // Registers the commands on the fixture's router for a running 0.1.0 that trusts the suite's
  // release key. The default limit, 200 << 20, is 209,715,200 bytes (200 MiB).
  Status registerWith(std::string endpoint, std::string caFile, std::uint64_t maxArchiveBytes = 200ull << 20,
                      std::function<void(updater::UpdaterSettings&)> tweak = {}) {
    updater::UpdaterSettings settings{.endpoint = std::move(endpoint),
                                      .pubkey = key->publicSetting,
                                      .currentVersion = "0.1.0",
                                      .place = place,
                                      .caFile = std::move(caFile),
                                      .maxArchiveBytes = maxArchiveBytes,
                                      .log = log};
    // Runs last, just before the settings are moved away, so that a test can override any field
    // set above.
    if (tweak) tweak(settings);
    return updater::registerUpdaterCommands(router, std::move(settings));
  }
  void registerTrusting() { ASSERT_TRUE(registerWith(server->endpoint(), server->certificate()).ok()); }

  // Offers `version` as an archive of the application folder signed by `signer` as `signedAs`
  // (what `make dist` signs for that version by default); the signature as the release carries it.
  std::string offerRelease(const std::string& version, const MinisignKey& signer, std::string signedAs = "") {
    // The statement normally agrees with the advertised version, as in "vorena-desktop 0.2.0
    // linux-x86_64" for 0.2.0. A caller passes its own to make the two disagree.
    if (signedAs.empty()) signedAs = "vorena-desktop " + version + " linux-x86_64";
    // The same bytes are written for the server to send and signed below. Building the archive
    // twice would risk a signature over other bytes.
    const std::string archive = makeTarGz(appFolderEntries(version));
    writeFileText(archives / "release.tar.gz", archive);
    const std::string signature = signer.sign(archive, false, signedAs);
    // The description names the archive, and "archives" maps that name to the file the server
    // sends. A name without an entry there is answered with 404.
    server->offer({{"description",
                    {{"version", version},
                     {"notes", "Notes de version"},
                     {"pub_date", "2026-12-15T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"archive", "release.tar.gz"}, {"signature", signature}}}}}}},
                   {"archives", {{"release.tar.gz", (archives / "release.tar.gz").string()}}}});
    return signature;
  }

  // The check finds the offer, and its download and install fails with `refusal`, leaving the
  // application folder as it was.
  void expectRefused(const std::string& refusal) {
    auto check = call("updater.check");
    ASSERT_TRUE(check.ok()) << check.error();
    // Null would mean that no update was found, and there would be no rid to install. The refusal
    // has to come from the install, not from the check.
    ASSERT_FALSE(check.value().is_null());
    auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(refusal), std::string::npos) << installed.error();
    // The version text shows that the folder was not replaced, and the missing previous folder
    // that it was not moved aside either.
    EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
    EXPECT_FALSE(fs::exists(updater::previousFolder(place)));
  }
};

TEST_F(UpdaterCommands, NoContentMeansNoUpdate) {
  registerTrusting();
  // SetUp's empty offer still stands. "No update" is a successful null, which keeps it apart from
  // a check that failed.
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_TRUE(check.value().is_null());
}

TEST_F(UpdaterCommands, ANewerSignedReleaseIsDescribedThenInstalled) {
  registerTrusting();
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  const Json& d = check.value();
  EXPECT_EQ(d["currentVersion"], "0.1.0");
  EXPECT_EQ(d["version"], "0.2.0");
  EXPECT_EQ(d["date"], "2026-12-15T10:00:00Z");
  EXPECT_EQ(d["body"], "Notes de version");
  EXPECT_EQ(d["rawJson"]["version"], "0.2.0");
  // The rid is what links the commands: download, install and download_and_install take it, not a
  // version or an address, to find the update that this check found.
  ASSERT_TRUE(d["rid"].is_number_integer());

  auto installed = call("updater.download_and_install", {{"rid", d["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  // Null is the plain success. An install whose consent was declined also succeeds, but answers an
  // object instead.
  EXPECT_TRUE(installed.value().is_null());
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
  // The replaced folder is kept aside after the swap; the next registration removes it.
  EXPECT_EQ(readFileText(updater::previousFolder(place) / "release.txt"), "0.1.0");
}

TEST_F(UpdaterCommands, DownloadThenInstallIsTheSameInTwoSteps) {
  registerTrusting();
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_FALSE(call("updater.install", {{"rid", check.value()["rid"]}}).ok());  // nothing downloaded yet
  // The install refused above did not use up the rid: the same one serves the download and then
  // the install.
  ASSERT_TRUE(call("updater.download", {{"rid", check.value()["rid"]}}).ok());
  // A download alone leaves the application folder as it was; only the install swaps it.
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
  ASSERT_TRUE(call("updater.install", {{"rid", check.value()["rid"]}}).ok());
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
}

TEST_F(UpdaterCommands, AnArchiveSignedWithAnotherKeyIsNeverInstalled) {
  registerTrusting();
  offerRelease("0.2.0", *other);
  auto check = call("updater.check");
  // The check does not judge the signature, so a release signed with the wrong key is still found.
  // It is refused once the download is asked for.
  ASSERT_TRUE(check.ok()) << check.error();
  auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "the signature was made with another key than the updater's public key");
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
  EXPECT_FALSE(fs::exists(updater::previousFolder(place)));
}

// The description is not signed: an archive signed for another release, however valid its
// signature, is never installed in place of the advertised one.
TEST_F(UpdaterCommands, AnArchiveSignedAsAnotherReleaseIsNeverInstalled) {
  registerTrusting();
  // All three are signed with the right key over the right archive, so only the statement can
  // refuse them. In turn it names another version, names another platform, and lacks the platform
  // field.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vorena-desktop 0.0.9 linux-x86_64", "signée pour la version « 0.0.9 », pas pour la version annoncée 0.2.0"},
      {"vorena-desktop 0.2.0 linux-aarch64", "signée pour la plateforme « linux-aarch64 »"},
      {"vorena-desktop 0.2.0", "ne décrit pas une version"}};
  for (const auto& [signedAs, refusal] : cases) {
    SCOPED_TRACE(signedAs);
    offerRelease("0.2.0", *key, signedAs);
    expectRefused(refusal);
  }
  // The file is read back directly, so lines still held by the logger have to be written out
  // first.
  log->flush();
  // The refusal reaches the log as well as the caller, under the failed step and the error's kind.
  EXPECT_NE(readFileText(logDir / plugins::kLogFileName)
                .find("updater: download [forbidden]: la mise à jour est signée pour la version « 0.0.9 »"),
            std::string::npos);
}

// The statement is judged before the archive is asked for: an archive that is not there would
// otherwise fail the download with its status instead.
TEST_F(UpdaterCommands, ARefusedStatementFetchesNothing) {
  registerTrusting();
  // The signature covers the text "any" and could match no archive, but its key and trusted
  // comment are valid. What decides is the comment's 0.0.9 against the advertised 0.2.0.
  server->offer({{"description",
                  {{"version", "0.2.0"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"archive", "gone.tar.gz"},
                       {"signature", key->sign("any", false, "vorena-desktop 0.0.9 linux-x86_64")}}}}}}}});
  expectRefused("signée pour la version « 0.0.9 »");
}

// Whether the server declares the length or not, a body past the limit is refused.
TEST_F(UpdaterCommands, AnArchivePastTheLimitIsRefused) {
  ASSERT_TRUE(registerWith(server->endpoint(), server->certificate(), 4096).ok());
  // The filler is 4097 bytes, one past the limit of 4096. The default statement of sign() fits
  // 0.2.0, so the refusal comes from the size and not from the statement.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared");
    server->offer({{"description",
                    {{"version", "0.2.0"},
                     {"platforms", {{"linux-x86_64", {{"archive", "big.tar.gz"}, {"signature", key->sign("any")}}}}}}},
                   {"archives", {{"big.tar.gz", {{"filler", 4097}, {"chunked", chunked}}}}}});
    expectRefused("la réponse dépasse la taille permise de 4096 octets");
  }
}

TEST_F(UpdaterCommands, ServerAnswersThatAreNotAReleaseFailTheCheck) {
  registerTrusting();
  // The status fails the check although a JSON body comes with it. A release for another platform
  // only is reported as a missing url.
  server->offer({{"status", 503}, {"description", {{"message", "maintenance"}}}});
  EXPECT_EQ(call("updater.check").error(), "update endpoint did not respond with a successful status code");
  server->offer({{"description", {{"version", "0.2.0"}, {"platforms", {{"darwin-x86_64", {{"url", "https://x"}, {"signature", "c2ln"}}}}}}}});
  EXPECT_EQ(call("updater.check").error(), "the `url` field was not set on the updater response");
  // The single-platform form, with url and signature at the top level. Its version equals the
  // running 0.1.0, so the answer is a successful null.
  server->offer({{"description", {{"version", "0.1.0"}, {"url", "https://x/a.tar.gz"}, {"signature", "c2ln"}}}});
  auto same = call("updater.check");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(same.value().is_null());
}

TEST_F(UpdaterCommands, AMissingArchiveFailsTheDownloadWithItsStatus) {
  registerTrusting();
  // The statement fits this time, so the archive is really asked for, and the server's 404 comes
  // back in the error.
  server->offer({{"description",
                  {{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", {{"archive", "gone.tar.gz"}, {"signature", key->sign("any")}}}}}}}});
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(call("updater.download_and_install", {{"rid", check.value()["rid"]}}).error(),
            "Download request failed with status: 404");
  EXPECT_EQ(call("updater.download_and_install", {{"rid", 9999}}).error(), "no pending update with this resource id");
}

// Verification is never turned off: without the server's authority the check cannot reach it.
TEST_F(UpdaterCommands, AnUntrustedCertificateFailsTheCheck) {
  ASSERT_TRUE(registerWith(server->endpoint(), "").ok());
  // A newer and correctly signed release is on offer, which leaves the certificate as the one
  // thing that can fail the check.
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_FALSE(check.ok());
  EXPECT_NE(check.error().find("certificat du serveur"), std::string::npos) << check.error();
}

TEST_F(UpdaterCommands, EndpointsWithoutTlsAreRefusedAndNonAddressesStopTheSetup) {
  // A plain HTTP address passes the registration and is refused at the check. A text that is no
  // address at all already fails the registration, below.
  ASSERT_TRUE(registerWith("http://localhost:" + std::to_string(server->controlPort()) + "/desktop/latest.json", "").ok());
  // rfind with position 0 looks for the text at the very start only, so this tests a prefix; what
  // follows it is left open.
  EXPECT_EQ(call("updater.check").error().rfind("the updater endpoint must use HTTPS: ", 0), 0u);
  // A router of its own, since the fixture's already holds the commands registered above.
  bridge::Router other(blocking, runtime, [](std::function<void()>) {});
  EXPECT_FALSE(updater::registerUpdaterCommands(other, {.endpoint = "latest.json", .place = place}).ok());
}

TEST_F(UpdaterCommands, TheNextStartRemovesThePreviousVersion) {
  writeFileText(updater::previousFolder(place) / "vorena-desktop", "old");
  // Registering is what the application does at its start, and it is this call that removes the
  // folder left by the last swap.
  registerTrusting();
  EXPECT_FALSE(fs::exists(updater::previousFolder(place)));
  EXPECT_TRUE(fs::exists(place.folder / "vorena-desktop"));
}

// An install the package manager made (the package's mark in its folder): the check says that the
// package manager brings the update, and nothing is downloaded or replaced, unless the deployment
// setting lets such installs update themselves.
TEST_F(UpdaterCommands, APackageManagedInstallIsLeftToThePackageManager) {
  writeFileText(place.folder / "package-managed", "deb\n");
  registerTrusting();
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  // The update is still found and described, with a rid; packageManager is the flag that tells the
  // caller it is not installed from here.
  EXPECT_EQ(check.value()["version"], "0.2.0");
  EXPECT_EQ(check.value()["packageManager"], true);
  auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
  ASSERT_FALSE(installed.ok());
  // Unavailable keeps this case apart from a refused statement, which is Forbidden.
  EXPECT_EQ(installed.code(), ErrorCode::Unavailable);
  EXPECT_EQ(installed.error(), "La version 0.2.0 s'installe avec le gestionnaire de paquets du système, qui gère cette installation.");
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
  EXPECT_FALSE(fs::exists(updater::previousFolder(place)));
}

TEST_F(UpdaterCommands, TheDeploymentSettingLetsAPackageManagedInstallUpdateItself) {
  writeFileText(place.folder / "package-managed", "deb\n");
  // The limit repeats the default because tweak comes after it in the parameter list.
  ASSERT_TRUE(registerWith(server->endpoint(), server->certificate(), 200ull << 20,
                           [](updater::UpdaterSettings& s) { s.updatePackagedInstalls = true; }).ok());
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  // The mark is still in the folder: the setting overrides it both in this flag and in the install
  // below.
  EXPECT_EQ(check.value()["packageManager"], false);
  auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
}

// A folder the user may not write whose administrator's consent is not given: the answer says
// so (the notice tells the user), and the folder is as it was.
TEST_F(UpdaterCommands, ADeclinedConsentIsAnsweredAsSuchAndChangesNothing) {
  // The settings hold a plain pointer to this object, so it has to live until the test's last
  // command has run.
  platform::FakeInstaller fake;
  fake.requireElevation();
  // Forbidden is the code that stands for consent not given. It becomes a successful answer with
  // declined set, while an elevation that fails as Unavailable is reported as an error.
  fake.refuseElevation(Error{ErrorCode::Forbidden, "Autorisation refusée."});
  ASSERT_TRUE(registerWith(server->endpoint(), server->certificate(), 200ull << 20,
                           [&](updater::UpdaterSettings& s) { s.installer = &fake; }).ok());
  offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value()["packageManager"], false);
  auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.value(), (Json{{"declined", true}}));
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.1.0");
  EXPECT_FALSE(fs::exists(updater::previousFolder(place)));
}

// An elevated swap verifies the archive again: it is handed the release's own signature.
TEST_F(UpdaterCommands, AnElevatedSwapIsHandedTheReleasesSignature) {
  platform::FakeInstaller fake;
  // No refusal is set, so the fake grants the elevation and the swap goes ahead.
  fake.requireElevation();
  ASSERT_TRUE(registerWith(server->endpoint(), server->certificate(), 200ull << 20,
                           [&](updater::UpdaterSettings& s) { s.installer = &fake; }).ok());
  const std::string signature = offerRelease("0.2.0", *key);
  auto check = call("updater.check");
  ASSERT_TRUE(check.ok()) << check.error();
  auto installed = call("updater.download_and_install", {{"rid", check.value()["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The installer gets the base64 text exactly as the description carried it, not a decoded form.
  EXPECT_EQ(fake.handedSignature(), signature);
  EXPECT_EQ(readFileText(place.folder / "release.txt"), "0.2.0");
}

}  // namespace
