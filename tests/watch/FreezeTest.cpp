// The freeze's choice of processes: a table of the processes it spares and
// those it freezes, decided without touching a process, then a sweep over
// the prefix's real processes with the suspend recorded instead of made.
#include "watch/Freeze.h"

#include "rtl/Text.h"
#include "watch/WatchFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::wstring_view kSystem = L"C:\\Windows\\system32";
constexpr DWORD kOwnId = 1200;
constexpr DWORD kShutdownId = 1300;

struct Choice {
    std::string name;
    DWORD id;
    DWORD parentId;
    std::wstring exeName;
    std::wstring imagePath;
    bool critical;
    bool spared;
};

class FreezeChoice : public testing::TestWithParam<Choice> {};

std::vector<Choice> SessionPrograms()
{
    std::vector<Choice> cases;
    for (const wchar_t* name : {L"smss.exe", L"csrss.exe", L"wininit.exe", L"winlogon.exe", L"services.exe",
                                L"lsass.exe", L"lsaiso.exe", L"svchost.exe", L"dwm.exe", L"LogonUI.exe",
                                L"fontdrvhost.exe"}) {
        std::string label = WideToUtf8(name);
        label.erase(label.find('.'));
        cases.push_back({label + "InTheSystemFolder", 2000, 500, name, std::wstring(kSystem) + L"\\" + name, false,
                         true});
        // The same name anywhere else, or in a folder below the system's,
        // is a program like any other.
        cases.push_back({label + "Elsewhere", 2001, 500, name, std::wstring(L"C:\\Users\\Public\\") + name, false,
                         false});
        cases.push_back({label + "BelowTheSystemFolder", 2002, 500, name,
                         std::wstring(kSystem) + L"\\drivers\\" + name, false, false});
    }
    return cases;
}

std::vector<Choice> OtherChoices()
{
    return {
        {"TheProgramItself", kOwnId, 900, L"WardkeepMonitor.exe", L"C:\\Program Files\\Wardkeep\\WardkeepMonitor.exe",
         false, true},
        {"ItsShutdown", kShutdownId, kOwnId, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false, true},
        {"TheShutdownsConsole", 1301, kShutdownId, L"conhost.exe", L"C:\\Windows\\system32\\conhost.exe", false,
         true},
        {"AnotherShutdown", 1302, 900, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false, false},
        {"AShutdownItStartedFromElsewhere", 1303, kOwnId, L"shutdown.exe", L"C:\\Users\\Public\\shutdown.exe", false,
         false},
        {"AChildOfAnotherShutdown", 1304, 1302, L"conhost.exe", L"C:\\Windows\\system32\\conhost.exe", false,
         false},
        {"AnOrdinaryProgram", 3000, 900, L"encrypt.exe", L"C:\\Users\\me\\AppData\\Local\\Temp\\encrypt.exe", false,
         false},
        {"ASystemToolAnEncryptorRuns", 3001, 3000, L"cmd.exe", L"C:\\Windows\\system32\\cmd.exe", false, false},
        {"TheProgramsOwnChild", 3002, kOwnId, L"notepad.exe", L"C:\\Windows\\system32\\notepad.exe", false, false},
        {"UpperCaseSystemFolder", 3003, 500, L"SVCHOST.EXE", L"C:\\WINDOWS\\SYSTEM32\\SVCHOST.EXE", false, true},
        {"MarkedCritical", 3004, 500, L"guard.exe", L"C:\\Program Files\\Guard\\guard.exe", true, true},
        {"Idle", 0, 0, L"[System Process]", L"", false, true},
        {"System", 4, 0, L"System", L"", false, true},
        {"Registry", 120, 4, L"Registry", L"", false, true},
        {"MemoryCompression", 2500, 4, L"Memory Compression", L"", false, true},
        {"AProgramNamedSystem", 3005, 900, L"System", L"C:\\Users\\me\\System", false, false},
        {"AnImageThatCannotBeRead", 3006, 900, L"tool.exe", L"", false, false},
    };
}

}  // namespace

TEST_P(FreezeChoice, IsAsExpected)
{
    const Choice& c = GetParam();
    const ProcessFacts facts{c.id, c.parentId, c.exeName, c.imagePath, c.critical};
    const DWORD shutdowns[] = {kShutdownId};
    EXPECT_EQ(SparedFromFreeze(facts, Sparing{kOwnId, kSystem, shutdowns}), c.spared);
}

INSTANTIATE_TEST_SUITE_P(SessionPrograms, FreezeChoice, testing::ValuesIn(SessionPrograms()),
                         [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Others, FreezeChoice, testing::ValuesIn(OtherChoices()),
                         [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });

TEST(FreezeChoiceWithoutShutdown, NoShutdownSparesNoProcessOfIdZerosChildren)
{
    const ProcessFacts child{3000, 0, L"tool.exe", L"C:\\tool.exe", false};
    EXPECT_FALSE(SparedFromFreeze(child, Sparing{kOwnId, kSystem, {}}));
}

// The program's shutdown is known by what it is, before the start has
// said which process it made: the sweep runs while it starts.
TEST(FreezeChoiceWithoutShutdown, ItsShutdownIsSparedBeforeTheStartHasEnded)
{
    const ProcessFacts shutdown{1300, kOwnId, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false};
    EXPECT_TRUE(IsOwnShutdown(shutdown, Sparing{kOwnId, kSystem, {}}));
    EXPECT_TRUE(SparedFromFreeze(shutdown, Sparing{kOwnId, kSystem, {}}));
}

// The real sweep over the prefix's processes, the suspend recorded: a child
// of this test whose image is named svchost.exe outside the system folder
// is chosen, the prefix's own services.exe is spared, and so is this
// program.
namespace {

// A copy of this test program under another name, started suspended: it is
// in the list and never runs. Ended when it goes.
class SuspendedChild {
public:
    SuspendedChild(const TempFolder& folder, const wchar_t* name) : image_(folder / name)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        EXPECT_TRUE(CopyFileW(self, image_.c_str(), FALSE)) << GetLastError();
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        std::wstring line = name;
        EXPECT_TRUE(CreateProcessW(image_.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup, &started))
            << GetLastError();
        process_.reset(started.hProcess);
        thread_.reset(started.hThread);
        id_ = started.dwProcessId;
    }
    ~SuspendedChild()
    {
        if (process_)
            TerminateProcess(process_.get(), 0);
    }
    SuspendedChild(const SuspendedChild&) = delete;
    SuspendedChild& operator=(const SuspendedChild&) = delete;

    DWORD Id() const { return id_; }
    const std::wstring& Image() const { return image_; }

private:
    std::wstring image_;
    UniqueKernelHandle process_, thread_;
    DWORD id_ = 0;
};

}  // namespace

TEST(FreezeSweep, ChoosesFromTheRunningProcesses)
{
    TempFolder folder;
    const SuspendedChild child(folder, L"svchost.exe");

    std::vector<std::pair<DWORD, std::wstring>> chosen;
    SetProcessSuspender([&](DWORD id, const std::wstring& image) {
        chosen.push_back({id, image});
        return id == child.Id();
    });
    const size_t frozen = FreezeProcesses();
    SetProcessSuspender(SuspendNothing);

    EXPECT_EQ(frozen, 1u) << "the count is of the suspends that succeeded";
    const auto has = [&](auto predicate) { return std::any_of(chosen.begin(), chosen.end(), predicate); };
    EXPECT_TRUE(has([&](const auto& p) { return p.first == child.Id() && lstrcmpiW(p.second.c_str(), child.Image().c_str()) == 0; }))
        << "the copy named svchost.exe outside the system folder was spared";
    EXPECT_FALSE(has([](const auto& p) { return p.first == GetCurrentProcessId(); })) << "the sweep chose itself";
    EXPECT_FALSE(has([](const auto& p) { return p.second.ends_with(L"\\services.exe"); }))
        << "the prefix's services.exe was chosen";
}

// An encryptor is most likely among the programs started last: the sweep
// reaches them first.
TEST(FreezeSweep, FreezesTheNewestFirst)
{
    TempFolder folder;
    const SuspendedChild older(folder, L"older.exe");
    Sleep(50);
    const SuspendedChild newer(folder, L"newer.exe");

    std::vector<DWORD> order;
    SetProcessSuspender([&](DWORD id, const std::wstring&) {
        order.push_back(id);
        return false;
    });
    FreezeProcesses();
    SetProcessSuspender(SuspendNothing);

    const auto olderAt = std::find(order.begin(), order.end(), older.Id());
    const auto newerAt = std::find(order.begin(), order.end(), newer.Id());
    ASSERT_NE(olderAt, order.end());
    ASSERT_NE(newerAt, order.end());
    EXPECT_LT(newerAt, olderAt) << "the older child came first";
}
