// The runner's entry point.
#include <cstdio>
#include <string>

#include "runner/startup/Run_Start.h"
#include "runner/startup/Runner_Hooks.h"

int main(int argc, char** argv) {
    Runner_InstallHooks();
    Runner_ApplyOptions();
    return Run_ReportGameFile(Run_ChooseGameFile(argc, argv), stderr);
}
