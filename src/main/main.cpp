// The program entry; the composition root (app/) does the rest.
#include "app/app_main.h"

int main(int argc, char** argv) { return murmel::app_main(argc, argv); }
