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

// Starts `body` on a new thread that the caller joins. Throws
// std::system_error when the thread cannot be created, as std::thread does.
std::thread spawn_joinable(std::function<void()> body);

}  // namespace murmel::platform
