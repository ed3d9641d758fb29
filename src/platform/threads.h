// Detached threads with a chosen stack size. No exception leaves the body.
#pragma once
#include <cstddef>
#include <functional>

namespace murmel::platform {

// Starts `body` on a new detached thread; stack_size 0 means the default.
// Returns false when the thread cannot be created.
bool spawn_detached(std::function<void()> body, std::size_t stack_size = 0);

}  // namespace murmel::platform
