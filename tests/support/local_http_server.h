// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time,
// "Connection: close", routes answered by a function of the request.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace murmel::test {

// Answers HTTP requests on a loopback port from one background thread, which accepts a connection,
// reads a single request, records it, asks the route function for a reply and closes. The test
// thread shares the record under a mutex and ends the loop through an atomic flag. Since the route
// runs on the server thread, a slow one delays later connections and the destructor.
struct HttpExchange {
  std::string method, path, body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class LocalHttpServer {
 public:
  using Route = std::function<HttpReply(const HttpExchange&)>;

  explicit LocalHttpServer(Route route) : route_(std::move(route)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    // The port was left at 0, so the system picks a free one on binding; it is read back here for
    // url().
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // Joining before closing keeps serve() from polling a descriptor that is already closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // A route that waits can check this to return early, because the destructor's join waits for it.
  bool stopping() const { return stop_; }

  std::vector<HttpExchange> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit bounds how long an idle server takes to notice stop_.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  void handle(int c) {
    std::string in;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    // The head may arrive in pieces, so read up to the blank line; a client that closes earlier is
    // neither recorded nor answered.
    while (head_end == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      head_end = in.find("\r\n\r\n");
    }
    HttpExchange x;
    std::size_t length = 0;
    std::size_t at = in.find("\r\n");
    const std::string first = in.substr(0, at);
    x.method = first.substr(0, first.find(' '));
    // For "GET /a HTTP/1.1" the last space is at 6, so this takes 6 - 3 - 1 = 2 characters from
    // position 4: "/a".
    x.path = first.substr(x.method.size() + 1, first.rfind(' ') - x.method.size() - 1);
    // `at` is the line break before the next header; the last header's own break is at head_end,
    // which ends the loop.
    while (at < head_end) {
      const std::size_t next = in.find("\r\n", at + 2);
      const std::string line = in.substr(at + 2, next - at - 2);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string k = line.substr(0, colon), v = line.substr(colon + 1);
        while (!v.empty() && v[0] == ' ') v.erase(0, 1);
        // Names are recorded in lower case, so tests must look them up that way.
        for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (k == "content-length") length = std::stoul(v);
        x.headers.emplace_back(k, v);
      }
      at = next;
    }
    // The reads above may already have taken part of the body; only the rest is fetched, and
    // without a Content-Length nothing more.
    x.body = in.substr(head_end + 4);
    while (x.body.size() < length) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      x.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the route runs and with the lock released after, so a route can call
      // seen() and find its own request.
      seen_.push_back(x);
    }
    const HttpReply r = route_(x);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + (r.status < 400 ? " OK" : " Error") + "\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    for (std::size_t sent = 0; sent < out.size();) {
      // One send may take only part of the reply; MSG_NOSIGNAL turns a vanished client into an
      // error instead of a SIGPIPE that ends the test process.
      const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  Route route_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<HttpExchange> seen_;
  std::thread thread_;
};

}  // namespace murmel::test
