#pragma once
// The GTK save dialog, one at a time: a modal file chooser over the main window, answered
// through its "response" signal so that the main loop never nests. Main thread only, after GTK
// is initialised; the shell marshals requests there (see Shell's SaveDialog side).
#include <gtk/gtk.h>

#include "platform/save_dialog.hpp"

namespace vorena::platform {

class GtkSaveDialog {
 public:
  GtkSaveDialog() = default;
  GtkSaveDialog(const GtkSaveDialog&) = delete;
  GtkSaveDialog& operator=(const GtkSaveDialog&) = delete;
  // A dialog still open is closed; its request is answered as cancelled.
  ~GtkSaveDialog();

  // Shows the dialog transient for `parent` (null: on its own) and returns at once; `done` is
  // called on the main thread when the user answers, or at once with Busy while another is open.
  void open(GtkWindow* parent, SaveRequest request, SavePathDone done);

  // The open dialog, or null: for tests that answer it.
  GtkWidget* shown() const { return dialog_; }

 private:
  static void onResponse(GtkDialog* dialog, gint response, gpointer self);
  static void onDestroy(GtkWidget* dialog, gpointer self);
  // Answers the pending request; `destroy`: the dialog is not already being destroyed.
  void finish(Result<std::optional<std::filesystem::path>> answer, bool destroy = true);

  GtkWidget* dialog_ = nullptr;
  SavePathDone done_;
};

}  // namespace vorena::platform
