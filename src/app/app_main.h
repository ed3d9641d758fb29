// The program's spine. app_main builds the runtime and calls run, which
// registers the plugins, builds the context and hands the main thread to the
// window framework's event loop. invoke_main hands the same back end to the
// headless host instead.
#pragma once

namespace murmel {

int app_main(int argc, char** argv);
[[noreturn]] void run();

// The headless host (murmel-invoke): the application's commands over JSON
// lines, no windows and no plugins.
[[noreturn]] void invoke_main(int argc, char** argv);

}  // namespace murmel
