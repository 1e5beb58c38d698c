// Jobs shared out over a few threads: each runs once, whatever their number, and what each writes
// is there when the call returns. KORVANE_OWN_MAIN: it needs no application, so the ThreadSanitizer
// build makes it with just the platform library.
#include "parallel.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Jobs, EachRunsOnceAndItsResultIsThereAfterwards)
{
    for (int count : {0, 1, 2, 3, 21, 1000}) {
        SCOPED_TRACE(testing::Message() << count << " jobs");
        std::vector<int> runs(static_cast<size_t>(count), 0);
        std::vector<long long> results(static_cast<size_t>(count), 0);
        runJobs(count, [&](int i) {
            ++runs[static_cast<size_t>(i)];
            long long sum = 0;
            for (int k = 0; k <= i * 100; ++k)
                sum += k;
            results[static_cast<size_t>(i)] = sum;
        });
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(runs[static_cast<size_t>(i)], 1) << "job " << i;
            const long long n = i * 100LL;
            ASSERT_EQ(results[static_cast<size_t>(i)], n * (n + 1) / 2) << "job " << i;
        }
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
