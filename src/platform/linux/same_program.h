// Whether two processes belong to one program, from what the kernel knows of
// them. Thread-safe; reads /proc.
#pragma once
#include <sys/types.h>

namespace murmel::platform {

// True for the same process, and for processes that run the same executable
// file (device and inode behind /proc/PID/exe): the helper processes of one
// program, such as Wine's desktop process, which serves the clipboard for
// every Windows program of its server. False when either file cannot be read
// (a process of another user, or one that has ended).
bool same_program(pid_t a, pid_t b);

}  // namespace murmel::platform
