/*
 * Compares the files that the two /proc exe links lead to, so two paths to one file match and a
 * new file put at the same path does not.
 */
#include "platform/linux/same_program.h"

#include <sys/stat.h>

#include <string>

namespace murmel::platform {

bool same_program(pid_t a, pid_t b) {
  if (a == b) return true;
  struct stat first {}, second {};
  if (stat(("/proc/" + std::to_string(a) + "/exe").c_str(), &first) != 0) return false;
  if (stat(("/proc/" + std::to_string(b) + "/exe").c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace murmel::platform
