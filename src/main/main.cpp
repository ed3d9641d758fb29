// The program entry. The GTK shell provides app_main.
#include "app/app_main.h"

int main(int argc, char** argv) { return murmel::app_main(argc, argv); }
