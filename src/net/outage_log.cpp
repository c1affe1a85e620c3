#include "net/outage_log.hpp"

namespace vorena::net {

void OutageLog::record(const std::string& origin, const Error* failure) {
  // An answer, even a refusal, says the platform is there.
  const bool down = failure && unreachable(*failure);
  if (down_.exchange(down) == down || !log_) return;
  if (down)
    log_->warn("plateforme injoignable depuis l'hôte ({}) [{}]: {}", origin, codeName(failure->code), failure->text);
  else
    log_->info("plateforme de nouveau joignable depuis l'hôte ({})", origin);
}

}  // namespace vorena::net
