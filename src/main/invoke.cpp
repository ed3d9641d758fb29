// murmel-invoke: the back end without GTK, driven by JSON lines
// (framework/headless/headless_app.h describes them).
#include "app/app_main.h"

int main(int argc, char** argv) { murmel::invoke_main(argc, argv); }
