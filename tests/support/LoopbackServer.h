#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellor::test {

// What a route answers.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "text/html; charset=utf-8"}};
};

// An HTML page with a UTF-8 <meta charset>, the given title, and `body` and
// `head` (markup, not escaped) in their places.
std::string PageHtml(const std::string& title, const std::string& body = "",
                     const std::string& head = "");
// The same page as a reply.
Reply Page(const std::string& title, const std::string& body = "", const std::string& head = "");

// A tiny HTTP/1.1 server for tests, on 127.0.0.1 only, at a port the kernel
// picks. It answers GET and HEAD from a table of routes (unknown paths get
// 404) on threads of its own, one per connection, at most kMaxConnections at
// once (more wait their turn), and closes each connection after one answer. A held route keeps its
// requests waiting for an answer until the test releases it: a page that is
// slow for exactly as long as the test needs. The destructor stops it,
// dropping held requests. Each request and each answer wakes the default
// main context, so RunUntil() sees them at once.
class LoopbackServer {
 public:
  static constexpr int kMaxConnections = 16;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `path` is matched without its query string.
  void Route(const std::string& path, Reply reply);
  // "http://127.0.0.1:<port><path>"
  std::string Url(const std::string& path) const;
  uint16_t port() const { return port_; }
  // How many requests reached `path`.
  int Hits(const std::string& path) const;
  // How many answers to `path` were sent in full.
  int Answered(const std::string& path) const;

  // Requests to `path` wait, unanswered, from now on until Release(path).
  void Hold(const std::string& path);
  // Answers the waiting requests to `path`, and the later ones at once.
  void Release(const std::string& path);
  // The value of a header (name in any case) of the latest request to
  // `path`; "" when it had none or no request came.
  std::string RequestHeader(const std::string& path, const std::string& name) const;

  // A loopback port that nothing listens on (so connecting is refused).
  static uint16_t UnusedPort();

 private:
  struct Connection {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Connection& connection);
  void ReapFinished();

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  // Signalled when a connection's thread ends.
  std::condition_variable slot_cv_;
  bool stopping_ = false;
  std::map<std::string, Reply> routes_;
  std::map<std::string, int> hits_;
  std::map<std::string, int> answered_;
  std::set<std::string> held_;
  std::map<std::string, std::string> last_head_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace vellor::test
