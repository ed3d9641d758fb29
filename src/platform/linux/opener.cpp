/*
 * Starts the desktop's opener, or the program named in the environment, and hands the wait for its
 * exit to spawn_detached. Success means that the program was started, not that the target was
 * opened, since its exit status is dropped.
 */
#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/folders.h"
#include "platform/threads.h"

extern char** environ;

namespace murmel::platform {
namespace {

std::string opener_program() {
  const char* v = std::getenv("MURMEL_OPENER");
  return (v && *v) ? v : "xdg-open";
}

}  // namespace

Status open_with_desktop(const std::string& target) {
  const std::string program = opener_program();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(program + ": " + os_error_text(rc));
  if (!spawn_detached([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }))
    ::waitpid(pid, nullptr, WNOHANG);
  return {};
}

}  // namespace murmel::platform
