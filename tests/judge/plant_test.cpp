// Cases that fail, crash or end the program early on purpose: the judge
// must fail each CTest entry that runs one of them (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Plant, Passes)
{
    EXPECT_EQ(2, 1 + 1);
}

TEST(Plant, Fails)
{
    EXPECT_EQ(3, 1 + 1) << "planted failure";
}

TEST(Plant, Crashes)
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Ends the whole program with exit code 0 before any summary or report.
TEST(Plant, ExitsEarly)
{
    std::exit(0);
}
