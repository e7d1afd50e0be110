// The alarm's road as the cycle and the change watcher walk it: the
// watcher freezes at every batch of misses but starts the shutdown once a
// cycle's interval, and every alarm record says what became of its start,
// also when the start failed or was still under way; after the first alarm
// every process that starts is frozen as it appears, the program's own
// shutdowns but none else spared.
#include "watch/WatchFixture.h"

#include "rtl/Process.h"
#include "watch/Alarm.h"
#include "watch/CheckInterval.h"
#include "watch/Lockdown.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

class AlarmTest : public WatchTest {
protected:
    void SetUp() override
    {
        LiftLockdown();
        WatchTest::SetUp();
    }
    void TearDown() override
    {
        LiftLockdown();
        WatchTest::TearDown();
    }

    // The alarm records so far: who found the misses, and what they say
    // of the shutdown and the freeze (in English).
    std::vector<std::pair<std::wstring, std::wstring>> Alarms() const
    {
        std::vector<std::pair<std::wstring, std::wstring>> found;
        for (const ProgramEvent& event : events.WithId(EventId::Alarm))
            if (event.strings.size() == 6)
                found.push_back({event.strings[2], event.strings[4]});
        return found;
    }

    size_t TimesChosen(DWORD id) const
    {
        const std::vector<Frozen> chosen = Freezes();
        return static_cast<size_t>(
            std::count_if(chosen.begin(), chosen.end(), [&](const Frozen& process) { return process.id == id; }));
    }
};

}  // namespace

// Two renames in separate batches, less than a cycle's interval apart: two
// sweeps, so that a worker started after the first stops at its first
// rename, but one start of the shutdown; the second record says it was
// started before.
TEST_F(AlarmTest, TheWatcherFreezesAtEveryBatchAndStartsTheShutdownOnceAnInterval)
{
    form->Timer1->SetEnabled(false);  // what alarms here is the watcher
    const std::wstring decoys = folder.Folder(L"decoys");
    const std::wstring first = folder.File(L"decoys\\a.docx", 4), second = folder.File(L"decoys\\b.docx", 4);
    form->Edit25->SetText(decoys);
    form->RebuildWatchedList();
    const ULONGLONG settle = GetTickCount64() + 5000;
    while (!form->ChangeWatcher1->Settled() && GetTickCount64() < settle)
        Sleep(5);
    // Older than both alarms, so each sweep meets it and no lockdown does.
    const SuspendedChild older(folder, L"older.exe");
    ASSERT_TRUE(older) << GetLastError();

    const ULONGLONG firstAt = GetTickCount64();
    ASSERT_TRUE(MoveFileW(first.c_str(), (first + L".locked").c_str()));
    ASSERT_TRUE(watcherShutdowns.WaitFor(1, 2000)) << "no shutdown from the watcher";
    const ULONGLONG end = GetTickCount64() + 2000;
    while (Alarms().size() < 1 && GetTickCount64() < end)
        Sleep(5);
    ASSERT_TRUE(MoveFileW(second.c_str(), (second + L".locked").c_str()));
    while (Alarms().size() < 2 && GetTickCount64() < end + 1000)
        Sleep(5);
    const ULONGLONG secondAt = GetTickCount64();

    ASSERT_LT(secondAt - firstAt, kCheckIntervalMilliseconds) << "the batches came too far apart to tell";
    ASSERT_EQ(Alarms().size(), 2u);
    EXPECT_EQ(watcherShutdowns.Count(), 1u) << "one start a cycle's interval";
    EXPECT_EQ(TimesChosen(older.Id()), 2u) << "a sweep at each batch";
    EXPECT_EQ(Alarms()[0].first, L"the change watcher");
    EXPECT_TRUE(Alarms()[0].second.starts_with(L"The forced shutdown was started.")) << WideToUtf8(Alarms()[0].second);
    EXPECT_TRUE(Alarms()[1].second.starts_with(L"The forced shutdown was started a moment before."))
        << WideToUtf8(Alarms()[1].second);
}

// The record says what became of the start, as far as the alarm knows:
// the program's start on the thread made for it fails, or is still under
// way when the alarm stops waiting (it may succeed later).
TEST_F(AlarmTest, TheCyclesRecordSaysWhatBecameOfTheStart)
{
    form->Timer1->SetEnabled(false);
    form->Edit14->SetText(folder / L"gone.txt");
    PrepareAlarm();
    const UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    struct Case {
        const char* name;
        bool hangs;  // else it fails at once
        const wchar_t* says;
    };
    for (const Case c : {Case{"it fails", false, L"The forced shutdown could not be started!"},
                         Case{"it is still under way", true, L"The start of the forced shutdown is still under way."}}) {
        SCOPED_TRACE(c.name);
        events.Clear();
        // The real road to the program's start, with the start itself replaced.
        SetShutdownStarter({});
        SetProgramStarter([&](const std::wstring&, const std::wstring&) {
            if (c.hangs)
                WaitForSingleObject(release.get(), 10000);
            return false;
        });
        form->Timer1Timer();
        ASSERT_EQ(Alarms().size(), 1u);
        EXPECT_EQ(Alarms()[0].first, L"the 3-second check");
        EXPECT_TRUE(Alarms()[0].second.starts_with(c.says)) << WideToUtf8(Alarms()[0].second);
    }
    SetEvent(release.get());
    Sleep(200);  // the hanging start ends before its starter goes
    SetProgramStarter({});
}

// After the first alarm, a process that starts is frozen as it appears,
// whoever started it; a shutdown of the system folder that the program
// starts is not, nor anything once the lockdown is lifted.
TEST_F(AlarmTest, AfterTheAlarmEveryNewProcessButItsOwnShutdownIsFrozenAsItAppears)
{
    StopTheDamage(true);
    EXPECT_TRUE(LockdownSoFar().engaged);

    const auto chosenWithin = [&](DWORD id, DWORD milliseconds) {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (TimesChosen(id) == 0 && GetTickCount64() < end)
            Sleep(1);
        return TimesChosen(id) != 0;
    };
    LARGE_INTEGER frequency, start, frozenAt;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const SuspendedChild later(folder, L"later.exe");
    ASSERT_TRUE(later) << GetLastError();
    EXPECT_TRUE(chosenWithin(later.Id(), 2000)) << "a process started after the alarm was not frozen";
    QueryPerformanceCounter(&frozenAt);
    std::printf("from the start of a new process to its freeze: %.1f ms\n",
                static_cast<double>(frozenAt.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));

    const SuspendedChild shutdown(SystemProgramPath(L"shutdown.exe"));
    ASSERT_TRUE(shutdown) << GetLastError();
    EXPECT_FALSE(chosenWithin(shutdown.Id(), 300)) << "the program's own shutdown was frozen";

    LiftLockdown();
    const SuspendedChild afterLift(folder, L"after.exe");
    ASSERT_TRUE(afterLift);
    EXPECT_FALSE(chosenWithin(afterLift.Id(), 300)) << "the lifted lockdown froze a process";
}

// New to the lockdown is what the alarm's own list does not hold, by id and
// start time: a process older than the lockdown but missing from the list
// is frozen, one in it is not, whatever the clock says of either.
TEST_F(AlarmTest, TheLockdownFreezesWhatTheAlarmsListDoesNotHold)
{
    const SuspendedChild listed(folder, L"listed.exe");
    const SuspendedChild unlisted(folder, L"unlisted.exe");
    ASSERT_TRUE(listed && unlisted) << GetLastError();
    ASSERT_TRUE(WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        std::vector<RunningProcess> alarmList;
        for (const RunningProcess& entry : processes)
            if (entry.id != unlisted.Id())
                alarmList.push_back(entry);
        EngageLockdown(alarmList);
    }));
    const ULONGLONG end = GetTickCount64() + 2000;
    while (TimesChosen(unlisted.Id()) == 0 && GetTickCount64() < end)
        Sleep(1);
    Sleep(100);
    EXPECT_EQ(TimesChosen(unlisted.Id()), 1u) << "a process the alarm's list lacks, started before the lockdown";
    EXPECT_EQ(TimesChosen(listed.Id()), 0u) << "a process of the alarm's list";
}

// A thread made in a frozen process from outside runs: the lockdown freezes
// the process again. Wine's list gives no thread's state, so a thread is
// known by its id there; Windows' says the new thread, made suspended here
// so that it never runs, is suspended, and the process stays frozen.
TEST_F(AlarmTest, AThreadMadeInAFrozenProcessFromOutsideIsFrozenAgain)
{
    StopTheDamage(false);
    const SuspendedChild later(folder, L"later.exe");
    ASSERT_TRUE(later) << GetLastError();
    const auto chosen = [&](size_t times) {
        const ULONGLONG end = GetTickCount64() + 2000;
        while (TimesChosen(later.Id()) < times && GetTickCount64() < end)
            Sleep(1);
        return TimesChosen(later.Id());
    };
    ASSERT_GE(chosen(1), 1u);
    // Seen before its first thread is listed (a process just made, on a
    // busy machine), it is frozen once more when that thread shows; then
    // it stays as it is.
    Sleep(100);
    const size_t settled = TimesChosen(later.Id());
    ASSERT_LE(settled, 2u);
    Sleep(100);
    EXPECT_EQ(TimesChosen(later.Id()), settled) << "frozen again with no new thread";

    bool statesTold = false;
    WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        for (const RunningProcess& entry : processes)
            if (entry.id == GetCurrentProcessId() && !entry.threads.empty())
                statesTold = entry.threads[0].state != RunningThread::State::Unknown;
    });
    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitThread")));
    const UniqueKernelHandle thread(
        CreateRemoteThread(later.Process(), nullptr, 0, start, nullptr, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread) << GetLastError();
    const size_t expected = statesTold ? settled : settled + 1;
    EXPECT_EQ(chosen(settled + 1), expected) << (statesTold ? "Windows: " : "Wine: ") << "after the new thread";
    Sleep(100);
    EXPECT_EQ(TimesChosen(later.Id()), expected) << "frozen again once only";
}

// The rule of a frozen process, for a list that tells thread states (marked
// Windows only: Wine's does not) and one that does not.
TEST(LockdownRule, AProcessCountsAsFrozenOnlyWithThreadsAllSuspended)
{
    using State = RunningThread::State;
    const DWORD atFreeze[] = {20, 24};
    struct Case {
        const char* name;
        std::vector<RunningThread> threads;
        bool frozen;
    };
    const Case cases[] = {
        {"no thread yet", {}, false},
        {"Windows only: every thread suspended", {{20, State::Suspended}, {24, State::Suspended}}, true},
        {"Windows only: a thread made later, suspended", {{20, State::Suspended}, {28, State::Suspended}}, true},
        {"Windows only: a thread resumed from outside", {{20, State::Suspended}, {24, State::NotSuspended}}, false},
        {"the threads it had when frozen", {{20, State::Unknown}, {24, State::Unknown}}, true},
        {"one of them ended", {{24, State::Unknown}}, true},
        {"a thread made later", {{20, State::Unknown}, {24, State::Unknown}, {28, State::Unknown}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountsAsFrozen(c.threads, atFreeze), c.frozen);
    }
    const RunningThread firstThread[] = {{20, State::Unknown}};
    EXPECT_FALSE(CountsAsFrozen(firstThread, {})) << "frozen with no thread: its first thread runs";
}

// The watcher's alarm starts the shutdown at most once an interval, and
// again once the interval has passed while decoys are still missing.
TEST_F(AlarmTest, TheWatchersAlarmStartsTheShutdownAgainOnceItsIntervalHasPassed)
{
    std::atomic<size_t> starts{0};
    SetShutdownStarter([&](const std::wstring&, const std::wstring&) { ++starts; });
    TWatcherAlarm alarm(AlarmFinder::ChangeWatcher, 300);
    const std::vector<std::wstring> missing = {folder / L"gone.txt"};
    EXPECT_EQ(alarm.Raise(missing).shutdown, ShutdownStart::Started);
    EXPECT_EQ(alarm.Raise(missing).shutdown, ShutdownStart::NotAsked) << "within the interval";
    EXPECT_EQ(starts, 1u);
    Sleep(350);
    EXPECT_EQ(alarm.Raise(missing).shutdown, ShutdownStart::Started) << "once the interval has passed";
    EXPECT_EQ(alarm.Raise(missing).shutdown, ShutdownStart::NotAsked);
    EXPECT_EQ(starts, 2u);
    SetShutdownStarter({});
}
