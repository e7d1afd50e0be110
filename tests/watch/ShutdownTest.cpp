// The shutdown's start on the thread made for it, with the program's start
// recorded instead of made: a start that hangs there must not keep the
// next alarm from starting the shutdown.
#include "rtl/Process.h"
#include "support/FormFixture.h"
#include "watch/Alarm.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

TEST(ShutdownStart, AStartStuckLongerThanAnAlarmWaitsIsNotWaitedBehind)
{
    PrepareAlarm();
    const UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::mutex lock;
    std::vector<DWORD> startedOn;  // the thread of each start
    SetProgramStarter([&](const std::wstring& program, const std::wstring& commandLine) {
        size_t call = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            startedOn.push_back(GetCurrentThreadId());
            call = startedOn.size();
        }
        EXPECT_EQ(program, SystemProgramPath(L"shutdown.exe"));
        EXPECT_EQ(commandLine, L"shutdown /s /f /t 0");
        if (call == 1)
            WaitForSingleObject(release.get(), 20000);  // the first start hangs
        return true;
    });
    SetProcessSuspender(SuspendNothing);
    const auto starts = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return startedOn;
    };

    const ULONGLONG before = GetTickCount64();
    const AlarmActions first = StopTheDamage(true);
    const ULONGLONG waited = GetTickCount64() - before;
    EXPECT_EQ(first.shutdown, ShutdownStart::UnderWay) << "a start that has not ended counts as ended";
    EXPECT_LT(waited, 8000u) << "the alarm waited " << waited << " ms for the hanging start";

    // The thread has hung in its start for longer than an alarm waits: the
    // next alarm starts the shutdown where it runs.
    Sleep(200);
    const AlarmActions second = StopTheDamage(true);
    EXPECT_EQ(second.shutdown, ShutdownStart::Started) << "the second alarm waited behind the hanging start";
    ASSERT_EQ(starts().size(), 2u);
    EXPECT_EQ(starts()[1], GetCurrentThreadId());

    // Once the hanging start ends, the thread serves the alarms again.
    SetEvent(release.get());
    Sleep(200);
    const AlarmActions third = StopTheDamage(true);
    EXPECT_EQ(third.shutdown, ShutdownStart::Started);
    ASSERT_EQ(starts().size(), 3u);
    EXPECT_NE(starts()[2], GetCurrentThreadId());
    EXPECT_EQ(starts()[2], starts()[0]) << "not the thread made for it";
    SetProgramStarter({});
}
