// One running instance per user: a Unix socket in $XDG_RUNTIME_DIR (an
// abstract one when that is unset). A second start connects, hands over its
// arguments and working directory as one JSON message, and ends. Both sides
// check that the peer runs as the same user.
#include <errno.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/gtk/shell.h"
#include "lib/guard.h"
#include "platform/folders.h"

namespace murmel::gtk {

namespace {

constexpr std::size_t MAX_MESSAGE = 256 * 1024;

struct Address {
  sockaddr_un addr{};
  socklen_t len = 0;
  std::string path;  // empty for an abstract name
};

// With a runtime directory the name is a file path and a.path is set. Otherwise the name is
// abstract, marked by a leading NUL byte, and carries the user id because abstract names are
// shared by all users.
Address socket_address(const std::string& app_id) {
  Address a;
  a.addr.sun_family = AF_UNIX;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string name;
  if (runtime && *runtime) {
    a.path = std::string(runtime) + "/" + app_id + ".instance";
    name = a.path;
  } else {
    name = std::string(1, '\0') + app_id + ".instance-" + std::to_string(getuid());
  }
  name = name.substr(0, sizeof(a.addr.sun_path) - 1);
  std::memcpy(a.addr.sun_path, name.data(), name.size());
  // The length decides which bytes belong to the name. The path /run/user/1000/app.instance gives
  // 2 + 27 + 1 = 30, the last byte being the terminator; an abstract name gets no such byte, since
  // it would count as part of the name.
  a.len = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (a.path.empty() ? 0 : 1));
  return a;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Owns a descriptor and closes it at the end of the scope, so each early return below releases its
// socket. release() gives the ownership away.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Connects to a running instance; -1 with errno when there is none.
int connect_to(const Address& a) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
    // close may overwrite errno, and claim_single_instance decides by it whether the socket is a
    // leftover.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // A send may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a vanished peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

}  // namespace

// The bind decides who is first: success makes this process the listener, EADDRINUSE makes it try
// to hand over. The second attempt is for the case where the first one removed a leftover path.
Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::unique_ptr<SingleInstance>& listener) {
  const Address a = socket_address(app_id);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The listening socket does not block, so accept4 in on_readable returns at once if the
    // waiting connection has gone.
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd < 0) return fail("single instance: " + platform::os_error_text(errno));
    if (bind(fd.fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      if (listen(fd.fd, 8) != 0) return fail("single instance: " + platform::os_error_text(errno));
      auto made = SingleInstance::listen(fd.release(), a.path);
      if (!made) return fail(made.error());
      listener = std::move(*made);
      return InstanceClaim::First;
    }
    if (errno != EADDRINUSE) return fail("single instance: " + platform::os_error_text(errno));
    Fd peer(connect_to(a));
    if (peer.fd >= 0) {
      if (!peer_is_same_user(peer.fd)) return fail("single instance: the socket belongs to another user");
      Json message = Json::object();
      message["args"] = start.args;
      message["cwd"] = start.cwd;
      if (!send_all(peer.fd, to_json_text(message))) return fail("single instance: hand-over failed");
      // The receiver reads until end of file, so closing the write side marks the end of the
      // message while the acknowledgement can still come back.
      shutdown(peer.fd, SHUT_WR);
      char ack;
      (void)!read(peer.fd, &ack, 1);  // wait until the first instance took it
      return InstanceClaim::HandedOver;
    }
    // A path left behind by an instance that died: remove it and bind again.
    if (errno != ECONNREFUSED || a.path.empty()) return fail("single instance: " + platform::os_error_text(errno));
    unlink(a.path.c_str());
  }
  return fail("single instance: cannot claim the socket");
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::listen(int fd, std::string socket_path) {
  std::unique_ptr<SingleInstance> self(new SingleInstance(fd, std::move(socket_path)));
  const auto on_readable = MURMEL_GUARDED_OR(&SingleInstance::on_readable, G_SOURCE_CONTINUE);
  // The source keeps a raw pointer to the object. Moving the unique_ptr does not change that
  // address, and the destructor removes the source.
  self->source_ = g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(on_readable), self.get());
  return self;
}

SingleInstance::~SingleInstance() {
  // The source goes before the descriptor is closed, so the main loop does not poll a closed or
  // reused number.
  if (source_) g_source_remove(source_);
  close(fd_);
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
}

// Takes one connection per call. A rejected peer or message still returns G_SOURCE_CONTINUE,
// because another value would remove the source and end the listening.
int SingleInstance::on_readable(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  Fd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
  if (peer.fd < 0) return G_SOURCE_CONTINUE;
  if (!peer_is_same_user(peer.fd)) return G_SOURCE_CONTINUE;
  timeval timeout{2, 0};  // a silent peer cannot hold the main thread for long
  setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string data_in;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(peer.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the peer's end of writing; an error, the receive timeout included, also ends the
    // loop.
    if (n <= 0) break;
    data_in.append(buf, std::size_t(n));
    if (data_in.size() > MAX_MESSAGE) return G_SOURCE_CONTINUE;
  }
  SecondStart start;
  auto read = read_json(data_in);
  if (!read) return G_SOURCE_CONTINUE;
  try {
    const Json& message = *read;
    // at() and get() throw when a key is missing or has the wrong type, and the message is then
    // dropped without an acknowledgement.
    start.args = message.at("args").get<std::vector<std::string>>();
    start.cwd = message.at("cwd").get<std::string>();
  } catch (const std::exception&) {
    return G_SOURCE_CONTINUE;
  }
  (void)!write(peer.fd, "k", 1);
  if (self->handler_) self->handler_(std::move(start));
  return G_SOURCE_CONTINUE;
}

}  // namespace murmel::gtk
