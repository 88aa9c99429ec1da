// The runner's entry point.
#include "runner/startup/Runner_Startup.h"

int main(int argc, char** argv) { return Runner_ProcessMain(argc, argv); }
