// The guard service's guard, run as the service's main thread runs it but
// in the test program, with the shutdown's start and the freeze recorded:
// the same decoys as the window program's from the settings store, their
// alarm from its change watcher and its 3-second check, its pauses and its
// records.
#include "app/PlacedDecoysCommand.h"
#include "service/Guard.h"
#include "service/Heartbeat.h"
#include "service/PauseRequest.h"
#include "service/PauseChild.h"
#include "service/RunMarker.h"
#include "watch/AlarmMemory.h"
#include "watch/StoredDecoys.h"
#include "watch/WatchFixture.h"

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr const wchar_t* kFolderSlot1 = L"Wardkeep Folder01";
constexpr const wchar_t* kFileSlot1 = L"Wardkeep 01";

void StoreSlot(const wchar_t* name, const std::wstring& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const UniqueRegKey settings(key);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// RunGuard on a thread of its own, as the service's main thread runs it,
// with the Service Control Manager's requests made by the test.
class RunningGuard {
public:
    // `seen` hears each state as the guard tells it, on the guard's thread.
    explicit RunningGuard(std::function<void(DWORD state, DWORD exitCode)> seen = {})
        : thread_([this, seen] {
              RunGuard(requests_, [this, seen](DWORD state, DWORD exitCode) {
                  if (seen)
                      seen(state, exitCode);
                  std::lock_guard<std::mutex> hold(lock_);
                  states_.push_back(state);
              });
          })
    {
    }
    ~RunningGuard() { Stop(false); }

    void Pause(bool paused)
    {
        requests_.paused = paused;
        SetEvent(requests_.wake.get());
    }
    void Stop(bool atSystemShutdown)
    {
        if (!thread_.joinable())
            return;
        requests_.systemShutdown = atSystemShutdown;
        requests_.stop = true;
        SetEvent(requests_.wake.get());
        thread_.join();
    }
    // A control as the Service Control Manager hands it to the handler.
    DWORD Control(DWORD control, DWORD eventType = 0, void* eventData = nullptr)
    {
        return TakeServiceControl(requests_, control, eventType, eventData);
    }
    // Waits, at most `milliseconds`, for the guard's watcher to hold a
    // handle on the folder; null if it holds none then.
    HANDLE WatchedHandle(const std::wstring& folder, DWORD milliseconds)
    {
        for (const ULONGLONG end = GetTickCount64() + milliseconds;; Sleep(10)) {
            {
                std::lock_guard<std::mutex> hold(requests_.guardLock);
                if (requests_.guard != nullptr)
                    if (HANDLE handle = requests_.guard->WatchedHandle(folder))
                        return handle;
            }
            if (GetTickCount64() >= end)
                return nullptr;
        }
    }
    // Waits, at most `milliseconds`, until the guard has told `state`.
    bool Reached(DWORD state, DWORD milliseconds)
    {
        for (const ULONGLONG end = GetTickCount64() + milliseconds;; Sleep(10)) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (std::find(states_.begin(), states_.end(), state) != states_.end())
                    return true;
            }
            if (GetTickCount64() >= end)
                return false;
        }
    }

private:
    GuardRequests requests_;
    std::mutex lock_;
    std::vector<DWORD> states_;
    std::thread thread_;
};

class GuardTest : public FormFixture {
protected:
    bool CreateOnSetUp() const override { return false; }

    void SetUp() override
    {
        FormFixture::SetUp();
        MarkRunEnded();
        decoys = folder.Folder(L"decoys");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            folder.File(L"decoys\\" + std::wstring(name), 10);
    }
    void TearDown() override
    {
        SetHeartbeatMilliseconds(0);
        MarkRunEnded();
        FormFixture::TearDown();
    }

    // The alarm records the guard has written so far, and who found each.
    std::vector<std::wstring> AlarmFinders() const
    {
        std::vector<std::wstring> finders;
        for (const ProgramEvent& event : events.WithId(EventId::Alarm))
            finders.push_back(event.strings.at(2));
        return finders;
    }
    // Waits, at most `milliseconds`, for an alarm record of the guard.
    bool AlarmWithin(DWORD milliseconds) const
    {
        for (const ULONGLONG end = GetTickCount64() + milliseconds; AlarmFinders().empty(); Sleep(10))
            if (GetTickCount64() >= end)
                return false;
        return true;
    }
    // Running is told before the guard has read its settings: it guards
    // once its start record is written.
    bool Guarding(RunningGuard& guard) const
    {
        if (!guard.Reached(SERVICE_RUNNING, 5000))
            return false;
        for (const ULONGLONG end = GetTickCount64() + 5000; events.WithId(EventId::ServiceStarted).empty(); Sleep(10))
            if (GetTickCount64() >= end)
                return false;
        return true;
    }
    void Rename(const std::wstring& path) { ASSERT_TRUE(MoveFileW(path.c_str(), (path + L".locked").c_str())); }

    TempFolder folder;
    std::wstring decoys;
};

constexpr const wchar_t* kServiceWatcher = L"the guard service's change watcher";
constexpr const wchar_t* kServiceCheck = L"the guard service's 3-second check";

}  // namespace

TEST_F(GuardTest, ARenamedDecoyRaisesTheAlarmFromTheServicesWatcher)
{
    StoreSlot(kFolderSlot1, decoys);
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    const std::vector<ProgramEvent> started = events.WithId(EventId::ServiceStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].strings, std::vector<std::wstring>{L"3"});
    Sleep(300);  // the watcher opens the folder on its thread

    Rename(decoys + L"\\b.xlsx");
    ASSERT_TRUE(AlarmWithin(1000));
    EXPECT_EQ(AlarmFinders().front(), kServiceWatcher);
    EXPECT_TRUE(watcherShutdowns.WaitFor(1, 1000)) << "no shutdown started";
    EXPECT_EQ(watcherShutdowns.Taken().front().commandLine, L"shutdown /s /f /t 0");
    EXPECT_FALSE(Freezes().empty()) << "nothing was swept";
}

// A folder slot saved by the window program is watched within a second:
// the rename a second later is the watcher's alarm, long before a 3-second
// check could see it.
TEST_F(GuardTest, AFolderSlotChangedIsWatchedWithinASecond)
{
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    StoreSlot(kFolderSlot1, decoys);
    Sleep(1000);
    Rename(decoys + L"\\a.docx");
    ASSERT_TRUE(AlarmWithin(700)) << "the new folder was not watched";
    EXPECT_EQ(AlarmFinders().front(), kServiceWatcher);
}

// What the watcher cannot see (here a decoy the test's existence test calls
// missing while it stands) the 3-second check finds.
TEST_F(GuardTest, TheThreeSecondCheckFindsWhatTheWatcherMisses)
{
    const std::wstring slot = decoys + L"\\c.pdf";
    StoreSlot(kFileSlot1, slot);
    SetDecoyPresenceTest([slot](const std::wstring& path) {
        return path == slot ? FilePresence::Missing : TestFilePresence(path);
    });
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(AlarmWithin(4500));
    EXPECT_GE(GetTickCount64() - started, 2500u) << "the first check came before its 3 s";
    EXPECT_EQ(AlarmFinders().front(), kServiceCheck);
    SetDecoyPresenceTest({});
}

// Paused by the Service Control Manager, nothing alarms, neither the watcher
// nor the check; continued, the check finds the decoy that went meanwhile.
TEST_F(GuardTest, WhilePausedNothingAlarmsAndTheDecoyGoneMeanwhileAlarmsOnceContinued)
{
    StoreSlot(kFolderSlot1, decoys);
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    guard.Pause(true);
    ASSERT_TRUE(guard.Reached(SERVICE_PAUSED, 2000));
    Rename(decoys + L"\\a.docx");
    EXPECT_FALSE(AlarmWithin(3500)) << "an alarm while paused";
    guard.Pause(false);
    ASSERT_TRUE(AlarmWithin(4000)) << "no alarm once continued";
    EXPECT_EQ(AlarmFinders().front(), kServiceCheck);
    EXPECT_EQ(events.WithId(EventId::ServicePaused).size(), 1u);
    EXPECT_EQ(events.WithId(EventId::ServiceContinued).size(), 1u);
}

// A window program's pause, through the service's pipe, lasts while its
// connection does: nothing alarms meanwhile, and once it is let go the
// check finds the decoy that went.
TEST_F(GuardTest, AWindowProgramsPauseLastsWhileItHoldsIt)
{
    StoreSlot(kFolderSlot1, decoys);
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    TPauseRequest pause;
    ASSERT_TRUE(pause.Request());
    Rename(decoys + L"\\a.docx");
    EXPECT_FALSE(AlarmWithin(3500)) << "an alarm while a window program held a pause";
    pause.Release();
    ASSERT_TRUE(AlarmWithin(4000)) << "no alarm once the pause was let go";
    EXPECT_EQ(AlarmFinders().front(), kServiceCheck);
    ASSERT_EQ(events.WithId(EventId::ServicePaused).size(), 1u);
    EXPECT_EQ(events.WithId(EventId::ServicePaused)[0].strings.at(1), L"the window program's stop of monitoring");
}

// The copy that holds the pause may end any way, here ended from outside:
// the service continues by itself.
TEST_F(GuardTest, APauseEndsWithTheProcessThatHeldIt)
{
    StoreSlot(kFolderSlot1, decoys);
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    const UniqueKernelHandle child = StartPauseChild(kPausePipeName);
    ASSERT_TRUE(child) << GetLastError();
    for (const ULONGLONG end = GetTickCount64() + 15000;
         events.WithId(EventId::ServicePaused).empty() && GetTickCount64() < end;)
        Sleep(10);
    ASSERT_EQ(events.WithId(EventId::ServicePaused).size(), 1u) << "the child took no pause";
    Rename(decoys + L"\\a.docx");
    EXPECT_FALSE(AlarmWithin(1000));
    ASSERT_TRUE(TerminateProcess(child.get(), 9));
    ASSERT_TRUE(AlarmWithin(5000)) << "no alarm once the process that held the pause had ended";
    EXPECT_EQ(AlarmFinders().front(), kServiceCheck);
}

// Stopped, it writes its record and alarms no more; stopped by the system's
// shutdown it goes quietly.
TEST_F(GuardTest, AStopIsRecordedButTheSystemsShutdownIsNot)
{
    StoreSlot(kFolderSlot1, decoys);
    for (const bool atShutdown : {false, true}) {
        SCOPED_TRACE(atShutdown ? "at the system's shutdown" : "asked");
        events.Clear();
        RunningGuard guard;
        ASSERT_TRUE(Guarding(guard));
        guard.Stop(atShutdown);
        EXPECT_EQ(events.WithId(EventId::ServiceStopped).size(), atShutdown ? 0u : 1u);
    }
    const std::wstring decoy = decoys + L"\\a.docx";
    Rename(decoy);
    EXPECT_FALSE(AlarmWithin(500));
}

// A start after a run that ended without a stop is told, with the count of
// such starts; a stop resets it.
TEST(RunMarker, CountsTheStartsAfterRunsThatWereNotStopped)
{
    MarkRunEnded();
    EXPECT_EQ(MarkRunBegun(), 0u);
    EXPECT_EQ(MarkRunBegun(), 1u);
    EXPECT_EQ(MarkRunBegun(), 2u);
    MarkRunEnded();
    EXPECT_EQ(MarkRunBegun(), 0u);
    MarkRunEnded();
}

TEST_F(GuardTest, AStartAfterAnUnexpectedEndIsRecorded)
{
    MarkRunBegun();  // a run that was ended from outside
    {
        RunningGuard guard;
        ASSERT_TRUE(Guarding(guard));
    }
    const std::vector<ProgramEvent> restarted = events.WithId(EventId::ServiceRestarted);
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0].strings, std::vector<std::wstring>{L"1"});
    events.Clear();
    RunningGuard stoppedBefore;
    ASSERT_TRUE(stoppedBefore.Reached(SERVICE_RUNNING, 5000));
    EXPECT_TRUE(events.WithId(EventId::ServiceRestarted).empty()) << "the run before was stopped";
}

// A drive with decoys can be ejected while the service runs: Windows asks
// the service, through its control handler, before it removes the device
// under a watched folder's handle (the handle registered with the service's
// status handle), and the watcher has closed its handles there by the time
// the handler returns; what goes meanwhile is out of reach. A removal that
// failed opens them again and tests them whole. Wine sends no device
// events and holds no drive back for an open handle: the test sends them
// as the manager would, for the watched folder's handle and for another.
TEST_F(GuardTest, ADriveWithDecoysCanBeEjectedWhileTheServiceRuns)
{
    struct Case {
        const char* name;
        bool watchedHandle;  // the event names the handle on the decoys' folder
        DWORD ending;        // what follows the query (0: nothing)
        bool alarmAtOnce;    // the rename is the watcher's alarm within a second
    } const cases[] = {
        {"TheRemovalFails", true, DBT_DEVICEQUERYREMOVEFAILED, true},
        {"TheRemovalCompletes", true, DBT_DEVICEREMOVECOMPLETE, false},
        {"AnotherDevice", false, DBT_DEVICEREMOVECOMPLETE, true},
    };
    StoreSlot(kFolderSlot1, decoys);
    const std::wstring other = folder.Folder(L"other");
    const UniqueFileHandle otherHandle(CreateFileW(other.c_str(), FILE_LIST_DIRECTORY,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(otherHandle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        RunningGuard guard;
        ASSERT_TRUE(guard.Reached(SERVICE_RUNNING, 5000));
        const HANDLE watched = guard.WatchedHandle(decoys, 2000);
        ASSERT_NE(watched, nullptr);

        DEV_BROADCAST_HANDLE notice{};
        notice.dbch_size = sizeof(notice);
        notice.dbch_devicetype = DBT_DEVTYP_HANDLE;
        notice.dbch_handle = c.watchedHandle ? watched : otherHandle.get();
        EXPECT_EQ(guard.Control(SERVICE_CONTROL_DEVICEEVENT, DBT_DEVICEQUERYREMOVE, &notice), DWORD(NO_ERROR))
            << "a removal is never refused";
        EXPECT_EQ(guard.WatchedHandle(decoys, 0) == nullptr, c.watchedHandle) << "the handle is let go of by then";
        EXPECT_EQ(guard.Control(SERVICE_CONTROL_DEVICEEVENT, c.ending, &notice), DWORD(NO_ERROR));

        // The watcher's alarm comes within milliseconds; the first check's
        // (which tests the decoys whatever the watcher holds) only 3 s after
        // the start.
        Rename(decoys + L"\\a.docx");
        const auto watcherAlarmed = [&] {
            const std::vector<std::wstring> finders = AlarmFinders();
            return std::find(finders.begin(), finders.end(), kServiceWatcher) != finders.end();
        };
        for (const ULONGLONG end = GetTickCount64() + 1000; !watcherAlarmed() && GetTickCount64() < end;)
            Sleep(10);
        EXPECT_EQ(watcherAlarmed(), c.alarmAtOnce);
        guard.Stop(false);
        ASSERT_TRUE(MoveFileW((decoys + L"\\a.docx.locked").c_str(), (decoys + L"\\a.docx").c_str()));
        ForgetAlarmed(ReadAlarmMemory());  // the next case starts with no alarm behind it
    }
}

// The guard starts with the decoys the window program's rebuild kept: one
// renamed while no guard ran is the first check's alarm, where listing the
// folder again would have taken the renamed file as a decoy.
TEST_F(GuardTest, ADecoyRenamedWhileNoGuardRanIsTheFirstChecksAlarm)
{
    StoreSlot(kFolderSlot1, decoys);
    ASSERT_TRUE(StoreFolderFiles({decoys}, ListSlotFolders({decoys})));
    Rename(decoys + L"\\b.xlsx");
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    ASSERT_TRUE(AlarmWithin(4500)) << "the decoy renamed meanwhile was taken as gone for good";
    const std::vector<ProgramEvent> alarms = events.WithId(EventId::Alarm);
    EXPECT_EQ(alarms.front().strings.back(), decoys + L"\\b.xlsx");
}

// The start after an alarm's shutdown finds the decoy the alarm named still
// gone: it records so and starts no shutdown, and a decoy newly gone is
// the alarm as always.
TEST_F(GuardTest, TheStartAfterAnAlarmHoldsItsShutdownAndGuardsTheRest)
{
    const std::wstring deleted = decoys + L"\\a.docx";
    StoreSlot(kFolderSlot1, decoys);
    ASSERT_TRUE(StoreFolderFiles({decoys}, ListSlotFolders({decoys})));
    ASSERT_TRUE(DeleteFileW(deleted.c_str()));
    RememberAlarm({deleted});
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    EXPECT_FALSE(AlarmWithin(4500)) << "the same decoy shut the computer down again";
    const std::vector<ProgramEvent> held = events.WithId(EventId::AlarmHeld);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].strings, (std::vector<std::wstring>{L"1", deleted}));
    Rename(decoys + L"\\b.xlsx");
    ASSERT_TRUE(AlarmWithin(1000)) << "a decoy newly gone raised no alarm";
    EXPECT_EQ(AlarmFinders().front(), kServiceWatcher);
}

// Running is told before the settings are read and any folder listed, so
// that a folder slot on a share that does not answer cannot hold the start
// past the manager's wait hint; stopped is told once the guard, its
// watcher and its pipe are gone, with no error. Wine has no client for
// shares (a UNC path fails at once), so a share that never answers cannot
// be staged here: the order is shown by the start's record, written once
// the folders are read, of which there is none yet when running is told.
TEST_F(GuardTest, RunningIsToldBeforeAnyFolderIsReadAndStoppedOnceTheGuardIsGone)
{
    StoreSlot(kFolderSlot1, L"\\\\127.0.0.1\\wk-no-share\\decoys");
    StoreSlot(L"Wardkeep Folder02", decoys);
    std::atomic<int> startRecordsAtRunning{-1};
    std::atomic<bool> pipeAtStopped{true};
    std::atomic<DWORD> stoppedWith{0xdeadbeef};
    {
        RunningGuard guard([&](DWORD state, DWORD exitCode) {
            if (state == SERVICE_RUNNING && startRecordsAtRunning == -1)
                startRecordsAtRunning = static_cast<int>(events.WithId(EventId::ServiceStarted).size());
            if (state == SERVICE_STOPPED) {
                SetLastError(0xdeadbeef);
                pipeAtStopped = WaitNamedPipeW(kPausePipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
                stoppedWith = exitCode;
            }
        });
        ASSERT_TRUE(guard.Reached(SERVICE_RUNNING, 3000)) << "not running within the wait hint";
        for (const ULONGLONG end = GetTickCount64() + 5000;
             events.WithId(EventId::ServiceStarted).empty() && GetTickCount64() < end;)
            Sleep(10);
        guard.Stop(false);
    }
    EXPECT_EQ(startRecordsAtRunning, 0) << "running was told only once the folders were read";
    ASSERT_EQ(events.WithId(EventId::ServiceStarted).size(), 1u);
    EXPECT_EQ(events.WithId(EventId::ServiceStarted)[0].strings, std::vector<std::wstring>{L"3"});
    EXPECT_FALSE(pipeAtStopped) << "stopped was told while the guard's pipe was still there";
    EXPECT_EQ(stoppedWith, static_cast<DWORD>(NO_ERROR));
}

// The decoys the program placed itself, from their list in the settings
// key: the service guards them as the slots' own, and a placing or removal
// by the window program raises no alarm.
TEST_F(GuardTest, APlacedDecoyRenamedIsTheServicesAlarmAndItsPlacingAndRemovalAreNot)
{
    const std::wstring places[] = {folder.Folder(L"Desktop"), folder.Folder(L"Documents")};
    RunningGuard guard;
    ASSERT_TRUE(guard.Reached(SERVICE_RUNNING, 5000));
    ASSERT_EQ(PlaceNewDecoysIn({places[0], places[1]}), 8u);
    Sleep(1000);  // applied within a second
    TPauseRequest pause;
    const RemovalOutcome removed = RemovePlacedDecoys(pause, [] { return true; });
    EXPECT_EQ(removed.removed, 8u);
    Sleep(3500);  // a check, and the watcher's notices
    EXPECT_TRUE(AlarmFinders().empty()) << WideToUtf8(AlarmFinders().front());

    ASSERT_EQ(PlaceNewDecoysIn({places[0]}), 4u);
    Sleep(1500);
    Rename(PlacedFilePaths(ReadPlacedList()).back());
    ASSERT_TRUE(AlarmWithin(1000));
    EXPECT_EQ(AlarmFinders().front(), kServiceWatcher);
}

// The sign of life comes at the start and once a day (the test's day is
// 400 ms) while the guard guards, with the count of its files; paused, it
// guards nothing and says nothing; continued, the beat that fell due
// meanwhile comes at once.
TEST_F(GuardTest, TheHeartbeatComesAtTheStartAndOnceADayWhileItGuards)
{
    StoreSlot(kFolderSlot1, decoys);
    SetHeartbeatMilliseconds(400);
    const auto beats = [this] { return events.WithId(EventId::ServiceHeartbeat).size(); };
    RunningGuard guard;
    ASSERT_TRUE(Guarding(guard));
    ASSERT_EQ(beats(), 1u) << "none at the start";
    EXPECT_EQ(events.WithId(EventId::ServiceHeartbeat)[0].strings, std::vector<std::wstring>{L"3"});

    Sleep(1000);
    const size_t guarding = beats();
    EXPECT_GE(guarding, 2u) << "no beat a day after the start";
    EXPECT_LE(guarding, 4u) << "more than one beat a day";

    guard.Pause(true);
    ASSERT_TRUE(guard.Reached(SERVICE_PAUSED, 2000));
    const size_t paused = beats();
    Sleep(1000);
    EXPECT_EQ(beats(), paused) << "a beat while paused";

    guard.Pause(false);
    for (const ULONGLONG end = GetTickCount64() + 300; beats() == paused && GetTickCount64() < end;)
        Sleep(10);
    EXPECT_EQ(beats(), paused + 1) << "the beat that fell due while paused did not come once continued";
}
