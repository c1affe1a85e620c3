#pragma once
// Registers "export.save_file": the user chooses where to save a file with the system's save
// dialog, and the UI's text is written there, the user's alone (0600). Args
// {"suggestedName": a plain file name (not empty, "." or "..", no '/' or NUL, at most 255 bytes),
// "contents": text}; answer {"saved": true, "path": "…"},
// or {"saved": false, "path": null} when the user cancelled, which is not a failure.
//
// The command runs on a worker of the blocking pool, which waits for the user's answer and then
// writes; neither the dialog's thread nor the caller's waits. Register before the router's first
// call, on one thread; `dialog` must outlive the router.
#include "bridge/router.hpp"
#include "platform/save_dialog.hpp"

namespace vorena::exports {

void registerExportCommands(bridge::Router& router, platform::SaveDialog& dialog);

// Shows `dialog` and waits for the user's answer (see SavePathDone): blocks, so call it from a
// worker, never from the dialog's own thread.
Result<std::optional<std::filesystem::path>> askSavePath(platform::SaveDialog& dialog, platform::SaveRequest request);

}  // namespace vorena::exports
