// The deadline's own arithmetic: what is left of it, the time-out a wait
// gets from it, and when it has passed. The clock is the system's, so a
// figure that runs with it is held to a range.
#include "rtl/Deadline.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <functional>

namespace {

// How far the clock may run between a deadline's making and its reading,
// on a busy machine under Wine.
constexpr int kSlack = 2000;
constexpr int kLong = 60000;

}  // namespace

TEST(Deadline, WhatIsLeftTheWaitsLimitAndItsPassing)
{
    const struct {
        const char* name;
        std::function<Deadline()> make;
        bool passed;
        int leftLow, leftHigh;    // Left()
        int ownTimeout;           // given to Limit
        int limitLow, limitHigh;  // Limit(ownTimeout)
    } cases[] = {
        {"none keeps the own time-out", [] { return Deadline(); }, false, -1, -1, 500, 500, 500},
        {"none keeps the system's time-out", [] { return Deadline(); }, false, -1, -1, 0, 0, 0},
        {"a component's time-out of 0 is none", [] { return Deadline(0); }, false, -1, -1, 500, 500, 500},
        {"a component's time-out below 0 is none", [] { return Deadline(-5); }, false, -1, -1, 500, 500, 500},
        {"a wait's time-out below 0 is none", [] { return Deadline::After(-1); }, false, -1, -1, 500, 500, 500},
        {"a wait's time-out of 0 has passed at once", [] { return Deadline::After(0); }, true, 0, 0, 500, 0, 0},
        {"a deadline in the past leaves nothing, whatever the own time-out",
         [] {
             const Deadline soon = Deadline::After(20);
             Sleep(80);
             return soon;
         },
         true, 0, 0, 0, 0, 0},
        {"the own time-out where it is the sooner", [] { return Deadline(kLong); }, false, kLong - kSlack, kLong,
         500, 500, 500},
        {"what is left where it is the sooner", [] { return Deadline(kLong); }, false, kLong - kSlack, kLong,
         10 * kLong, kLong - kSlack, kLong},
        {"an own time-out of 0 (the system's) becomes what is left", [] { return Deadline(kLong); }, false,
         kLong - kSlack, kLong, 0, kLong - kSlack, kLong},
        {"an own time-out below 0 becomes what is left", [] { return Deadline::After(kLong); }, false,
         kLong - kSlack, kLong, -1, kLong - kSlack, kLong},
        {"the longest is told in full", [] { return Deadline::After(INT_MAX); }, false, INT_MAX - kSlack, INT_MAX,
         0, INT_MAX - kSlack, INT_MAX},
        {"the sooner of two: the one added", [] { return Deadline(kLong).Sooner(1000); }, false, 1000 - kSlack,
         1000, 0, 1000 - kSlack, 1000},
        {"the sooner of two: the one there", [] { return Deadline(1000).Sooner(kLong); }, false, 1000 - kSlack,
         1000, 0, 1000 - kSlack, 1000},
        {"a none added to none is none", [] { return Deadline().Sooner(0); }, false, -1, -1, 500, 500, 500},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Deadline deadline = test.make();
        EXPECT_EQ(deadline.Passed(), test.passed);
        const int left = deadline.Left();
        EXPECT_GE(left, test.leftLow);
        EXPECT_LE(left, test.leftHigh);
        const int limit = deadline.Limit(test.ownTimeout);
        EXPECT_GE(limit, test.limitLow);
        EXPECT_LE(limit, test.limitHigh);
        bool raised = false;
        try {
            deadline.Check();
        } catch (const EIdDeadlinePassed&) {
            raised = true;
        }
        EXPECT_EQ(raised, test.passed);
    }
}
