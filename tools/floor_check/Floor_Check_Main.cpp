// The program each floor check links: nothing of its own, so that everything the linker must find
// comes from the floor under test and the floors below it. That it links is the check; run, it
// only answers the tools' command-line conventions.
#include "tools/common/Tool_CommandLine.h"

int main(int argc, char** argv) {
    const tool::Usage usage{"",
                            "A floor of the runner linked whole over the floors below it: that the program links proves\n"
                            "the floor calls nothing above it. Running it does nothing.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    if (!tool::Arguments(argc, argv).empty()) return tool::Refuse(argv[0], usage, "it takes no arguments");
    return 0;
}
