/*
 * Keeps secrets in a map keyed by service and account, behind one mutex. Read, write and remove
 * first count themselves, then ask failureFor whether to fail, and only then touch the items, so a
 * failed write or remove changes nothing. The direct accessors go straight to the same items and
 * are not counted.
 */
#include "platform/memory_keychain.hpp"

namespace vorena::platform {

// The caller must hold the mutex, since locking it again here would deadlock. A failure set for
// the account wins over the one stored under the empty account, which covers the rest.
std::optional<Error> MemoryKeychain::failureFor(Op op, const std::string& account) const {
  if (auto it = failures_.find({op, account}); it != failures_.end()) return it->second;
  if (auto it = failures_.find({op, ""}); it != failures_.end()) return it->second;
  return std::nullopt;
}

Result<std::string> MemoryKeychain::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  ++counts_[Op::Read];
  if (auto f = failureFor(Op::Read, account)) return *f;
  auto it = items_.find({service, account});
  if (it == items_.end()) return keychainItemMissing();
  return it->second;
}

Status MemoryKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  ++counts_[Op::Write];
  if (auto f = failureFor(Op::Write, account)) return *f;
  items_[{service, account}] = secret;
  return okStatus();
}

Status MemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  ++counts_[Op::Remove];
  if (auto f = failureFor(Op::Remove, account)) return *f;
  // erase gives the number of items removed, 0 or 1, so removing an absent item reports it
  // missing.
  return items_.erase({service, account}) ? okStatus() : Status(keychainItemMissing());
}

void MemoryKeychain::failOn(Op op, Error failure, const std::string& account) {
  std::lock_guard lock(mutex_);
  // A second failure for the same operation and account replaces the first.
  failures_.insert_or_assign({op, account}, std::move(failure));
}

void MemoryKeychain::stopFailing() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::optional<std::string> MemoryKeychain::get(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryKeychain::put(const std::string& service, const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = secret;
}

std::set<std::string> MemoryKeychain::accounts(const std::string& service) const {
  std::lock_guard lock(mutex_);
  std::set<std::string> out;
  for (const auto& [key, _] : items_)
    if (key.first == service) out.insert(key.second);
  return out;
}

int MemoryKeychain::count(Op op) const {
  std::lock_guard lock(mutex_);
  // Looks up without inserting: an operation never called has no entry and counts as 0.
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace vorena::platform
