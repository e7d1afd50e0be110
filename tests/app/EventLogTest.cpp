// The program's records in the Event Log, taken through the recorder: each
// event's id, type and strings, as the handlers write them; and the
// source's registration in the prefix's real registry.
#include "watch/EventLog.h"
#include "rtl/Registry.h"
#include "rtl/Text.h"
#include "watch/WatchFixture.h"

namespace {

std::string Strings(const ProgramEvent& event) { return testing::PrintToString(event.strings); }

class EventLogTest : public WatchTest {};

TEST_F(EventLogTest, MonitoringStartedAtStartUpAndByTheButtonStoppedByTheButton)
{
    // Start-up, with nothing chosen.
    auto started = events.WithId(EventId::MonitoringStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(started[0].strings, std::vector<std::wstring>{L"0"});

    form->Button40->Click();
    const auto stopped = events.WithId(EventId::MonitoringStopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].type, EVENTLOG_WARNING_TYPE);
    EXPECT_TRUE(stopped[0].strings.empty()) << Strings(stopped[0]);

    // Two listed files and a file slot: three files watched.
    const std::wstring listed = folder.Folder(L"listed");
    folder.File(L"listed\\a.docx", 4);
    folder.File(L"listed\\b.docx", 4);
    form->Edit25->SetText(listed);
    form->Edit14->SetText(folder.File(L"report.docx", 4));
    form->RebuildWatchedList();
    form->Button27->Click();
    started = events.WithId(EventId::MonitoringStarted);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].strings, std::vector<std::wstring>{L"3"});
    EXPECT_EQ(events.WithId(EventId::MonitoringStopped).size(), 1u);
}

TEST_F(EventLogTest, ClosingTheWindowNamesThatWay)
{
    events.Clear();
    TCloseAction action = caNone;
    form->FormClose(form.get(), action);
    const auto ended = events.Taken();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(LOWORD(ended[0].id), EventId::ProgramEnded);
    EXPECT_EQ(ended[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(ended[0].strings, (std::vector<std::wstring>{L"主視窗已關閉", L"the main window was closed"}));
}

// The exit ends the process, so its two ways are seen here as the
// records they write.
TEST_F(EventLogTest, EachWayOfEndingHasItsOwnText)
{
    events.Clear();
    const struct {
        EndWay way;
        const wchar_t* chinese;
        const wchar_t* english;
    } cases[] = {
        {EndWay::ExitButton, L"按下「結束」按鈕", L"the exit button"},
        {EndWay::TrayMenu, L"通知區域選單的「結束」", L"the tray menu's exit item"},
        {EndWay::WindowClosed, L"主視窗已關閉", L"the main window was closed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(WideToUtf8(test.english));
        events.Clear();
        ReportProgramEnded(test.way);
        const auto ended = events.WithId(EventId::ProgramEnded);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].strings, (std::vector<std::wstring>{test.chinese, test.english}));
    }
}

TEST_F(EventLogTest, AlarmNamesTheFinderTheShutdownAndTheFirstFewPaths)
{
    const struct {
        const char* name;
        AlarmFinder finder;
        size_t missing;
        ShutdownStart shutdown;
        size_t frozen;
        const wchar_t* chineseFinder;
        const wchar_t* englishFinder;
        const wchar_t* chineseActions;
        const wchar_t* englishActions;
    } cases[] = {
        {"one path found by the cycle", AlarmFinder::Cycle, 1, ShutdownStart::Started, 3, L"每 3 秒的檢查",
         L"the 3-second check", L"已開始強制關機。已凍結 3 個程序。",
         L"The forced shutdown was started. Processes frozen: 3."},
        {"seven paths found by the watcher", AlarmFinder::ChangeWatcher, 7, ShutdownStart::Started, 0, L"變更監看",
         L"the change watcher", L"已開始強制關機。已凍結 0 個程序。",
         L"The forced shutdown was started. Processes frozen: 0."},
        {"the watcher's second batch within a cycle's interval", AlarmFinder::ChangeWatcher, 1,
         ShutdownStart::NotAsked, 1, L"變更監看", L"the change watcher", L"強制關機已在片刻前開始。已凍結 1 個程序。",
         L"The forced shutdown was started a moment before. Processes frozen: 1."},
        {"a shutdown that would not start", AlarmFinder::Cycle, 2, ShutdownStart::NotStarted, 2, L"每 3 秒的檢查",
         L"the 3-second check", L"無法開始強制關機！已凍結 2 個程序。",
         L"The forced shutdown could not be started! Processes frozen: 2."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        events.Clear();
        std::vector<std::wstring> missing;
        for (size_t i = 1; i <= test.missing; ++i)
            missing.push_back(L"C:\\decoys\\file " + IntToStr(static_cast<long long>(i)) + L".docx");
        ReportAlarm(test.finder, missing, test.shutdown, test.frozen);
        const auto alarms = events.Taken();
        ASSERT_EQ(alarms.size(), 1u) << "one record, never one per path";
        EXPECT_EQ(LOWORD(alarms[0].id), EventId::Alarm);
        EXPECT_EQ(alarms[0].type, EVENTLOG_ERROR_TYPE);
        const auto& strings = alarms[0].strings;
        ASSERT_EQ(strings.size(), 6u) << Strings(alarms[0]);
        EXPECT_EQ(strings[0], IntToStr(static_cast<long long>(test.missing)));
        EXPECT_EQ(strings[1], test.chineseFinder);
        EXPECT_EQ(strings[2], test.englishFinder);
        EXPECT_EQ(strings[3], test.chineseActions);
        EXPECT_EQ(strings[4], test.englishActions);
        std::wstring named;
        for (size_t i = 0; i < missing.size() && i < kAlarmPathsNamed; ++i)
            named += (i ? L"\r\n" : L"") + missing[i];
        EXPECT_EQ(strings[5], named);
    }
}

TEST_F(EventLogTest, AnOverlongPathIsCutToWhatTheEventLogTakes)
{
    events.Clear();
    const std::wstring deep = L"C:\\" + std::wstring(5000, L'x') + L".docx";
    ReportAlarm(AlarmFinder::Cycle, {deep, deep}, ShutdownStart::Started, 0);
    const auto alarms = events.Taken();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_LT(alarms[0].strings[5].size(), 2 * 1100u);
    EXPECT_EQ(alarms[0].strings[5].rfind(L"C:\\xxx", 0), 0u);
}

// The cycle: one record for all its misses, written after its shutdown
// started, with the count its freeze chose; a cycle with nothing missing
// writes none.
TEST_F(EventLogTest, OneAlarmRecordPerCycleAfterItsShutdown)
{
    const std::wstring listed = folder.Folder(L"listed");
    const std::wstring a = folder.File(L"listed\\a.docx", 4);
    folder.File(L"listed\\b.docx", 4);
    form->Edit25->SetText(listed);
    form->Edit14->SetText(folder.File(L"report.docx", 4));
    form->RebuildWatchedList();
    form->ChangeWatcher1->SetArmed(false);  // the cycle's record alone
    const ULONGLONG settle = GetTickCount64() + 5000;
    while (!form->ChangeWatcher1->Settled() && GetTickCount64() < settle)
        Sleep(10);
    std::vector<size_t> shutdownsAtRecord;
    SetEventRecorder([&](const ProgramEvent& event) {
        events.Add(event);
        if (LOWORD(event.id) == EventId::Alarm)
            shutdownsAtRecord.push_back(shutdowns.size());
    });
    form->Timer1Timer();
    EXPECT_TRUE(events.WithId(EventId::Alarm).empty()) << "nothing is missing";

    DeleteFileW(a.c_str());
    DeleteFileW(form->Edit14->Text().c_str());
    form->Timer1Timer();
    const auto alarms = events.WithId(EventId::Alarm);
    ASSERT_EQ(alarms.size(), 1u);
    ASSERT_EQ(alarms[0].strings.size(), 6u);
    EXPECT_EQ(alarms[0].strings[0], L"2");
    EXPECT_EQ(alarms[0].strings[2], L"the 3-second check");
    EXPECT_EQ(alarms[0].strings[4],
              L"The forced shutdown was started. Processes frozen: " + std::to_wstring(Freezes().size()) + L".");
    EXPECT_EQ(alarms[0].strings[5], a + L"\r\n" + form->Edit14->Text()) << "listed files first, then the slots";
    EXPECT_EQ(shutdownsAtRecord, std::vector<size_t>{1}) << "written after the cycle's one shutdown had started";
    SetEventRecorder([this](const ProgramEvent& event) { events.Add(event); });
}

// The watcher: one record for the batch, from its own thread, after the
// shutdown it started.
TEST_F(EventLogTest, TheWatchersAlarmIsRecordedOnItsThread)
{
    const std::wstring listed = folder.Folder(L"listed");
    const std::wstring decoy = folder.File(L"listed\\letter.docx", 4);
    form->Edit25->SetText(listed);
    form->RebuildWatchedList();
    const ULONGLONG settle = GetTickCount64() + 5000;
    while (!form->ChangeWatcher1->Settled() && GetTickCount64() < settle)
        Sleep(10);
    ASSERT_TRUE(form->ChangeWatcher1->Settled());
    std::vector<size_t> shutdownsAtRecord;
    std::vector<DWORD> recordThreads;
    std::mutex lock;
    SetEventRecorder([&](const ProgramEvent& event) {
        events.Add(event);
        if (LOWORD(event.id) != EventId::Alarm)
            return;
        std::lock_guard<std::mutex> hold(lock);
        shutdownsAtRecord.push_back(watcherShutdowns.Count());
        recordThreads.push_back(GetCurrentThreadId());
    });
    ASSERT_TRUE(MoveFileW(decoy.c_str(), (decoy + L".locked").c_str()));
    const ULONGLONG end = GetTickCount64() + 5000;
    while (events.WithId(EventId::Alarm).empty() && GetTickCount64() < end)
        Sleep(5);
    const auto alarms = events.WithId(EventId::Alarm);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].strings[0], L"1");
    EXPECT_EQ(alarms[0].strings[2], L"the change watcher");
    EXPECT_EQ(alarms[0].strings[5], decoy);
    SetEventRecorder([this](const ProgramEvent& event) { events.Add(event); });
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(shutdownsAtRecord, std::vector<size_t>{1});
    ASSERT_EQ(recordThreads.size(), 1u);
    EXPECT_NE(recordThreads[0], windowThread) << "written by the thread that raised the alarm";
}

// A folder slot whose folder is not there: the watcher cannot open it and
// says so; the cycle still covers its files.
TEST_F(EventLogTest, AFolderTheWatcherCannotOpenIsRecorded)
{
    const std::wstring gone = folder.Path() + L"\\not there";
    events.Clear();
    form->Edit25->SetText(gone);
    form->RebuildWatchedList();
    const ULONGLONG end = GetTickCount64() + 5000;
    while (events.WithId(EventId::FolderNotWatchable).empty() && GetTickCount64() < end)
        Sleep(10);
    const auto notWatched = events.WithId(EventId::FolderNotWatchable);
    ASSERT_FALSE(notWatched.empty());
    EXPECT_EQ(notWatched[0].type, EVENTLOG_WARNING_TYPE);
    ASSERT_EQ(notWatched[0].strings.size(), 2u);
    EXPECT_EQ(notWatched[0].strings[0], gone);
    EXPECT_EQ(notWatched[0].strings[1], SysErrorMessage(ERROR_FILE_NOT_FOUND)) << Strings(notWatched[0]);
}

class EventSourceTest : public FormFixture {
protected:
    bool CreateOnSetUp() const override { return false; }
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEventSourceKey);
        FormFixture::SetUp();
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEventSourceKey);
    }

    static std::wstring MessageFile(DWORD& type)
    {
        wchar_t data[MAX_PATH] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        type = REG_NONE;
        RegGetValueW(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile", RRF_RT_ANY | RRF_NOEXPAND, &type,
                     data, &size);
        return data;
    }
};

TEST_F(EventSourceTest, RegisteredWhenMissingAndLeftAsItIsOtherwise)
{
    EXPECT_EQ(std::wstring(kEventSourceKey),
              L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Wardkeep Monitor");
    const std::wstring exe = L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe";
    RegisterEventSourceIfMissing(exe);
    DWORD type = REG_NONE;
    EXPECT_EQ(MessageFile(type), exe);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    DWORD types = 0, size = sizeof(types);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kEventSourceKey, L"TypesSupported", RRF_RT_REG_DWORD, nullptr, &types,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(types, 7u);

    // The setup's registration, or an earlier start's, stays.
    RegisterEventSourceIfMissing(L"D:\\elsewhere\\WardkeepMonitor.exe");
    EXPECT_EQ(MessageFile(type), exe);
}

// Installed, the program has its message file beside it, and that file is
// the source's, so Event Viewer never holds the program's own file open; a
// copy without it (the portable one) names itself, as it carries the table.
TEST_F(EventSourceTest, TheMessageFileBesideTheProgramIsRegisteredWhereThereIsOne)
{
    TempFolder folder;
    const std::wstring exe = folder.File(L"WardkeepMonitor.exe", 10);
    EXPECT_EQ(EventMessageFileOf(exe), exe);
    const std::wstring messages = folder.File(kMessageFileName, 10);
    EXPECT_EQ(messages, folder.Path() + L"\\WardkeepMessages.dll");
    EXPECT_EQ(EventMessageFileOf(exe), messages);
    RegisterEventSourceIfMissing(exe);
    DWORD type = REG_NONE;
    EXPECT_EQ(MessageFile(type), messages);
}

// Start-up registers it; a failed write says nothing.
TEST_F(EventSourceTest, StartUpRegistersTheRunningProgram)
{
    Create();
    DWORD type = REG_NONE;
    EXPECT_EQ(MessageFile(type), ExpandFileName(ParamStr(0)));
    // No recorder: the real Event Log, which Wine does not keep. Nothing
    // may come of it.
    SetEventRecorder({});
    ReportMonitoringStopped();
}

}  // namespace
