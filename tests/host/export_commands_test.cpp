// The export command through the real router, with a save dialog that answers what it is told.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host_fixture.hpp"

namespace vorena {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

std::string readAll(const fs::path& file) {
  // Binary mode, so the bytes come back unchanged for an exact comparison. A file that cannot be
  // opened reads as empty.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned modeOf(const fs::path& file) {
  // Zeroed first, so a file that is missing gives mode 0 and fails the comparison instead of
  // reading stray memory.
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct ExportCommand : test::HostFixture {
  fs::path folder = test::freshTempDir("export");
  // umask sets the new mask and returns the old one, which TearDown puts back because the mask
  // belongs to the whole process. Under 022 a file created in the ordinary way ends as 0644, so a
  // result of 0600 has to be deliberate.
  mode_t umaskBefore = ::umask(022);  // the usual one: the file must still end the user's alone

  void TearDown() override {
    ::umask(umaskBefore);
    fs::remove_all(folder);
    // The base fixture's own cleanup is hidden by this override and has to be called by hand.
    HostFixture::TearDown();
  }

  // Goes through the router like a call from the page, so argument checks and the handler are both
  // exercised.
  bridge::Outcome save(const std::string& name, const std::string& contents) {
    return call("export.save_file", Json{{"suggestedName", name}, {"contents", contents}});
  }
};

TEST_F(ExportCommand, WritesTheContentsWhereTheUserChoseForTheUserAlone) {
  const fs::path target = folder / "operations.json";
  saveDialog.answer(target);
  // Accents, a NUL and more than one write's worth of bytes.
  std::string contents = "{\"raison\": \"refusée\"}\n" + std::string("a\0b", 3) + std::string(3 << 20, 'x');

  auto saved = save("vorena-operations.json", contents);

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value(), (Json{{"saved", true}, {"path", target.string()}}));
  // The contents end with 3 << 20, or 3,145,728, bytes of x. The explicit length 3 on "a\0b" keeps
  // the NUL and what follows it, so a write that stopped at a C string's end would be caught here.
  EXPECT_EQ(readAll(target), contents);
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"operations.json"});  // no temporary left
  auto asked = saveDialog.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Exporter les opérations non envoyées");
  EXPECT_EQ(asked[0].suggestedName, "vorena-operations.json");
  EXPECT_EQ(asked[0].filter.name, "Fichiers JSON");
  EXPECT_EQ(asked[0].filter.pattern, "*.json");
}

TEST_F(ExportCommand, ACancelledDialogIsAnAnswerAndWritesNothing) {
  // No answer was given to the dialog beforehand, which stands for the user cancelling it.
  auto saved = save("operations.json", "{}");

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value(), (Json{{"saved", false}, {"path", nullptr}}));
  EXPECT_TRUE(namesIn(folder).empty());
  EXPECT_EQ(saveDialog.requests().size(), 1u);
}

TEST_F(ExportCommand, AnExistingFileIsReplacedWhole) {
  const fs::path target = folder / "operations.json";
  // The stream is a temporary, closed at the end of the statement, so the old contents are on disk
  // before the export begins.
  std::ofstream(target) << std::string(1000, 'o');
  fs::permissions(target, fs::perms(0644));
  saveDialog.answer(target);

  auto saved = save("operations.json", "[]");

  ASSERT_TRUE(saved) << saved.error();
  // The old file was 1000 bytes and the new text is 2, so writing over it in place without
  // truncating would leave a tail.
  EXPECT_EQ(readAll(target), "[]");
  // The old file's 0644 is not carried over: the replacement is private even where the previous
  // file was readable by others.
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"operations.json"});
}

TEST_F(ExportCommand, ANameOfTheLongestAllowedLengthIsSaved) {
  // The temporary beside it must not be named after it, or it would be too long.
  const std::string longest(255, 'n');
  // 255 bytes is the usual Linux limit for one file name, so adding even one character to it would
  // make creation fail. The next test shows 256 being refused.
  saveDialog.answer(folder / longest);

  auto saved = save(longest, "{}");

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(readAll(folder / longest), "{}");
}

TEST_F(ExportCommand, RefusesASuggestedNameThatIsNotAPlainFileName) {
  // Covers an empty name, the two special folder names, names with a slash, one with a NUL inside
  // (the length 8 keeps all of "a\0b.json") and one a single byte too long.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("ventes/x.json"),
                                  std::string("/etc/passwd"), std::string("a\0b.json", 8), std::string(256, 'n')}) {
    auto saved = save(name, "{}");
    ASSERT_FALSE(saved) << "accepted: " << name;
    EXPECT_EQ(saved.code(), ErrorCode::InvalidArgument) << name;
    EXPECT_NE(saved.error().find("nom"), std::string::npos) << saved.error();
  }
  EXPECT_TRUE(saveDialog.requests().empty());  // refused before any dialog
}

TEST_F(ExportCommand, AFolderThatCannotBeWrittenFailsWithTheReasonAndLeavesNothing) {
  // A folder stands where the file should go, and a file cannot be renamed over a folder, which
  // makes the very last step fail.
  fs::create_directory(folder / "taken.json");
  struct Case {
    fs::path target;
    ErrorCode code;
  } cases[] = {
      {"/sys/operations.json", ErrorCode::Forbidden},  // closed even to root
      {folder / "missing" / "operations.json", ErrorCode::NotFound},
      {folder / "taken.json", ErrorCode::Failed},  // the rename fails once the temporary is written
  };
  for (const auto& c : cases) {
    saveDialog.answer(c.target);
    auto saved = save("operations.json", "{}");
    ASSERT_FALSE(saved) << c.target;
    EXPECT_EQ(saved.code(), c.code) << c.target << ": " << saved.error();
    // rfind with position 0 only tries the start of the text, so this checks for a prefix. The
    // reason after it varies with the system's error.
    EXPECT_EQ(saved.error().rfind("Impossible d'enregistrer le fichier : ", 0), 0u) << saved.error();
  }
  // The temporary written before the failed rename must have been removed again, and the next
  // check makes sure nothing was moved into the folder instead.
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"taken.json"});
  EXPECT_TRUE(fs::is_empty(folder / "taken.json"));
}

TEST_F(ExportCommand, TheDialogsFailureIsTheAnswer) {
  // A path is set as well as the failure, so if the error were ignored a file would be written and
  // the last check would find it.
  saveDialog.answer(folder / "operations.json");
  saveDialog.fail(Error{ErrorCode::Busy, "Une fenêtre d'enregistrement est déjà ouverte."});

  auto saved = save("operations.json", "{}");

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.code(), ErrorCode::Busy);
  EXPECT_EQ(saved.error(), "Une fenêtre d'enregistrement est déjà ouverte.");
  EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
}  // namespace vorena
