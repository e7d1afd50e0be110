// The logon task through the real Task Scheduler interface of the prefix,
// and the start-up step that registers it or says why not. Wine keeps a
// registered task as a file under system32\tasks, but drops its triggers,
// principal and command, so what the task holds is checked as the XML the
// program builds (LogonTaskDefinitionTest), and the command that the
// program reads back comes from a keeper of the XML it registered, as
// Windows keeps it.
#include "app/LogonTask.h"
#include "app/LogonTaskDefinition.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "support/FormFixture.h"

#include <objbase.h>

#include <mutex>

namespace {

// Wine drops a task's command. Once it keeps it, the case that shows it
// fails: the task then runs the file it was registered for, as on Windows.
constexpr bool kWineKeepsTheCommand = false;

constexpr const wchar_t* kInstalled = L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe";

constexpr const wchar_t* kUnsafeLine =
    L"未設定登入時自動啟動和守護服務：程式必須安裝在只有系統管理員能寫入的位置（例如用安裝程式安裝到 Program Files）";
constexpr const wchar_t* kFailedLineStart = L"未設定登入時自動啟動：無法在工作排程器登錄工作，";

std::wstring TasksFolder() { return SystemProgramPath(L"tasks"); }
std::wstring TaskFile() { return TasksFolder() + L"\\" + kLogonTaskName; }
bool TaskFileExists() { return GetFileAttributesW(TaskFile().c_str()) != INVALID_FILE_ATTRIBUTES; }

// COM for the test's own calls.
class ComOnThisThread {
public:
    ComOnThisThread() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComOnThisThread() { CoUninitialize(); }
};

class LogonTaskTest : public FormFixture {
protected:
    bool CreateOnSetUp() const override { return false; }
    void SetUp() override
    {
        FormFixture::SetUp();
        RemoveAnyTask();
        SetTaskXmlKeeper({[this](const std::wstring& xml) {
                              std::lock_guard<std::mutex> hold(keptLock_);
                              keptXml_ = xml;
                          },
                          [this] {
                              std::lock_guard<std::mutex> hold(keptLock_);
                              return keptXml_;
                          }});
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        SetTaskXmlKeeper({});
        RemoveAnyTask();
    }
    static void RemoveAnyTask() { DeleteFileW(TaskFile().c_str()); }

    // Start-up, and the logon task's update it hands to its thread, to its end.
    void CreateAndWaitForTheTask()
    {
        Create();
        ASSERT_NE(form->LogonTaskUpdate(), nullptr);
        ASSERT_TRUE(form->LogonTaskUpdate()->WaitFor(20000)) << "the task's update still runs after 20 s";
        PumpMessages(50);  // its log line, if any, comes through the queue
    }

    // Whether the task there runs this file; false also when there is none.
    static bool TaskRuns(const std::wstring& exePath)
    {
        bool runs = false;
        const HRESULT result = LogonTaskRunsFile(exePath, runs);
        EXPECT_TRUE(SUCCEEDED(result) || result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << result;
        return runs;
    }

    const ComOnThisThread com;

private:
    std::mutex keptLock_;
    std::wstring keptXml_;
};

TEST_F(LogonTaskTest, RegisteredAndRepointedFromAnotherFolder)
{
    const std::wstring first = kInstalled;
    const std::wstring moved = L"D:\\Programs\\Wardkeep Monitor\\WardkeepMonitor.exe";
    bool runs = true;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LogonTaskRunsFile(first, runs), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << "no task yet";
    EXPECT_FALSE(runs);

    ASSERT_EQ(RegisterLogonTask(first), S_OK);
    EXPECT_TRUE(TaskFileExists()) << WideToUtf8(TaskFile());
    ASSERT_EQ(LogonTaskRunsFile(first, runs), S_OK);
    EXPECT_TRUE(runs);

    // A start from another folder replaces the task: still one, now that file's.
    ASSERT_EQ(RegisterLogonTask(moved), S_OK);
    WIN32_FIND_DATAW found{};
    int tasks = 0;
    const UniqueFindHandle search(FindFirstFileW((TasksFolder() + L"\\*").c_str(), &found));
    for (BOOL more = search ? TRUE : FALSE; more; more = FindNextFileW(search.get(), &found))
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++tasks;
    EXPECT_EQ(tasks, 1);
    ASSERT_EQ(LogonTaskRunsFile(moved, runs), S_OK);
    EXPECT_TRUE(runs) << "the task runs the file that registered it last";
    ASSERT_EQ(LogonTaskRunsFile(first, runs), S_OK);
    EXPECT_FALSE(runs) << "the task still runs the first file";
}

TEST_F(LogonTaskTest, RemovedOnlyWhenItRunsThisFile)
{
    EXPECT_EQ(RemoveLogonTaskOf(kInstalled), S_OK) << "no task is nothing to remove";

    ASSERT_EQ(RegisterLogonTask(kInstalled), S_OK);
    // A copy started from Downloads leaves the installed copy's task alone.
    EXPECT_EQ(RemoveLogonTaskOf(L"C:\\users\\me\\Downloads\\WardkeepMonitor.exe"), S_OK);
    EXPECT_TRUE(TaskFileExists());
    EXPECT_TRUE(TaskRuns(kInstalled));
    EXPECT_EQ(RemoveLogonTaskOf(L"c:\\program files\\wardkeep monitor\\WARDKEEPMONITOR.EXE"), S_OK);
    EXPECT_FALSE(TaskFileExists()) << "the task of this file is gone";
    bool runs = true;
    EXPECT_EQ(LogonTaskRunsFile(kInstalled, runs), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Wine differs from Windows here: it reads no action from a task's XML, so
// the task it hands back runs nothing, whatever was registered.
TEST_F(LogonTaskTest, WineHandsBackATaskWithoutItsCommand)
{
    SetTaskXmlKeeper({});
    ASSERT_EQ(RegisterLogonTask(kInstalled), S_OK);
    bool runs = !kWineKeepsTheCommand;
    ASSERT_EQ(LogonTaskRunsFile(kInstalled, runs), S_OK);
    EXPECT_EQ(runs, kWineKeepsTheCommand);
    EXPECT_EQ(RemoveLogonTaskOf(kInstalled), S_OK);
    EXPECT_EQ(TaskFileExists(), !kWineKeepsTheCommand) << "a task that runs nothing known is left alone";
}

// What start-up does to a task that is there: a safe start points it at
// this file; an unsafe one removes it when it runs this file and leaves an
// installed copy's alone.
TEST_F(LogonTaskTest, StartUpRepointsOrRemovesTheTaskThere)
{
    const std::wstring self = ExpandFileName(ParamStr(0));
    const struct {
        const char* name;
        const wchar_t* before;  // the file the task runs before the start
        bool safe;
        bool taskAfter;
        const wchar_t* runsAfter;
    } cases[] = {
        {"a safe start re-points an installed copy's task to this file", kInstalled, true, true, nullptr},
        {"an unsafe start removes the task of this file", nullptr, false, false, nullptr},
        {"an unsafe start leaves the installed copy's task alone", kInstalled, false, true, kInstalled},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::wstring before = test.before ? test.before : self;
        ASSERT_EQ(RegisterLogonTask(before), S_OK);
        ASSERT_TRUE(TaskRuns(before));
        const bool safe = test.safe;
        SetInstallLocationCheck([safe](const std::wstring&) { return safe; });
        CreateAndWaitForTheTask();
        const std::wstring after = test.runsAfter ? test.runsAfter : self;
        EXPECT_EQ(TaskFileExists(), test.taskAfter);
        if (test.taskAfter) {
            EXPECT_TRUE(TaskRuns(after)) << WideToUtf8(after);
            EXPECT_EQ(TaskRuns(before), before == after) << WideToUtf8(before);
        }
        form.reset();
        RemoveAnyTask();
    }
}

TEST_F(LogonTaskTest, StartUpRegistersTheTaskWithoutALine)
{
    CreateAndWaitForTheTask();
    EXPECT_TRUE(TaskFileExists());
    const auto lines = LinesOf(*form->Memo1);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_TRUE(events.WithId(EventId::AutostartNotSet).empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogonTaskTest, AnUnsafeLocationRegistersNothingAndSaysSoOnce)
{
    SetInstallLocationCheck({});  // the real check: Wine's files are the user's
    CreateAndWaitForTheTask();
    EXPECT_FALSE(TaskFileExists());
    const auto lines = LinesOf(*form->Memo1);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[1], kUnsafeLine);
    EXPECT_TRUE(lines[2].ends_with(L" 存檔取回")) << "start-up goes on";
    EXPECT_TRUE(boxes.empty());
    const auto notSet = events.WithId(EventId::AutostartNotSet);
    ASSERT_EQ(notSet.size(), 1u);
    EXPECT_EQ(notSet[0].type, EVENTLOG_WARNING_TYPE);
    ASSERT_EQ(notSet[0].strings.size(), 3u);
    EXPECT_NE(notSet[0].strings[1].find(L"only administrators can write"), std::wstring::npos)
        << WideToUtf8(notSet[0].strings[1]);
    EXPECT_EQ(notSet[0].strings[2], L"");
}

// The Task Scheduler keeps its tasks in system32\tasks; with a file of
// that name in its place it cannot open its root folder.
TEST_F(LogonTaskTest, ARegistrationThatFailsGivesOneLineAndNoBox)
{
    const std::wstring moved = TasksFolder() + L".moved";
    ASSERT_TRUE(MoveFileW(TasksFolder().c_str(), moved.c_str())) << "error " << GetLastError();
    bool blocked = false;
    {
        const UniqueFileHandle blocker(CreateFileW(TasksFolder().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        blocked = static_cast<bool>(blocker);
    }
    if (blocked)
        CreateAndWaitForTheTask();
    DeleteFileW(TasksFolder().c_str());
    ASSERT_TRUE(MoveFileW(moved.c_str(), TasksFolder().c_str())) << "error " << GetLastError();
    ASSERT_TRUE(blocked) << "error " << GetLastError();

    const auto lines = LinesOf(*form->Memo1);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[1].ends_with(L" 存檔取回"));
    EXPECT_EQ(lines[2].rfind(kFailedLineStart, 0), 0u) << WideToUtf8(lines[2]);
    EXPECT_NE(lines[2].find(L"(0x8007"), std::wstring::npos) << "the error's code: " << WideToUtf8(lines[2]);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Button36->Caption(), L"監控中...");
    const auto notSet = events.WithId(EventId::AutostartNotSet);
    ASSERT_EQ(notSet.size(), 1u);
    ASSERT_EQ(notSet[0].strings.size(), 3u);
    EXPECT_NE(notSet[0].strings[1].find(L"Task Scheduler"), std::wstring::npos);
    EXPECT_EQ(lines[2], kFailedLineStart + notSet[0].strings[2]);
}

}  // namespace
