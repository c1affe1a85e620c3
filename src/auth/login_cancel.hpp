#pragma once
// Ending a sign-in that waits for the browser, from another thread: "Annuler" on the waiting
// screen. One per router, shared by `auth_login` and `auth_cancel_login`; every method is
// thread-safe (a pipe and a counter, no lock).
#include <atomic>

namespace vorena::auth {

inline constexpr const char* kLoginCancelledText = "Connexion annulée.";

class LoginCancel {
 public:
  LoginCancel();
  ~LoginCancel();
  LoginCancel(const LoginCancel&) = delete;
  LoginCancel& operator=(const LoginCancel&) = delete;

  // Ends the attempts in progress at once; no effect on an attempt that starts later.
  void cancel();

  // Held by `auth_login` for the whole attempt.
  class Attempt {
   public:
    explicit Attempt(LoginCancel& owner);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    // Readable once cancelled; for the listener's wait.
    int fd() const { return owner_.readFd_; }
    bool cancelled() const;

   private:
    LoginCancel& owner_;
  };

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<int> attempts_{0};
};

}  // namespace vorena::auth
