#pragma once
// One error path for every layer: a value, or an error with a code for code to branch on and a
// French text for the user. Value types; no shared state. The codes are few on purpose: a caller
// branches on what it can do about a failure, the text says the rest.
#include <string>
#include <utility>
#include <variant>

namespace vorena {

enum class ErrorCode {
  Failed,           // anything without a more precise cause
  InvalidArgument,  // the caller's input was refused
  NotFound,         // no such command, file or item
  Forbidden,        // exists, but this caller may not have it
  Unauthorized,     // the platform no longer accepts the session's token
  Unavailable,      // not built in this version, or a service, device or peer cannot be reached
  Timeout,          // a peer did not answer in time
  Interrupted,      // the worker running the command died
  StorageFull,      // the disk has no room left: nothing was written
  Busy,             // the data is held by another program past the wait: nothing was written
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

struct Error {
  ErrorCode code = ErrorCode::Failed;
  std::string text;

  Error(std::string t) : text(std::move(t)) {}
  Error(const char* t) : text(t) {}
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
