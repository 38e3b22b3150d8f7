/*
 * Runs GoogleTest without a Qt application, once the environment is settled.
 */
#include "TestEnvironment.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!kivtest::startWithRequiredEnvironment(argv))
        return 1;
    // Kept in a variable so that the limit outlasts the tests.
    const auto threads = kivtest::limitParallelism();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
