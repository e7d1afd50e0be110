// TThread: a suspended thread runs only once started, sees its stop
// request, and is waited for by its destructor while its members are still
// there; a thread that frees itself is waited for by its group, which also
// keeps a stale reference harmless.
#include "rtl/Thread.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

class LoopingThread final : public TThread {
public:
    explicit LoopingThread(std::atomic<int>& passes, std::atomic<bool>* destroyed = nullptr)
        : passes_(passes), destroyed_(destroyed)
    {
    }
    ~LoopingThread() override
    {
        StopAndWait();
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

class FailingThread final : public TThread {
public:
    ~FailingThread() override { StopAndWait(); }

protected:
    void Execute() override { throw Exception(L"reader failed"); }
};

// What a thread's member saw as it went.
struct Witnessed {
    std::atomic<bool> entered{false};         // Execute has begun
    std::atomic<int> goneWhileRunning{0};     // members destroyed while Execute ran
};

// Goes on using its members for a while after the stop request, as the
// server's listener does with its socket.
class LingeringThread final : public TThread {
public:
    explicit LingeringThread(Witnessed& witnessed) : witness_{executing_, witnessed} {}
    ~LingeringThread() override { StopAndWait(); }

protected:
    void Execute() override
    {
        executing_ = true;
        witness_.witnessed.entered = true;
        while (!Terminated())
            Sleep(1);
        Sleep(30);
        executing_ = false;
    }

private:
    struct Witness {
        std::atomic<bool>& executing;
        Witnessed& witnessed;
        ~Witness()
        {
            if (executing)
                ++witnessed.goneWhileRunning;
        }
    };
    std::atomic<bool> executing_{false};
    Witness witness_;  // after executing_, so it goes first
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

TEST(Thread, ADerivedThreadsMembersOutliveItsExecute)
{
    const struct {
        const char* name;
        bool freesItself;
    } cases[] = {
        {"destroyed by its owner while it runs", false},
        {"frees itself once its group stops it", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Witnessed witnessed;
        ThreadGroup group;
        auto* thread = new LingeringThread(witnessed);
        if (each.freesItself) {
            thread->SetFreeOnTerminate(true);
            thread->SetGroup(&group);
        }
        thread->Start();
        while (!witnessed.entered)
            Sleep(1);
        if (each.freesItself)
            ASSERT_TRUE(group.TerminateAndWait(5000));
        else
            delete thread;
        EXPECT_EQ(witnessed.goneWhileRunning, 0);
    }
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
