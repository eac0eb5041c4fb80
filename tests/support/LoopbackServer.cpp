/*
 * Answers HTTP requests on a loopback socket from a table of prepared replies. One thread accepts
 * connections and gives each a thread of its own, which reads one request head, copies the
 * matching reply, waits while the path is held and then sends. mutex_ guards the tables, the
 * connection list and stopping_, while reading a request and sending its answer happen outside it.
 * Shutdown wakes all sleeping threads first, then joins the acceptor before the connection
 * threads.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <glib.h>

#include <stdexcept>

namespace vellor::test {
namespace {

constexpr size_t kMaxRequestBytes = 64 * 1024;
// Connections the kernel keeps waiting while all threads are busy.
constexpr int kBacklog = 128;

// Returns a bound socket that is not listening yet; the caller has to close it. bind() leaves port
// 0 in addr, so getsockname() is what brings back the number the kernel chose.
int BindLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind to 127.0.0.1 failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send() may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
    // connection the client has closed would raise SIGPIPE and end the test process.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away (a stopped load): fine
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string PageHtml(const std::string& title, const std::string& body, const std::string& head) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
         head + "</head><body>" + body + "</body></html>";
}

Reply Page(const std::string& title, const std::string& body, const std::string& head) {
  Reply r;
  r.body = PageHtml(title, body, head);
  return r;
}

LoopbackServer::LoopbackServer() {
  listen_fd_ = BindLoopback(&port_);
  if (listen(listen_fd_, kBacklog) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    close(listen_fd_);
    throw std::runtime_error("cannot start the loopback server");
  }
  // Started last, because AcceptLoop polls both the listening socket and the wake pipe.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends a poll() or recv() in Serve. The descriptors stay open until their threads are joined,
    // so no number is reused under a running thread.
    for (auto& c : connections_) shutdown(c->fd, SHUT_RDWR);
  }
  // Threads can sleep in different places: held requests on stopped_cv_, the acceptor on slot_cv_
  // when the slots are full or in poll() when idle. Each place needs its own wake-up.
  stopped_cv_.notify_all();
  slot_cv_.notify_all();
  (void)!write(wake_[1], "x", 1);
  // Once the acceptor has ended, nothing adds to or erases from connections_, so the loops below
  // need no lock. Joining with mutex_ held could deadlock, since Serve takes it too.
  acceptor_.join();
  for (auto& c : connections_) c->thread.join();
  for (auto& c : connections_) close(c->fd);
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackServer::Route(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::Answered(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = answered_.find(path);
  return it == answered_.end() ? 0 : it->second;
}

void LoopbackServer::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.insert(path);
}

void LoopbackServer::Release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(path);
  }
  // Waiters for different paths share this condition variable, so all are woken and each checks
  // its own path again.
  stopped_cv_.notify_all();
}

int LoopbackServer::Hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

std::string LoopbackServer::RequestHeader(const std::string& path, const std::string& name) const {
  std::string head;
  {
    std::lock_guard lock(mutex_);
    auto it = last_head_.find(path);
    if (it == last_head_.end()) return "";
    head = it->second;
  }
  // Starts at the first line break to skip the request line. The stored head has no closing blank
  // line, so the last field runs to the end of the string.
  size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    size_t start = line + 2;
    size_t end = head.find("\r\n", start);
    std::string field = head.substr(start, end == std::string::npos ? end : end - start);
    size_t colon = field.find(':');
    // For "Accept: text/html" and the name "accept", the colon is at 6, the name's length, and the
    // value starts at 8.
    if (colon == name.size() && strncasecmp(field.data(), name.data(), colon) == 0) {
      size_t value = field.find_first_not_of(" \t", colon + 1);
      return value == std::string::npos ? "" : field.substr(value);
    }
    line = end;
  }
  return "";
}

uint16_t LoopbackServer::UnusedPort() {
  uint16_t port = 0;
  close(BindLoopback(&port));
  return port;
}

// Needs mutex_ held. A thread sets done after its last use of the mutex, so joining it here cannot
// deadlock.
void LoopbackServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackServer::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The byte is never read, so the pipe stays readable once the destructor has written to it.
    if (fds[1].revents) return;
    std::unique_lock lock(mutex_);
    // Beyond the limit a connection waits in the kernel's queue for its
    // turn, as under a busy server: refused, its page would fail.
    slot_cv_.wait(lock, [&] {
      // Finished connections count until they are reaped, so this comes before the comparison:
      // with 16 listed and one done, 15 remain and the next is accepted.
      ReapFinished();
      return stopping_ || static_cast<int>(connections_.size()) < kMaxConnections;
    });
    if (stopping_) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // The list holds pointers, so this reference stays good while other entries come and go.
    Connection& c = *connection;
    connections_.push_back(std::move(connection));
    c.thread = std::thread([this, &c] {
      Serve(c);
      c.done = true;
      slot_cv_.notify_all();
    });
  }
}

void LoopbackServer::Serve(Connection& connection) {
  int fd = connection.fd;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // However long the client takes: the destructor's shutdown ends the wait.
    if (request.size() > kMaxRequestBytes || poll(&p, 1, -1) <= 0) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // "GET /path?query HTTP/1.1"
  size_t method_end = request.find(' ');
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target "/a?x=1" and the
  // path "/a".
  size_t target_end = request.find(' ', method_end + 1);
  if (method_end == std::string::npos || target_end == std::string::npos) return;
  std::string method = request.substr(0, method_end);
  std::string target = request.substr(method_end + 1, target_end - method_end - 1);
  std::string path = target.substr(0, target.find('?'));

  Reply reply;
  {
    std::unique_lock lock(mutex_);
    // Counted before the wait below, so a test can see that a held request has arrived and then
    // release it.
    ++hits_[path];
    last_head_[path] = request.substr(0, request.find("\r\n\r\n"));
    auto it = routes_.find(path);
    if (it == routes_.end()) {
      reply.status = 404;
      reply.body = "<!DOCTYPE html><title>404</title>not found";
    } else {
      // A copy: calling Route during a hold changes later requests, not this one.
      reply = it->second;
    }
    g_main_context_wakeup(nullptr);
    stopped_cv_.wait(lock, [&] { return stopping_ || held_.count(path) == 0; });
    if (stopping_) return;
  }

  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     ReasonPhrase(reply.status) + "\r\n";
  for (auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  // A HEAD answer keeps the Content-Length of the full body but leaves the body out.
  SendAll(fd, method == "HEAD" ? head : head + reply.body);
  // Lets the client see the end of the answer now; the descriptor itself is closed only when the
  // connection is reaped or the server ends.
  shutdown(fd, SHUT_WR);
  {
    std::lock_guard lock(mutex_);
    ++answered_[path];
  }
  g_main_context_wakeup(nullptr);
}

}  // namespace vellor::test
