// The HTTP client against a server that stops sending: the low-speed limit
// ends the transfer with curl's own text instead of waiting for ever.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/http_client.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Accepts one connection, sends `first` and then nothing more until the
// client goes away.
class StallingServer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  // The socket is already listening when the constructor returns, so url() works at once and an
  // early client waits in the backlog.
  explicit StallingServer(std::string first) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, first = std::move(first)] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      (void)::send(client, first.data(), first.size(), MSG_NOSIGNAL);
      (void)::recv(client, request, sizeof request, 0);  // returns when the client closes
      ::close(client);
    });
  }
  // The shutdown wakes an accept that no client ever answered, so the join cannot hang on it. The
  // descriptor is closed only after the join, because the thread may still be using it.
  ~StallingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/model.onnx"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, AStalledTransferFailsWithCurlsTextAfterTheLowSpeedTime) {
  // The header promises 1000 bytes and ten follow, so the client is left waiting for 990 more.
  const std::string stalls_in_body = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";
  for (const std::string& first : {std::string(), stalls_in_body}) {
    SCOPED_TRACE(first.empty() ? "no answer at all" : "stalls in the body");
    StallingServer server(first);
    platform::HttpOptions options;
    EXPECT_EQ(options.low_speed_bytes, 1);
    EXPECT_EQ(options.low_speed_seconds, 60);
    // The defaults are checked first; one second instead of 60 then keeps both rounds short.
    options.low_speed_seconds = 1;
    std::string body;
    platform::HttpHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) -> Status {
      body += chunk;
      return {};
    };
    // The transfer runs on its own thread so that the wait for it can have a limit.
    auto got = std::async(std::launch::async, [&] { return platform::http_get(server.url(), options, handlers); });
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready) << "the transfer hangs";
    const auto result = got.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"))
        << result.error();
    // Bytes that came before the stall have already gone through on_chunk, and the later failure
    // does not take them back.
    EXPECT_EQ(body, first.empty() ? "" : "0123456789");
  }
}

}  // namespace
}  // namespace murmel
