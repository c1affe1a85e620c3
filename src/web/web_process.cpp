/*
 * Words the log line for an ended web process and limits reloads with a sliding window of the
 * times already granted.
 */
#include "web/web_process.hpp"

namespace vorena::web {

std::string webProcessEndLine(WebProcessEnd why, bool reloading) {
  std::string code, reason;
  switch (why) {
    case WebProcessEnd::Crashed: code = "crashed", reason = "plantage"; break;
    case WebProcessEnd::ExceededMemory: code = "exceeded_memory", reason = "mémoire permise dépassée"; break;
    case WebProcessEnd::TerminatedByApi: code = "terminated", reason = "arrêté par le système ou bloqué"; break;
    case WebProcessEnd::Other: code = "unknown", reason = "cause inconnue"; break;
  }
  return "webview: processus web arrêté [" + code + "]: " + reason +
         (reloading ? "; l'interface est rechargée" : "; trop d'arrêts en une minute, l'interface n'est plus rechargée");
}

bool WebProcessRecovery::mayReload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  // A refusal is not recorded, so it does not lengthen the wait: after reloads at 0, 10 and 20 s,
  // a call at 30 s is refused and one at 60 s passes.
  if (reloads_.size() >= static_cast<std::size_t>(kMaxReloads)) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace vorena::web
