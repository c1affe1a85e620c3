/*
 * Asks the user where to save a text sent by the UI, writes it there and answers with what
 * happened. The router checks the proposed name with fileNameProblem, then runs saveFile on a
 * worker, which blocks in askSavePath until the dialog's callback fills a promise.
 */
#include "exports/export_commands.hpp"

#include <future>
#include <memory>

#include "platform/private_files.hpp"

namespace vorena::exports {

namespace fs = std::filesystem;

namespace {

using Choice = Result<std::optional<fs::path>>;

bridge::Outcome saveFile(platform::SaveDialog& dialog, const bridge::Json& args) {
  Choice choice = askSavePath(dialog, {.title = "Exporter les opérations non envoyées",
                                       .suggestedName = args.at("suggestedName").get<std::string>(),
                                       .filter = {.name = "Fichiers JSON", .pattern = "*.json"}});
  if (!choice) return choice.failure();
  bridge::Json out = bridge::Json::object();
  if (!choice.value()) {
    out["saved"] = false;
    out["path"] = nullptr;
    return out;
  }
  const fs::path& target = *choice.value();
  if (Status written = platform::replaceFilePrivately(target, args.at("contents").get_ref<const std::string&>()); !written)
    return Error{written.code(), "Impossible d'enregistrer le fichier : " + written.error()};
  out["saved"] = true;
  out["path"] = target.string();
  return out;
}

// Why `name` is not a plain file name, in French; empty when it is one.
std::string fileNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "le nom proposé n'est pas un nom de fichier";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return "le nom proposé doit être un simple nom de fichier, sans dossier";
  // size() counts bytes, not characters: 128 times "é" in UTF-8 is 256 bytes and is refused.
  if (name.size() > 255) return "le nom proposé dépasse 255 octets";
  return {};
}

}  // namespace

// The dialog answers on its own thread; this worker waits for it.
Choice askSavePath(platform::SaveDialog& dialog, platform::SaveRequest request) {
  // Shared because std::function needs a copyable callback and a promise can only be moved. The
  // dialog must call back exactly once: a second set_value throws, and without a first one get()
  // never returns, since `answer` here keeps the promise alive.
  auto answer = std::make_shared<std::promise<Choice>>();
  std::future<Choice> chosen = answer->get_future();
  dialog.chooseSavePath(std::move(request), [answer](Choice choice) { answer->set_value(std::move(choice)); });
  return chosen.get();
}

void registerExportCommands(bridge::Router& router, platform::SaveDialog& dialog) {
  using bridge::ArgKind;
  using bridge::Json;
  // No worker is named, so the spec's default, Blocking, applies; askSavePath needs it because it
  // holds its thread until the user answers.
  router.add({.name = "export.save_file",
              .args = {{.key = "suggestedName",
                        .kind = ArgKind::Text,
                        .check = [](const Json& name) { return fileNameProblem(name.get<std::string>()); }},
                       {"contents", ArgKind::Text}},
              .failurePrefix = "Enregistrement du fichier interrompu:",
              .handler = [&dialog](const Json& args) { return saveFile(dialog, args); }});
}

}  // namespace vorena::exports
