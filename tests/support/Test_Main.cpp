// The entry of every test program: the tests run in a home of the process's own (Test_Home.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/Test_Home.h"

int main(int argc, char** argv) {
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
