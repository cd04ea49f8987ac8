/*
 * Checks the random helpers by their statistical and textual properties, since the values
 * themselves cannot be predicted. Sample sizes are chosen so that a correct generator practically
 * never fails. Invalid arguments must throw std::invalid_argument.
 */
#include "fotowellpro/random.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

TEST(RandomTest, Uuid4IsCanonicalVersion4Text) {
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i)
        ids.push_back(uuid4());
    // The reference parser re-renders each id and reports version and variant.
    std::vector<std::string> verdicts = fotowell::testing::run_python_each(
        "import uuid\n"
        "def oracle(d):\n"
        "    u = uuid.UUID(d.decode())\n"
        "    return ('%s %d %s' % (str(u) == d.decode(), u.version, u.variant)).encode()\n",
        ids);
    // Python's UUID parser also accepts uppercase, braces and missing hyphens, so the script
    // compares the re-rendered text with the input as well. The length is 32 hex digits plus 4
    // hyphens.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].size(), 36u);
        EXPECT_EQ(verdicts[i], "True 4 specified in RFC 4122") << ids[i];
    }
}

TEST(RandomTest, Uuid4DiffersAcrossCallsAndThreads) {
    // Threads seeded alike would repeat each other's sequence.
    std::vector<std::vector<std::string>> per_thread(4);
    // Each thread appends to its own vector, so no lock is needed; per_thread must keep its size
    // while they run, and the results are read only after every join.
    std::vector<std::thread> threads;
    for (auto& ids : per_thread)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 250; ++i)
                ids.push_back(uuid4());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& ids : per_thread)
        distinct.insert(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 1000u);
}

// With four possible values, the chance that 2000 draws miss a given one is 0.75 to the power
// 2000. Equal bounds are valid and leave a single result.
TEST(RandomTest, RandomIntCoversBothEndsAndNothingElse) {
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(random_int(-1, 2));
    EXPECT_EQ(seen, (std::set<int>{-1, 0, 1, 2}));
    EXPECT_EQ(random_int(5, 5), 5);
    // The full range must not overflow into one sign only.
    bool negative = false, positive = false;
    // The span from INT_MIN to INT_MAX does not fit in an int. A fair generator misses one sign in
    // 64 draws about once in 2^63 runs.
    for (int i = 0; i < 64; ++i) {
        int wide = random_int(INT_MIN, INT_MAX);
        negative = negative || wide < 0;
        positive = positive || wide > 0;
    }
    EXPECT_TRUE(negative && positive);
    EXPECT_THROW(random_int(3, 2), std::invalid_argument);
}

// For rate 2.0 the mean is 1 / 2.0 = 0.5; the tolerance of 0.03 is more than eight standard
// errors.
TEST(RandomTest, ExponentialHasMeanOfInverseRate) {
    const int draws = 20000;
    double sum = 0;
    for (int i = 0; i < draws; ++i) {
        double value = random_exponential(2.0);
        ASSERT_GE(value, 0.0);
        sum += value;
    }
    // The standard error of the mean is 0.5 / sqrt(20000) ~ 0.0035.
    EXPECT_NEAR(sum / draws, 0.5, 0.03);
    // NaN compares false with everything, so a plain "rate <= 0" check would let it through.
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(random_exponential(rate), std::invalid_argument) << rate;
}

}  // namespace
}  // namespace fotowellpro
