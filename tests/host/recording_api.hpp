#pragma once
// A platform API stand-in on 127.0.0.1 that records what it was sent. Each request is answered
// with what `Answers::answerFor(path)` picks among the answers the test set (public fields of
// `Answers`, set before the calls that read them). Thread-safe.
#include <mutex>
#include <string>
#include <vector>

#include "local_server.hpp"

namespace vorena::test {

struct ApiAnswer {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

struct ApiRequestSeen {
  std::string method, path, contentType, accept, authorization, body;
};

template <typename Answers>
class RecordingApi : public Answers {
 public:
  using Answer = ApiAnswer;
  using Seen = ApiRequestSeen;

  RecordingApi() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.get_header_value("Accept"),
                       req.get_header_value("Authorization"), req.body});
      const ApiAnswer& a = this->answerFor(req.path);
      res.status = a.status;
      res.set_content(a.body, a.type);
    };
    server_.http.Get(".*", handle);
    server_.http.Post(".*", handle);
    server_.start();
  }
  std::string url() const { return server_.url(); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<Seen> seenAt(const std::string& path) const {
    std::vector<Seen> out;
    for (auto& s : seen())
      if (s.path == path) out.push_back(s);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  LocalServer server_;  // last: stops before what its handlers use is destroyed
};

}  // namespace vorena::test
