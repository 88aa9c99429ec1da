/*
 * Keeps one set of options, built with its defaults on first use.
 */
#include "runner/startup/Options.h"

RunnerOptions& Runner_Options() {
    static RunnerOptions options;
    return options;
}
