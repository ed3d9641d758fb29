// Placeholder until the keyboard hook is built.
#include <cstdio>

#include "shell/key_listener.h"

namespace murmel {

void run_key_listener(AppHandle, Shared<Shortcuts>, AppStateRef) {
  std::fprintf(stderr, "Global key listener error: not available yet in this build\n");
}

}  // namespace murmel
