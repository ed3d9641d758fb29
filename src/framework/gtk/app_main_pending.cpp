// Placeholder until the GTK shell is built.
#include <cstdio>
#include <cstdlib>

#include "lib/run.h"

namespace murmel {

void run() {
  std::fprintf(stderr, "The desktop shell is not built yet; use murmel-invoke.\n");
  std::exit(1);
}

int app_main(int, char**) { run(); }

}  // namespace murmel
