// The queue from other threads to the window's thread: posting never waits,
// each thread's items keep their order, a thread that keeps posting cannot
// hold off a timer, an item's error gets the standard report without
// stopping the rest, and a closed queue drops everything.
#include "forms/ThreadQueue.h"
#include "forms/Dialogs.h"
#include "forms/Timer.h"
#include "rtl/Exception.h"
#include "support/FormFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ThreadQueueTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
    }
    void TearDown() override
    {
        queue->Close();
        SetMessageBoxAnswerer([](const MessageBoxRequest& request) -> int {
            ADD_FAILURE() << "unexpected message box: " << testing::PrintToString(request.text);
            return IDOK;
        });
    }
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Create();
    std::vector<MessageBoxRequest> boxes;
};

}  // namespace

TEST_F(ThreadQueueTest, EachThreadsItemsRunInTheirOrderOnTheWindowsThread)
{
    constexpr int kThreads = 4;
    constexpr int kItems = 5000;
    const DWORD windowThread = GetCurrentThreadId();
    std::vector<std::vector<int>> seen(kThreads);
    int offThread = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i)
                queue->Post([&, t, i] {
                    seen[t].push_back(i);
                    if (GetCurrentThreadId() != windowThread)
                        ++offThread;
                });
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(seen[0].empty()) << "nothing runs before the window's thread takes its messages";

    PumpMessages(50);

    EXPECT_EQ(offThread, 0);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kItems));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(ThreadQueueTest, AThreadThatKeepsPostingCannotHoldOffATimer)
{
    // Each item takes a millisecond or more, and the poster keeps 50 of them
    // waiting for a second: the queue never runs dry while it posts.
    constexpr int kWaiting = 50;
    constexpr DWORD kFloodMilliseconds = 1000;
    std::atomic<int> waiting{0};
    std::atomic<bool> flooding{true};
    int ran = 0;
    int ticksWhileFlooding = 0;
    TTimer timer(20, true, [&] {
        if (flooding)
            ++ticksWhileFlooding;
    });
    std::thread poster([&] {
        const ULONGLONG end = GetTickCount64() + kFloodMilliseconds;
        while (GetTickCount64() < end) {
            if (waiting >= kWaiting) {
                Sleep(1);
                continue;
            }
            ++waiting;
            queue->Post([&] {
                ++ran;
                Sleep(1);
                --waiting;
            });
        }
        flooding = false;
    });

    PumpMessages(kFloodMilliseconds + 200);
    poster.join();

    EXPECT_GE(ticksWhileFlooding, 3) << "the timer's ticks while the items kept coming; items run: " << ran;
    EXPECT_GE(ran, 100) << "the items still ran between the ticks";
}

TEST_F(ThreadQueueTest, AnItemsErrorIsReportedAndTheNextItemsStillRun)
{
    std::vector<int> ran;
    std::thread poster([&] {
        queue->Post([&] { ran.push_back(1); });
        queue->Post([] { throw Exception(L"item failed"); });
        queue->Post([&] { ran.push_back(3); });
    });
    poster.join();

    PumpMessages(50);

    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"item failed");
}

TEST_F(ThreadQueueTest, AClosedQueueDropsWhatIsPendingAndWhatComesLater)
{
    int ran = 0;
    auto counted = std::make_shared<int>(0);  // what a dropped item holds is freed
    EXPECT_TRUE(queue->Post([&ran, counted] { ++ran; }));
    EXPECT_EQ(counted.use_count(), 2);

    queue->Close();

    EXPECT_EQ(counted.use_count(), 1);
    bool posted = true;
    std::thread late([&] { posted = queue->Post([&ran] { ++ran; }); });
    late.join();
    EXPECT_FALSE(posted);
    PumpMessages(50);
    EXPECT_EQ(ran, 0);
}
