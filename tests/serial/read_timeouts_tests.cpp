#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/serial/read_timeouts.h"

namespace platform {
namespace {

// Every bit set: the marker value of the read time-outs.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

TEST(ReadWaitFor, FollowsTheSystemsRulesForEveryForm) {
    struct Case {
        const char* name;
        uint32_t interval;
        uint32_t multiplier;
        uint32_t constant;
        size_t count;
        ReadWait expected;
    };
    const Case cases[] = {
        {"all zero: no limit at all", 0, 0, 0, 1, {false, false, std::nullopt, 0}},
        {"total only", 0, 10, 100, 3, {false, false, 130, 0}},
        {"constant only", 0, 0, 1000, 5, {false, false, 1000, 0}},
        {"multiplier only, scaled by the count", 0, 7, 0, 4, {false, false, 28, 0}},
        {"interval only", 50, 0, 0, 8, {false, false, std::nullopt, 50}},
        {"interval and total", 20, 1, 500, 2, {false, false, 502, 20}},
        {"interval all ones alone: return at once", kAllOnes, 0, 0, 9, {true, false, 0, 0}},
        {"all ones twice and a constant: first byte only",
         kAllOnes,
         kAllOnes,
         200,
         9,
         {false, true, 200, 0}},
        // Beside the two special forms an all-ones interval is an ordinary, very long one.
        {"all ones twice without a constant",
         kAllOnes,
         kAllOnes,
         0,
         2,
         {false, false, 2ULL * kAllOnes, kAllOnes}},
        {"all ones three times",
         kAllOnes,
         kAllOnes,
         kAllOnes,
         1,
         {false, false, 2ULL * kAllOnes, kAllOnes}},
        {"all-ones interval with a constant", kAllOnes, 0, 100, 3, {false, false, 100, kAllOnes}},
        {"all-ones interval with a multiplier", kAllOnes, 5, 0, 3, {false, false, 15, kAllOnes}},
        // The total is computed in 64 bits: a large multiplier times a large count stays exact.
        {"no overflow", 0, kAllOnes, kAllOnes, 1000, {false, false, 1001ULL * kAllOnes, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommTimeouts timeouts{c.interval, c.multiplier, c.constant, 0, 0};
        const ReadWait wait = ReadWaitFor(timeouts, c.count);
        EXPECT_EQ(wait.ReturnAtOnce, c.expected.ReturnAtOnce);
        EXPECT_EQ(wait.FirstByteOnly, c.expected.FirstByteOnly);
        EXPECT_EQ(wait.TotalMs, c.expected.TotalMs);
        EXPECT_EQ(wait.IntervalMs, c.expected.IntervalMs);
    }
}

// The write time-outs play no part in a read.
TEST(ReadWaitFor, IgnoresTheWriteTimeouts) {
    const CommTimeouts reads{0, 10, 100, 0, 0};
    const CommTimeouts readsAndWrites{0, 10, 100, 33, 44};
    EXPECT_EQ(ReadWaitFor(readsAndWrites, 3), ReadWaitFor(reads, 3));
}

}  // namespace
}  // namespace platform
