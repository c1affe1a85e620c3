#pragma once
// One error path for every layer: a value, or an error with a code for code to branch on and a
// French text for the user. Value types; no shared state. The codes are few on purpose: a caller
// branches on what it can do about a failure, the text says the rest.
#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace vorena {

// Choosing a code: the one that says what the caller can do about the failure (its wire name
// in brackets). A failure passed on with a prefix keeps its cause's code.
//   Failed (failed): nothing more precise applies: an internal fault, a peer's malformed or
//     refusing answer, a write that failed for another cause. The caller shows the text.
//   InvalidArgument (invalid_argument): the caller's own input is refused (a missing or
//     mistyped key, an address that does not parse). Sent again as it is, it fails again.
//   NotFound (not_found): no such command, file, item, pending update or stored session.
//   Forbidden (forbidden): it exists but this caller may not have it: another origin, a path
//     outside its folder, a read-only file, an update whose signature does not hold.
//   Unauthorized (unauthorized): the platform no longer accepts the session's token: sign in again.
//   Unavailable (unavailable): not built in this version, or a service, program, device or peer
//     cannot be reached (no keychain, no browser, printer off, network down): try later.
//   Timeout (timeout): a peer, or the user in a browser, did not answer in time.
//   Interrupted (interrupted): the worker running the command died.
//   StorageFull (storage_full): no room left on the disk; nothing was written.
//   Busy (busy): another program holds the data past the wait; nothing was written.
enum class ErrorCode {
  Failed,
  InvalidArgument,
  NotFound,
  Forbidden,
  Unauthorized,
  Unavailable,
  Timeout,
  Interrupted,
  StorageFull,
  Busy,
};

// The code's name on the bridge ("storage_full"); the UI branches on these.
constexpr const char* codeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Failed: return "failed";
    case ErrorCode::InvalidArgument: return "invalid_argument";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Forbidden: return "forbidden";
    case ErrorCode::Unauthorized: return "unauthorized";
    case ErrorCode::Unavailable: return "unavailable";
    case ErrorCode::Timeout: return "timeout";
    case ErrorCode::Interrupted: return "interrupted";
    case ErrorCode::StorageFull: return "storage_full";
    case ErrorCode::Busy: return "busy";
  }
  return "failed";
}

// The code of a failed system call's errno; Failed for causes without a code of their own.
constexpr ErrorCode errnoCode(int err) {
  switch (err) {
    case ENOSPC: case EDQUOT: return ErrorCode::StorageFull;
    case EACCES: case EPERM: case EROFS: return ErrorCode::Forbidden;
    case ENOENT: return ErrorCode::NotFound;
    case ETIMEDOUT: return ErrorCode::Timeout;
    case ECONNREFUSED: case EHOSTUNREACH: case ENETUNREACH: case ENETDOWN: return ErrorCode::Unavailable;
    default: return ErrorCode::Failed;
  }
}

struct Error {
  ErrorCode code;
  std::string text;

  Error(ErrorCode c, std::string t) : code(c), text(std::move(t)) {}
};

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  // The whole error, to pass on with its code.
  const Error& failure() const { return std::get<1>(v_); }
  const std::string& error() const { return failure().text; }
  ErrorCode code() const { return failure().code; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status okStatus() { return Unit{}; }

}  // namespace vorena
