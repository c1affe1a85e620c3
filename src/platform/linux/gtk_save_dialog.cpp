/*
 * Runs one modal save chooser at a time and turns its outcome into a single callback. `open`
 * stores the widget and the callback and returns; the answer comes later through the "response" or
 * "destroy" signal, and both end in `finish`. A non-null `dialog_` is what marks a request as
 * pending.
 */
#include "platform/linux/gtk_save_dialog.hpp"

#include <memory>

namespace vorena::platform {

namespace {

std::string startFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // The lookup gives null when no documents folder is configured, and a configured one may be gone
  // from disk; both cases fall back to the home folder.
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

}  // namespace

GtkSaveDialog::~GtkSaveDialog() {
  // Destroying emits "destroy" while `dialog_` is still set, so onDestroy answers the pending
  // request with an empty path.
  if (dialog_) gtk_widget_destroy(dialog_);
}

void GtkSaveDialog::open(GtkWindow* parent, SaveRequest request, SavePathDone done) {
  if (dialog_) {
    done(Error{ErrorCode::Busy, "Une fenêtre d'enregistrement est déjà ouverte : terminez-la d'abord."});
    return;
  }
  dialog_ = gtk_file_chooser_dialog_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Annuler",
                                        GTK_RESPONSE_CANCEL, "_Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
  done_ = std::move(done);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter.name.c_str());
  gtk_file_filter_add_pattern(filter, request.filter.pattern.c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());

  g_signal_connect(dialog_, "response", G_CALLBACK(onResponse), this);
  // Closed without an answer (its main window went away): the request is cancelled.
  g_signal_connect(dialog_, "destroy", G_CALLBACK(onDestroy), this);
  gtk_window_present(GTK_WINDOW(dialog_));
}

void GtkSaveDialog::onResponse(GtkDialog* dialog, gint response, gpointer self) {
  auto* me = static_cast<GtkSaveDialog*>(self);
  // Cancel, Escape and the title bar's close button all land here; an empty path means cancelled,
  // which is not an error.
  if (response != GTK_RESPONSE_ACCEPT) return me->finish(std::optional<std::filesystem::path>());
  std::unique_ptr<gchar, decltype(&g_free)> file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)), g_free);
  if (!file) return me->finish(Error{ErrorCode::Failed, "Choisissez un dossier de cet ordinateur pour enregistrer le fichier."});
  me->finish(std::optional<std::filesystem::path>(file.get()));
}

void GtkSaveDialog::onDestroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<GtkSaveDialog*>(self);
  if (me->dialog_) me->finish(std::optional<std::filesystem::path>(), false);
}

void GtkSaveDialog::finish(Result<std::optional<std::filesystem::path>> answer, bool destroy) {
  // The state is cleared before anything else runs: the "destroy" signal raised below then finds
  // `dialog_` null and does not answer twice, and `done`, called last from a local, may open
  // another dialog.
  GtkWidget* dialog = dialog_;
  SavePathDone done = std::move(done_);
  dialog_ = nullptr;
  done_ = nullptr;
  if (destroy) gtk_widget_destroy(dialog);
  done(std::move(answer));
}

}  // namespace vorena::platform
