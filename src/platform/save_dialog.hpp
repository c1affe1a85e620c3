#pragma once
// Asking the user where to save a file, with the system's save dialog.
//
// `chooseSavePath` may be called from any thread and returns at once; `done` is called exactly
// once, on a thread of the implementation's choosing (the window system's main thread for the
// real dialog, the calling thread for fakes): it must not block, and must hand long work off.
// The request's texts are shown as they are: the caller gives them in French.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vorena::platform {

struct FileFilter {
  std::string name;     // shown to the user, e.g. "Fichiers JSON"
  std::string pattern;  // a shell glob on the file name, e.g. "*.json"
};

struct SaveRequest {
  std::string title;
  std::string suggestedName;  // a plain file name, proposed in the user's documents folder
  FileFilter filter;
};

// The chosen absolute path, whose replacement the user already confirmed when it exists; nullopt
// when the user cancelled (an answer, not a failure). Errors: Busy while another save dialog is
// open, Unavailable when there is no window to show it on.
using SavePathDone = std::function<void(Result<std::optional<std::filesystem::path>>)>;

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual void chooseSavePath(SaveRequest request, SavePathDone done) = 0;
};

}  // namespace vorena::platform
