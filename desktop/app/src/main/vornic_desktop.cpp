// vornic-desktop: the tray application with its window. Arguments and environment: main/startup.h.
#include "main/startup.h"

int main(int argc, char** argv) { return vornic_desktop::run_program(argc, argv); }
