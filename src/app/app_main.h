// The program's spine: app_main builds the runtime and calls run, which
// registers the plugins, builds the context and hands the main thread to the
// window framework's event loop.
#pragma once

namespace murmel {

int app_main(int argc, char** argv);
[[noreturn]] void run();

}  // namespace murmel
