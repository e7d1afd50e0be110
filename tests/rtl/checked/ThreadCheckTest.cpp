// The runtime built with its debug checks: a thread destroyed while its
// Execute may still run is caught; one whose class stopped it first, one
// never started and one that freed itself are not.
#include "rtl/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> caught{0};

void CountRunningThread() { ++caught; }

// Runs until it is asked to stop; StopsFirst says whether its destructor
// does what every thread's class must.
template <bool StopsFirst>
class WaitingThread final : public TThread {
public:
    ~WaitingThread() override
    {
        if (StopsFirst)
            StopAndWait();
    }
    std::atomic<bool> entered{false};

protected:
    void Execute() override
    {
        entered = true;
        while (!Terminated())
            Sleep(1);
    }
};

template <bool StopsFirst>
void StartAndWaitForExecute(WaitingThread<StopsFirst>& thread)
{
    thread.Start();
    while (!thread.entered)
        Sleep(1);
}

class ThreadCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        caught = 0;
        previous = SetRunningThreadHandler(CountRunningThread);
    }
    void TearDown() override { SetRunningThreadHandler(previous); }

    TRunningThreadHandler previous = nullptr;
};

}  // namespace

TEST_F(ThreadCheckTest, AThreadWhoseClassDoesNotStopItIsCaught)
{
    {
        WaitingThread<false> thread;
        StartAndWaitForExecute(thread);
    }
    EXPECT_EQ(caught, 1);
}

TEST_F(ThreadCheckTest, ThreadsThatEndInTheirOwnWayAreNotCaught)
{
    {
        WaitingThread<true> stopped;
        StartAndWaitForExecute(stopped);
    }
    { WaitingThread<false> neverStarted; }
    {
        ThreadGroup group;
        auto* freesItself = new WaitingThread<false>;
        freesItself->SetFreeOnTerminate(true);
        freesItself->SetGroup(&group);
        StartAndWaitForExecute(*freesItself);
        ASSERT_TRUE(group.TerminateAndWait(5000));
    }
    EXPECT_EQ(caught, 0);
}

int wmain(int argc, wchar_t** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
