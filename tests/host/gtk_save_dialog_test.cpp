// The GTK save dialog under the test session's X server: opened, found among the toplevels and
// answered as a user would, through its own buttons' responses.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host_fixture.hpp"
#include "platform/linux/gtk_save_dialog.hpp"

namespace vorena::platform {
namespace {

namespace fs = std::filesystem;

// `last` starts as a success without a path, which is also what a cancelled dialog delivers, so
// only `calls` tells that an answer came.
struct Answers {
  int calls = 0;
  Result<std::optional<fs::path>> last = std::optional<fs::path>();
};

SaveRequest exportRequest() {
  return {.title = "Exporter les opérations non envoyées",
          .suggestedName = "operations.json",
          .filter = {.name = "Fichiers JSON", .pattern = "*.json"}};
}

// Runs the main loop until `ready`, or gives up after a while so that a hang fails the test.
bool spinUntil(const std::function<bool()>& ready) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // `ready` is tested before the clock, so a condition that already holds returns true without
  // dispatching anything.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    // The iteration must not block: with no source due it could sleep past the deadline. FALSE
    // back means nothing was dispatched, and the 2 ms pause then keeps the loop from burning the
    // processor.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Dispatches what is ready now (bounded: the chooser may keep sources of its own going).
void drain() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

std::vector<GtkWidget*> shownFileChoosers() {
  std::vector<GtkWidget*> found;
  // GTK hands over the list but not the widgets in it, so g_list_free releases the nodes alone.
  // The returned pointers are borrowed and hold only while the dialogs live.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found.push_back(GTK_WIDGET(l->data));
  g_list_free(toplevels);
  return found;
}

// Gives an empty string when no button carries the response, so that a missing button shows as a
// failed comparison and not as a null dereference.
std::string buttonLabel(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  const char* label = button ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label ? label : "";
}

// The chooser returns a newly allocated string, or null while it has no folder. Null becomes an
// empty string, which the tests wait on with spinUntil.
std::string currentFolder(GtkWidget* dialog) {
  std::unique_ptr<gchar, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)), g_free);
  return folder ? folder.get() : "";
}

struct GtkSaveDialogTest : ::testing::Test {
  GtkWidget* mainWindow = nullptr;
  std::unique_ptr<GtkSaveDialog> dialog = std::make_unique<GtkSaveDialog>();
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  fs::path folder = test::freshTempDir("save-dialog");

  void SetUp() override {
    // gtk_init_check reports a missing display where gtk_init would end the whole test program. A
    // fatal failure here skips the test body but not TearDown, which therefore has to cope with a
    // null mainWindow.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under scripts/with-session.sh";
    // The user's recent files are not the test's to touch.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    mainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(mainWindow);
  }
  void TearDown() override {
    // The dialog goes while its parent window still exists. Draining afterwards lets work left in
    // the main loop finish before the folder is deleted.
    dialog.reset();
    if (mainWindow) gtk_widget_destroy(mainWindow);
    drain();
    fs::remove_all(folder);
  }

  SavePathDone recorder() {
    // The init capture copies the shared_ptr and does not capture `this`, so the callback keeps
    // its own hold on the record it writes to, whatever happens to the fixture.
    return [answers = answers](Result<std::optional<fs::path>> answer) {
      ++answers->calls;
      answers->last = std::move(answer);
    };
  }

  // Looks for the dialog without running the main loop, so open() has to show it before returning.
  // None or several visible choosers both give null, which one ASSERT_NE in the caller catches.
  GtkWidget* openOne() {
    dialog->open(GTK_WINDOW(mainWindow), exportRequest(), recorder());
    auto shown = shownFileChoosers();
    return shown.size() == 1 ? shown[0] : nullptr;
  }
};

TEST_F(GtkSaveDialogTest, SavesWhereTheUserChose) {
  GtkWidget* shown = openOne();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, dialog->shown());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Exporter les opérations non envoyées");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), GTK_WINDOW(mainWindow));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(shown)));
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  // The underscore marks the mnemonic letter and is part of the label text that GTK returns.
  EXPECT_EQ(buttonLabel(shown, GTK_RESPONSE_ACCEPT), "_Enregistrer");
  EXPECT_EQ(buttonLabel(shown, GTK_RESPONSE_CANCEL), "_Annuler");
  std::unique_ptr<gchar, decltype(&g_free)> name(gtk_file_chooser_get_current_name(chooser), g_free);
  EXPECT_STREQ(name.get(), "operations.json");
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Fichiers JSON");
  // Null when the session has no documents directory configured; then only the home directory is
  // accepted as the starting folder.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  ASSERT_TRUE(spinUntil([&] { return !currentFolder(shown).empty(); }));
  const std::string start = currentFolder(shown);
  EXPECT_TRUE(start == g_get_home_dir() || (documents && start == documents)) << start;
  EXPECT_EQ(answers->calls, 0);  // returned without waiting for the user

  // The user goes to another folder, renames the file and saves.
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The folder change completes in the main loop. Answering before it shows would risk a path
  // built on the previous folder.
  ASSERT_TRUE(spinUntil([&] { return currentFolder(shown) == folder.string(); }));
  // The accent and the space check that the name comes back unchanged in the resulting path.
  gtk_file_chooser_set_current_name(chooser, "ventes refusées.json");
  gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spinUntil([&] { return answers->calls > 0; }));

  EXPECT_EQ(answers->calls, 1);
  ASSERT_TRUE(answers->last) << answers->last.error();
  EXPECT_EQ(answers->last.value(), std::optional<fs::path>(folder / "ventes refusées.json"));
  EXPECT_EQ(dialog->shown(), nullptr);
  EXPECT_TRUE(shownFileChoosers().empty());
}

TEST_F(GtkSaveDialogTest, CancellingOrClosingIsAnAnswerWithoutPath) {
  // GTK sends the delete-event response when the dialog's window is closed without a button. The
  // second round also shows that the same object can open again after an answer.
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    // Both rounds share one record; without the reset, the second wait would end at once on the
    // first round's answer.
    answers->calls = 0;
    GtkWidget* shown = openOne();
    ASSERT_NE(shown, nullptr);
    gtk_dialog_response(GTK_DIALOG(shown), response);
    ASSERT_TRUE(spinUntil([&] { return answers->calls > 0; }));
    EXPECT_EQ(answers->calls, 1) << response;
    ASSERT_TRUE(answers->last) << answers->last.error();
    EXPECT_FALSE(answers->last.value().has_value()) << response;
    EXPECT_TRUE(shownFileChoosers().empty());
  }
}

TEST_F(GtkSaveDialogTest, ASecondRequestWhileOneIsOpenIsBusy) {
  GtkWidget* shown = openOne();
  ASSERT_NE(shown, nullptr);
  // A record of its own keeps the refusal apart from the first request, whose count must stay at
  // 0.
  auto second = std::make_shared<Answers>();
  dialog->open(GTK_WINDOW(mainWindow), exportRequest(), [second](Result<std::optional<fs::path>> answer) {
    ++second->calls;
    second->last = std::move(answer);
  });

  // Checked without running the main loop: the refusal has to arrive before open() returns.
  EXPECT_EQ(second->calls, 1);
  ASSERT_FALSE(second->last);
  EXPECT_EQ(second->last.code(), ErrorCode::Busy);
  EXPECT_NE(second->last.error().find("déjà ouverte"), std::string::npos) << second->last.error();
  EXPECT_EQ(shownFileChoosers().size(), 1u);  // nothing stacked
  EXPECT_EQ(answers->calls, 0);               // the first still waits for the user

  gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spinUntil([&] { return answers->calls > 0; }));
  // This last dialog is left open on purpose; TearDown disposes of it with the GtkSaveDialog.
  EXPECT_NE(openOne(), nullptr);  // free again once answered
}

TEST_F(GtkSaveDialogTest, ClosingTheMainWindowCancelsTheOpenDialogOnce) {
  ASSERT_NE(openOne(), nullptr);
  gtk_widget_destroy(mainWindow);
  // Cleared so that TearDown does not destroy the window a second time.
  mainWindow = nullptr;
  ASSERT_TRUE(spinUntil([&] { return answers->calls > 0; }));
  // Destroying the owner and draining the loop gives a second answer its chance to arrive, so the
  // count of 1 below also covers the teardown path.
  dialog.reset();
  drain();

  EXPECT_EQ(answers->calls, 1);
  ASSERT_TRUE(answers->last) << answers->last.error();
  EXPECT_FALSE(answers->last.value().has_value());
  EXPECT_TRUE(shownFileChoosers().empty());
}

}  // namespace
}  // namespace vorena::platform
