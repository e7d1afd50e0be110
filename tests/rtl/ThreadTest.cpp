// TThread: a suspended thread runs only once started, sees its stop
// request, and is waited for by its destructor; a thread that frees itself
// is waited for by its group, which also keeps a stale reference harmless.
#include "rtl/Thread.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

class LoopingThread : public TThread {
public:
    explicit LoopingThread(std::atomic<int>& passes, std::atomic<bool>* destroyed = nullptr)
        : TThread(true), passes_(passes), destroyed_(destroyed)
    {
    }
    ~LoopingThread() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            ++passes_;
            Sleep(1);
        }
    }

private:
    std::atomic<int>& passes_;
    std::atomic<bool>* destroyed_;
};

class FailingThread : public TThread {
public:
    FailingThread() : TThread(true) {}

protected:
    void Execute() override { throw Exception(L"reader failed"); }
};

}  // namespace

TEST(Thread, RunsOnlyOnceStartedAndItsDestructorStopsAndWaits)
{
    std::atomic<int> passes{0};
    {
        LoopingThread thread(passes);
        Sleep(50);
        EXPECT_EQ(passes, 0) << "created suspended";
        thread.Start();
        while (passes == 0)
            Sleep(1);
    }
    const int atEnd = passes;
    Sleep(30);
    EXPECT_EQ(passes, atEnd) << "the destructor returned only after the thread had ended";

    std::atomic<int> never{0};
    { LoopingThread unstarted(never); }
    EXPECT_EQ(never, 0) << "a thread never started never runs Execute";
}

TEST(Thread, AnErrorInExecuteEndsOnlyTheThread)
{
    FailingThread thread;
    thread.Start();
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), L"reader failed");
    }
}

TEST(Thread, GroupStopsSelfFreeingThreadsAndWaitsUntilTheyAreGone)
{
    ThreadGroup group;
    std::atomic<int> passes{0};
    std::atomic<bool> destroyed[2] = {false, false};
    for (std::atomic<bool>& flag : destroyed) {
        auto* thread = new LoopingThread(passes, &flag);
        thread->SetFreeOnTerminate(true);
        thread->SetGroup(&group);
        thread->Start();
    }
    EXPECT_EQ(group.Count(), 2u);
    while (passes < 2)
        Sleep(1);

    EXPECT_TRUE(group.TerminateAndWait(5000));
    EXPECT_TRUE(destroyed[0] && destroyed[1]) << "each object is gone when the wait returns";
    EXPECT_EQ(group.Count(), 0u);
}

TEST(Thread, GroupIgnoresAStopRequestForAThreadThatIsGone)
{
    ThreadGroup group;
    std::atomic<int> passes{0};
    auto* first = new LoopingThread(passes);
    first->SetFreeOnTerminate(true);
    first->SetGroup(&group);
    first->Start();
    group.Terminate(first);
    ASSERT_TRUE(group.TerminateAndWait(5000));

    group.Terminate(first);  // the reference outlived the thread: nothing happens
    EXPECT_EQ(group.Count(), 0u);
}
