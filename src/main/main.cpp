// The program entry. The GTK shell provides app_main.
#include "lib/run.h"

int main(int argc, char** argv) { return murmel::app_main(argc, argv); }
