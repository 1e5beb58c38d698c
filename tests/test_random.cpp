// The game's generator: glibc's own sequence from any seed, on any C library.
#include "random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct Draws {
    unsigned seed;
    std::vector<int> first;
};

// glibc's first draws, taken from its rand(); 0 seeds as 1, and seeds past 2^31 as the negative word
// they are in glibc.
const Draws knownDraws[] = {
    {0, {1804289383, 846930886, 1681692777}},          {1, {1804289383, 846930886, 1681692777}},
    {42, {71876166, 708592740, 1483128881}},           {2147483648u, {1336741213, 1210407648, 1447044896}},
    {4294967295u, {254925627, 1205188300, 366127624}},
};

TEST(AdditiveRandom, GivesGlibcsFirstDraws)
{
    for (const Draws& d : knownDraws) {
        korvane::AdditiveRandom r(d.seed);
        for (size_t i = 0; i < d.first.size(); ++i)
            EXPECT_EQ(r.next(), d.first[i]) << "seed " << d.seed << ", draw " << i;
    }
}

TEST(AdditiveRandom, SeedingTheGameReachesTheSameSequence)
{
    korvane::seedRandom(42);
    korvane::AdditiveRandom r(42);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(korvane::drawRandom(), r.next()) << "draw " << i;
}

#ifdef __GLIBC__
TEST(AdditiveRandom, FollowsTheCLibrarysRandForManyDraws)
{
    for (unsigned seed : {1u, 7u, 1234u, 99991u, 2147483647u, 3000000000u}) {
        std::srand(seed);
        korvane::AdditiveRandom r(seed);
        for (int i = 0; i < 100000; ++i)
            ASSERT_EQ(r.next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}
#endif

} // namespace
