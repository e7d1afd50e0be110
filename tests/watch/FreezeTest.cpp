// The freeze's choice of processes: a table of the processes it spares and
// those it freezes, decided without touching a process, then a sweep over
// the prefix's real processes with the suspend recorded instead of made.
#include "watch/Freeze.h"

#include "rtl/Process.h"
#include "watch/Alarm.h"
#include "watch/Lockdown.h"
#include "watch/Shutdown.h"

#include "rtl/Text.h"
#include "watch/WatchFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr std::wstring_view kSystem = L"C:\\Windows\\system32";
constexpr std::wstring_view kWow64 = L"C:\\Windows\\SysWOW64";
constexpr std::wstring_view kWindows = L"C:\\Windows";
constexpr DWORD kOwnId = 1200;
constexpr DWORD kShutdownId = 1300;
constexpr DWORD kGuardId = 1250;  // another process of the program's file
constexpr std::wstring_view kOwnImage = L"C:\\Program Files\\Wardkeep\\WardkeepMonitor.exe";

struct Choice {
    std::string name;
    DWORD id;
    DWORD parentId;
    std::wstring exeName;
    std::wstring imagePath;
    bool critical;
    bool spared;
    LONGLONG createTime = 5000;
};

class FreezeChoice : public testing::TestWithParam<Choice> {};

// The session's parents as the sweep found them, each started before the
// processes of the table (at 5000); a service host started by services.exe.
constexpr DWORD kServicesId = 510, kWininitId = 520, kWinlogonId = 530, kServiceHostId = 540, kLaterHostId = 550;
const SessionParent kSessionParents[] = {{kServicesId, 100, L"services.exe"},
                                         {kWininitId, 100, L"wininit.exe"},
                                         {kWinlogonId, 300, L"winlogon.exe"},
                                         {kServiceHostId, 400, L"svchost.exe"},
                                         {kLaterHostId, 9000, L"svchost.exe"}};

std::vector<Choice> SessionPrograms()
{
    // Each program and the parents it is spared under: none where its image
    // alone spares it.
    struct Program {
        const wchar_t* name;
        std::vector<DWORD> parents;
    };
    const Program programs[] = {
        {L"smss.exe", {}},
        {L"csrss.exe", {}},
        {L"wininit.exe", {}},
        {L"winlogon.exe", {}},
        {L"services.exe", {}},
        {L"lsass.exe", {}},
        {L"lsaiso.exe", {}},
        {L"svchost.exe", {kServicesId}},
        {L"dwm.exe", {kWinlogonId, kWininitId}},
        {L"LogonUI.exe", {kWinlogonId, kWininitId}},
        {L"fontdrvhost.exe", {kWinlogonId, kWininitId}},
        // What the forced shutdown waits for.
        {L"lsm.exe", {kWininitId}},
        {L"gpscript.exe", {kServiceHostId, kWinlogonId}},
        {L"WUDFHost.exe", {kServicesId}},
    };
    const std::pair<const char*, DWORD> parentNames[] = {{"Services", kServicesId},
                                                         {"Wininit", kWininitId},
                                                         {"Winlogon", kWinlogonId},
                                                         {"AServiceHost", kServiceHostId},
                                                         {"AnotherProgram", 900}};
    std::vector<Choice> cases;
    for (const Program& program : programs) {
        const wchar_t* name = program.name;
        std::string label = WideToUtf8(name);
        label.erase(label.find('.'));
        const std::wstring inSystem = std::wstring(kSystem) + L"\\" + name;
        if (program.parents.empty())
            cases.push_back({label + "InTheSystemFolder", 2000, 500, name, inSystem, false, true});
        // Under each parent: spared under its own, frozen under any other
        // (a hollowed copy of the system's image that another program started).
        for (const auto& [parentName, parentId] : parentNames) {
            if (program.parents.empty())
                break;
            const bool own =
                std::find(program.parents.begin(), program.parents.end(), parentId) != program.parents.end();
            cases.push_back({label + "InTheSystemFolderAsAChildOf" + parentName, 2003, parentId, name, inSystem,
                             false, own});
        }
        if (!program.parents.empty()) {
            // Its parent's id, now another's: a process of that id started
            // after it.
            cases.push_back({label + "WhoseParentsIdIsNowAnothers", 2004, program.parents[0], name, inSystem, false,
                             false, 50});
            cases.push_back({label + "InTheSystemFolderWithNoParent", 2005, 0, name, inSystem, false, false});
        }
        // The same name anywhere else, or in a folder below the system's,
        // is a program like any other, whoever its parent.
        const DWORD parent = program.parents.empty() ? 500 : program.parents[0];
        cases.push_back({label + "Elsewhere", 2001, parent, name, std::wstring(L"C:\\Users\\Public\\") + name,
                         false, false});
        cases.push_back({label + "BelowTheSystemFolder", 2002, parent, name,
                         std::wstring(kSystem) + L"\\drivers\\" + name, false, false});
    }
    // A service host that started after the group policy's script cannot
    // have started it.
    cases.push_back({"gpscriptUnderAServiceHostStartedAfterIt", 2006, kLaterHostId, L"gpscript.exe",
                     std::wstring(kSystem) + L"\\gpscript.exe", false, false});
    return cases;
}

std::vector<Choice> OtherChoices()
{
    return {
        {"TheProgramItself", kOwnId, 900, L"WardkeepMonitor.exe", L"C:\\Program Files\\Wardkeep\\WardkeepMonitor.exe",
         false, true},
        // The other guard: the service beside a window program, or a window
        // program beside the service, and the window program of another
        // session. A file of the same name elsewhere is any program.
        {"AnotherProcessOfItsFile", kGuardId, 600, L"WardkeepMonitor.exe", std::wstring(kOwnImage), false, true},
        {"AnotherProcessOfItsFileInOtherCase", 1251, 900, L"WARDKEEPMONITOR.EXE",
         L"C:\\PROGRAM FILES\\WARDKEEP\\WARDKEEPMONITOR.EXE", false, true},
        {"ItsFileNameElsewhere", 1252, 900, L"WardkeepMonitor.exe", L"C:\\Users\\Public\\WardkeepMonitor.exe",
         false, false},
        {"ItsShutdown", kShutdownId, kOwnId, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false, true},
        // What the other guard starts: its shutdown and that one's console.
        {"TheOtherGuardsShutdown", 1310, kGuardId, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false,
         true},
        {"TheOtherGuardsShutdownFromElsewhere", 1311, kGuardId, L"shutdown.exe", L"C:\\Users\\Public\\shutdown.exe",
         false, false},
        {"TheOtherGuardsOtherChild", 1312, kGuardId, L"notepad.exe", L"C:\\Windows\\system32\\notepad.exe", false,
         false},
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
        {"UpperCaseSystemFolder", 3003, kServicesId, L"SVCHOST.EXE", L"C:\\WINDOWS\\SYSTEM32\\SVCHOST.EXE", false,
         true},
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
    const DWORD shutdowns[] = {kShutdownId};
    const DWORD guards[] = {kGuardId};
    EXPECT_EQ(SparedFromFreeze({c.id, c.parentId, c.exeName, c.imagePath, c.critical, c.createTime},
                               Sparing{kOwnId, kSystem, kWow64, kWindows, shutdowns, kOwnImage, guards, kSessionParents}),
              c.spared);
}

INSTANTIATE_TEST_SUITE_P(SessionPrograms, FreezeChoice, testing::ValuesIn(SessionPrograms()),
                         [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Others, FreezeChoice, testing::ValuesIn(OtherChoices()),
                         [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });

// Where Windows puts what the program starts and what the session runs,
// for each build on each Windows: a 32-bit program's system32 leads to
// SysWOW64 on 64-bit Windows, while the session's programs are 64-bit
// ones in System32; 32-bit Windows has no SysWOW64, so a folder of that
// name there is a folder like any other.
namespace {

struct Layout {
    const char* name;
    std::wstring_view wow64Folder;  // as GetSystemWow64DirectoryW gives it
    std::wstring_view ownImage;     // where the setup puts the program
    std::wstring_view otherImage;   // the program's file name where the other build's setup would put it
    std::wstring_view sideBySide;   // the servicing stack's folder below WinSxS, by the system's kind
    bool thirtyTwoBitProgram;
};
constexpr std::wstring_view kAmd64Stack =
    L"amd64_microsoft-windows-servicingstack_31bf3856ad364e35_10.0.19041.1_none_7e3b";
constexpr std::wstring_view kX86Stack = L"x86_microsoft-windows-servicingstack_31bf3856ad364e35_10.0.19041.1_none_2214";
constexpr std::wstring_view kProgramFilesX86 = L"C:\\Program Files (x86)\\Wardkeep\\WardkeepMonitor.exe";
constexpr Layout kThirtyTwoBitOnSixtyFour{"ThirtyTwoBitProgramOnSixtyFourBitWindows", kWow64, kProgramFilesX86,
                                          kOwnImage, kAmd64Stack, true};
constexpr Layout kSixtyFourBit{"SixtyFourBitProgram", kWow64, kOwnImage, kProgramFilesX86, kAmd64Stack, false};
constexpr Layout kThirtyTwoBitWindows{"ThirtyTwoBitWindows", L"", kOwnImage, kProgramFilesX86, kX86Stack, true};

struct PlacedChoice {
    std::string name;
    const Layout* layout;
    DWORD parentId;
    std::wstring exeName;
    std::wstring imagePath;
    bool spared;
};

class FreezeChoiceByLayout : public testing::TestWithParam<PlacedChoice> {};

std::vector<PlacedChoice> PlacedChoices()
{
    const std::wstring system = L"C:\\Windows\\system32\\", wow64 = L"C:\\Windows\\SysWOW64\\";
    std::vector<PlacedChoice> cases;
    for (const Layout* layout : {&kThirtyTwoBitOnSixtyFour, &kSixtyFourBit, &kThirtyTwoBitWindows}) {
        const std::string at = std::string(layout->name) + "_";
        const bool hasWow64 = !layout->wow64Folder.empty();
        const std::wstring sideBySide = L"C:\\Windows\\WinSxS\\" + std::wstring(layout->sideBySide) + L"\\";
        // Its shutdown is where its own system32 leads.
        const std::wstring ownSystem = layout->thirtyTwoBitProgram && hasWow64 ? wow64 : system;
        const std::wstring otherSystem = layout->thirtyTwoBitProgram && hasWow64 ? system : wow64;
        cases.push_back({at + "ItsShutdown", layout, kOwnId, L"shutdown.exe", ownSystem + L"shutdown.exe", true});
        cases.push_back({at + "ItsShutdownFromTheOtherSystemFolder", layout, kOwnId, L"shutdown.exe",
                         otherSystem + L"shutdown.exe", hasWow64});
        cases.push_back({at + "AShutdownOfSysWow64NotItsOwn", layout, 900, L"shutdown.exe", wow64 + L"shutdown.exe",
                         false});
        // Every process of its own file, where its build's setup put it;
        // the file where the other build's setup would put it is any program.
        cases.push_back({at + "AnotherProcessOfItsFile", layout, 900, L"WardkeepMonitor.exe",
                         std::wstring(layout->ownImage), true});
        cases.push_back({at + "ItsFileWhereTheOtherBuildGoes", layout, 900, L"WardkeepMonitor.exe",
                         std::wstring(layout->otherImage), false});
        // The session's programs run from System32 whatever the program's
        // build; on 32-bit Windows a folder named SysWOW64 is any folder.
        cases.push_back({at + "CsrssInSystem32", layout, 500, L"csrss.exe", system + L"csrss.exe", true});
        cases.push_back({at + "SvchostInSystem32", layout, kServicesId, L"svchost.exe", system + L"svchost.exe", true});
        cases.push_back({at + "SvchostInSysWow64", layout, kServicesId, L"svchost.exe", wow64 + L"svchost.exe", false});
        // The servicing stack, where this kind of Windows keeps it, and nowhere else.
        cases.push_back({at + "TrustedInstaller", layout, 500, L"TrustedInstaller.exe",
                         L"C:\\Windows\\servicing\\TrustedInstaller.exe", true});
        cases.push_back({at + "TrustedInstallerElsewhere", layout, 500, L"TrustedInstaller.exe",
                         L"C:\\Users\\Public\\TrustedInstaller.exe", false});
        cases.push_back({at + "TrustedInstallerInItsSystem32", layout, 500, L"TrustedInstaller.exe",
                         ownSystem + L"TrustedInstaller.exe", false});
        cases.push_back({at + "TiWorker", layout, 700, L"TiWorker.exe", sideBySide + L"TiWorker.exe", true});
        cases.push_back({at + "TiWorkerInWinSxSItself", layout, 700, L"TiWorker.exe",
                         L"C:\\Windows\\WinSxS\\TiWorker.exe", false});
        cases.push_back({at + "TiWorkerElsewhere", layout, 700, L"TiWorker.exe",
                         L"C:\\Users\\Public\\WinSxS\\x\\TiWorker.exe", false});
        cases.push_back({at + "AnotherProgramBelowWinSxS", layout, 700, L"encrypt.exe", sideBySide + L"encrypt.exe",
                         false});
    }
    return cases;
}

}  // namespace

TEST_P(FreezeChoiceByLayout, IsAsExpected)
{
    const PlacedChoice& c = GetParam();
    const ProcessFacts facts{4000, c.parentId, c.exeName, c.imagePath, false, 5000};
    const Sparing sparing{kOwnId, kSystem, c.layout->wow64Folder, kWindows, {}, c.layout->ownImage, {},
                          kSessionParents};
    EXPECT_EQ(SparedFromFreeze(facts, sparing), c.spared) << WideToUtf8(c.imagePath);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FreezeChoiceByLayout, testing::ValuesIn(PlacedChoices()),
                         [](const testing::TestParamInfo<PlacedChoice>& info) { return info.param.name; });

// The id a start of the shutdown returned spares its process also where
// its image cannot be read; an id used again by a process that is not the
// program's child does not.
TEST(FreezeChoiceWithoutShutdown, TheIdsItsStartsReturnedSpareOnlyItsChildren)
{
    const DWORD started[] = {1300};
    const Sparing sparing{kOwnId, kSystem, kWow64, kWindows, started};
    EXPECT_TRUE(SparedFromFreeze(ProcessFacts{1300, kOwnId, L"shutdown.exe", L"", false}, sparing));
    EXPECT_FALSE(SparedFromFreeze(ProcessFacts{1300, 900, L"encrypt.exe", L"C:\\encrypt.exe", false}, sparing));
}

TEST(FreezeChoiceWithoutShutdown, NoShutdownSparesNoProcessOfIdZerosChildren)
{
    const ProcessFacts child{3000, 0, L"tool.exe", L"C:\\tool.exe", false};
    EXPECT_FALSE(SparedFromFreeze(child, Sparing{kOwnId, kSystem, kWow64, kWindows, {}}));
}

// The program's shutdown is known by what it is, before the start has
// said which process it made: the sweep runs while it starts.
TEST(FreezeChoiceWithoutShutdown, ItsShutdownIsSparedBeforeTheStartHasEnded)
{
    const ProcessFacts shutdown{1300, kOwnId, L"shutdown.exe", L"C:\\Windows\\system32\\shutdown.exe", false};
    EXPECT_TRUE(IsOwnShutdown(shutdown, Sparing{kOwnId, kSystem, kWow64, kWindows, {}}));
    EXPECT_TRUE(SparedFromFreeze(shutdown, Sparing{kOwnId, kSystem, kWow64, kWindows, {}}));
}

namespace {

// The processes a real sweep would suspend, in its order, none suspended.
std::vector<DWORD> SweepOrder()
{
    std::vector<DWORD> order;
    SetProcessSuspender([&](DWORD id, const std::wstring&) {
        order.push_back(id);
        return false;
    });
    FreezeProcesses();
    SetProcessSuspender(SuspendNothing);
    return order;
}

}  // namespace

// The real sweep over the prefix's processes, the suspend recorded: a child
// of this test whose image is named svchost.exe outside the system folder
// is chosen, the prefix's own services.exe is spared, and so is this
// program.
TEST(FreezeSweep, ChoosesFromTheRunningProcesses)
{
    TempFolder folder;
    const SuspendedChild child(folder, L"svchost.exe");
    ASSERT_TRUE(child) << GetLastError();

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

// The session's parents are learned once, before the first alarm, and
// stay known while they run: a service host of the system folder that the
// prefix's services.exe started is spared by every sweep, the first and
// those after it, while the same program started by this test is chosen.
TEST(FreezeSweep, SparesAServiceHostOfServicesInEverySweep)
{
    DWORD servicesId = 0;
    ASSERT_TRUE(WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        for (const RunningProcess& entry : processes)
            if (lstrcmpiW(std::wstring(entry.exeName).c_str(), L"services.exe") == 0)
                servicesId = entry.id;
    }));
    ASSERT_NE(servicesId, 0u) << "the prefix runs no services.exe";
    const UniqueKernelHandle services(OpenProcess(PROCESS_CREATE_PROCESS, FALSE, servicesId));
    ASSERT_TRUE(services) << GetLastError();
    // The session's programs are 64-bit ones on 64-bit Windows: a 32-bit
    // test starts the system's own through Sysnative.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring host =
        wow64 ? std::wstring(windows) + L"\\Sysnative\\svchost.exe" : SystemProgramPath(L"svchost.exe");
    const SuspendedChild ofServices(host, services.get());
    const SuspendedChild ofTest(host);
    ASSERT_TRUE(ofServices && ofTest) << GetLastError();

    PrepareFreeze();
    for (const char* sweep : {"the first sweep", "a later sweep"}) {
        const std::vector<DWORD> order = SweepOrder();
        EXPECT_EQ(std::count(order.begin(), order.end(), ofServices.Id()), 0) << sweep << " chose services' host";
        EXPECT_EQ(std::count(order.begin(), order.end(), ofTest.Id()), 1) << sweep << " spared the test's host";
    }
}

// Each guard's sweep spares the other and its shutdown: a second process of
// this program's own file is not chosen, nor the shutdown it started, while
// a copy of the file under the same name in another folder is, and so is
// anything else the other process started.
TEST(FreezeSweep, SparesTheOtherProcessesOfItsOwnFileOnly)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring selfPath = self;
    TempFolder folder;
    const SuspendedChild sameFile(selfPath);
    const SuspendedChild copy(folder, selfPath.substr(selfPath.find_last_of(L'\\') + 1).c_str());
    // What the other guard started: its shutdown, and another program.
    const SuspendedChild itsShutdown(SystemProgramPath(L"shutdown.exe"), sameFile.Process());
    const SuspendedChild itsOther(folder, L"other.exe", sameFile.Process());
    ASSERT_TRUE(sameFile && copy && itsShutdown && itsOther) << GetLastError();

    const std::vector<DWORD> chosen = SweepOrder();
    const auto was = [&](DWORD id) { return std::find(chosen.begin(), chosen.end(), id) != chosen.end(); };
    EXPECT_FALSE(was(sameFile.Id())) << "another process of the program's own file was chosen";
    EXPECT_TRUE(was(copy.Id())) << "a copy of the file elsewhere was spared";
    EXPECT_FALSE(was(itsShutdown.Id())) << "the other guard's shutdown was chosen";
    EXPECT_TRUE(was(itsOther.Id())) << "the other guard's other child was spared";
}

// An encryptor is most likely among the programs started last: the sweep
// reaches them first.
TEST(FreezeSweep, FreezesTheNewestFirst)
{
    TempFolder folder;
    const SuspendedChild older(folder, L"older.exe");
    Sleep(50);
    const SuspendedChild newer(folder, L"newer.exe");
    ASSERT_TRUE(older && newer) << GetLastError();

    const std::vector<DWORD> order = SweepOrder();

    const auto olderAt = std::find(order.begin(), order.end(), older.Id());
    const auto newerAt = std::find(order.begin(), order.end(), newer.Id());
    ASSERT_NE(olderAt, order.end());
    ASSERT_NE(newerAt, order.end());
    EXPECT_LT(newerAt, olderAt) << "the older child came first";
}

// The program's own shutdown, running as its child while a sweep comes
// (the watcher's next batch, the next cycle): spared wherever Windows put
// it, with a console started for it. A 32-bit program's start of its
// system32\shutdown.exe runs SysWOW64's on 64-bit Windows.
void ExpectOwnShutdownSpared(const std::wstring& image)
{
    TempFolder folder;
    const SuspendedChild shutdown(image);
    ASSERT_TRUE(shutdown) << GetLastError();
    wchar_t running[MAX_PATH] = {};
    ProcessImagePath(shutdown.Process(), running, MAX_PATH);
    std::printf("the shutdown runs as %s\n", WideToUtf8(running).c_str());
    const SuspendedChild consoleOfShutdown(folder, L"conhost.exe", shutdown.Process());
    ASSERT_TRUE(consoleOfShutdown) << GetLastError();
    const SuspendedChild other(folder, L"other.exe");

    const std::vector<DWORD> chosen = SweepOrder();
    const auto isChosen = [&](DWORD id) { return std::find(chosen.begin(), chosen.end(), id) != chosen.end(); };
    EXPECT_FALSE(isChosen(shutdown.Id())) << "its shutdown, running as " << WideToUtf8(running);
    EXPECT_FALSE(isChosen(consoleOfShutdown.Id())) << "the shutdown's console";
    EXPECT_TRUE(isChosen(other.Id())) << "the sweep chose nothing of the test's";
}

TEST(FreezeSweep, SparesTheProgramsOwnShutdownOfTheSystemFolder)
{
    ExpectOwnShutdownSpared(SystemProgramPath(L"shutdown.exe"));
}

TEST(FreezeSweep, SparesTheProgramsOwnShutdownOfSysWow64)
{
    const std::wstring wow64 = SystemWow64Folder();
    if (wow64.empty())
        GTEST_SKIP() << "no SysWOW64 on 32-bit Windows";
    const std::wstring image = wow64 + L"\\shutdown.exe";
    {
        const SuspendedChild probe(image);
        // The host's 64-bit Wine runs no 32-bit program; under WOW64 it does.
        if (!probe)
            GTEST_SKIP() << "not tried: " << WideToUtf8(image) << " does not start here (error " << GetLastError()
                         << ")";
    }
    ExpectOwnShutdownSpared(image);
}

// The shutdown's start is begun once the newest eight entries of the list
// are done, not before and not later: with more newer processes of the
// test's own than that, exactly the newest eight, newest first, are
// suspended when the start begins; the program's own shutdown, newer than
// all, is not counted among them.
TEST(FreezeSweep, TheShutdownStartsOnceExactlyTheNewestEightAreDone)
{
    LiftLockdown();
    TempFolder folder;
    std::vector<std::unique_ptr<SuspendedChild>> crowd;  // the oldest first
    for (size_t i = 0; i < kNewestFirst + 4; ++i) {
        // Apart by more than a tick of the system's clock, so that their
        // start times tell their order.
        Sleep(20);
        crowd.push_back(std::make_unique<SuspendedChild>(folder, (L"crowd" + std::to_wstring(i) + L".exe").c_str()));
        ASSERT_TRUE(*crowd.back()) << GetLastError();
    }
    // The program's own shutdown, the newest process of all: not one of the eight.
    Sleep(20);
    const SuspendedChild ownShutdown(SystemProgramPath(L"shutdown.exe"));
    ASSERT_TRUE(ownShutdown) << GetLastError();
    std::mutex lock;
    std::vector<DWORD> suspended, suspendedAtStart;
    bool started = false;
    SetProcessSuspender([&](DWORD id, const std::wstring&) {
        std::lock_guard<std::mutex> hold(lock);
        suspended.push_back(id);
        return true;
    });
    SetShutdownStarter([&](const std::wstring&, const std::wstring&) {
        std::lock_guard<std::mutex> hold(lock);
        suspendedAtStart = suspended;
        started = true;
    });
    const AlarmActions actions = StopTheDamage(true);
    SetShutdownStarter({});
    SetProcessSuspender(SuspendNothing);
    LiftLockdown();

    ASSERT_TRUE(started);
    EXPECT_EQ(actions.shutdown, ShutdownStart::Started);
    std::vector<DWORD> newestEight;
    for (size_t i = crowd.size(); i-- > crowd.size() - kNewestFirst;)
        newestEight.push_back(crowd[i]->Id());
    EXPECT_EQ(suspendedAtStart, newestEight);
    EXPECT_GT(suspended.size(), kNewestFirst) << "the sweep went on after the start";
}
