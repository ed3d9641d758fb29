// Threads whose body runs guarded (lib/guard.h): an exception that leaves it
// becomes the line "thread ended with an error: {what}". Every thread of the
// program starts here.
#pragma once
#include <cstddef>
#include <functional>
#include <thread>

namespace murmel::platform {

// Starts `body` on a new detached thread; stack_size 0 means the default.
// Returns false when the thread cannot be created.
bool spawn_detached(std::function<void()> body, std::size_t stack_size = 0);

// Runs `body` on a new thread with `stack_size` bytes of stack (0: the
// default) and waits for it to end; `name` shows in debuggers where the
// system keeps thread names. Returns false, without running `body`, when the
// thread cannot be created.
bool run_on_own_thread(std::function<void()> body, std::size_t stack_size, const char* name);

// Starts `body` on a new thread that the caller joins. Throws
// std::system_error when the thread cannot be created, as std::thread does.
std::thread spawn_joinable(std::function<void()> body);

}  // namespace murmel::platform
