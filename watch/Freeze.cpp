#include "watch/Freeze.h"

#include "rtl/Process.h"
#include "rtl/TestSeam.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The processes that the forced shutdown and the session need, spared only
// when their image is this name in the system folder: a copy elsewhere is
// frozen like any other program.
constexpr std::wstring_view kSessionPrograms[] = {
    L"smss.exe",    L"csrss.exe", L"wininit.exe", L"winlogon.exe", L"services.exe",    L"lsass.exe",
    L"lsaiso.exe",  L"svchost.exe", L"dwm.exe",   L"LogonUI.exe",  L"fontdrvhost.exe",
};

constexpr std::wstring_view kShutdown = L"shutdown.exe";

// The kernel's own entries of the list (Idle shows as "[System Process]"),
// which have no image file.
constexpr std::wstring_view kKernelEntries[] = {L"[System Process]", L"System", L"Registry", L"Memory Compression"};

bool SameText(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           (a.empty() || CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL);
}

bool InSystemFolder(std::wstring_view image, std::wstring_view folder, std::wstring_view name)
{
    return !folder.empty() && image.size() == folder.size() + 1 + name.size() && image[folder.size()] == L'\\' &&
           SameText(image.substr(0, folder.size()), folder) && SameText(image.substr(folder.size() + 1), name);
}

TestSeam<ProcessSuspender>& Seam()
{
    static TestSeam<ProcessSuspender> seam;
    return seam;
}

// Only a process listed under one of the spared names can be spared by
// its image; for every other the image is not asked for, which saves a
// call to the system per process.
bool MaySpareByImage(std::wstring_view exeName)
{
    for (const std::wstring_view name : kSessionPrograms)
        if (SameText(exeName, name))
            return true;
    for (const std::wstring_view entry : kKernelEntries)
        if (SameText(exeName, entry))
            return true;
    return false;
}

bool Suspend(HANDLE process, const ProcessFacts& facts)
{
    bool recorded = false, suspended = false;
    Seam().With([&](const ProcessSuspender& recorder) {
        if (recorder) {
            recorded = true;
            suspended = recorder(facts.id, std::wstring(facts.imagePath));
        }
    });
    return recorded ? suspended : SuspendProcess(process);
}

}  // namespace

bool IsOwnShutdown(const ProcessFacts& process, const Sparing& sparing)
{
    return process.parentId == sparing.ownId && InSystemFolder(process.imagePath, sparing.systemFolder, kShutdown);
}

bool SparedFromFreeze(const ProcessFacts& process, const Sparing& sparing)
{
    if (process.id == 0 || process.id == sparing.ownId || process.critical)
        return true;
    // The shutdown, and the console host the system starts for it.
    if (IsOwnShutdown(process, sparing) ||
        std::find(sparing.shutdownIds.begin(), sparing.shutdownIds.end(), process.parentId) !=
            sparing.shutdownIds.end())
        return true;
    if (process.imagePath.find(L'\\') == std::wstring_view::npos)
        for (const std::wstring_view entry : kKernelEntries)
            if (SameText(process.exeName, entry))
                return true;
    for (const std::wstring_view name : kSessionPrograms)
        if (InSystemFolder(process.imagePath, sparing.systemFolder, name))
            return true;
    return false;
}

size_t FreezeProcesses(const std::function<void()>& afterTheNewest)
{
    wchar_t system[MAX_PATH] = {};
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    // Without it the session's own programs cannot be told apart, and
    // freezing them would hold up the shutdown itself.
    if (systemLength == 0 || systemLength >= MAX_PATH)
        return 0;
    EnableDebugPrivilege();  // the program runs as administrator; without it fewer processes open
    const DWORD ownId = GetCurrentProcessId();
    const std::wstring_view systemFolder(system, systemLength);
    // Room for the longest path there is, so that only an image without a
    // file leaves it empty.
    std::vector<wchar_t> image(32768);
    // The facts of a process it could open; its image only where a rule
    // asks for one, which saves a call to the system per process.
    const auto factsOf = [&](const RunningProcess& entry, HANDLE process) {
        image[0] = L'\0';
        if (MaySpareByImage(entry.exeName) || entry.parentId == ownId)
            ProcessImagePath(process, image.data(), static_cast<DWORD>(image.size()));
        return ProcessFacts{entry.id, entry.parentId, entry.exeName, image.data(), IsCriticalProcess(process)};
    };
    size_t frozen = 0;
    WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        // The program's own shutdowns first: a console started for one is
        // newer than it, and the list comes newest first.
        std::vector<DWORD> shutdowns;
        for (const RunningProcess& entry : processes) {
            if (entry.parentId != ownId || !SameText(entry.exeName, kShutdown))
                continue;
            if (const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
                process && IsOwnShutdown(factsOf(entry, process.get()), Sparing{ownId, systemFolder, {}}))
                shutdowns.push_back(entry.id);
        }
        const Sparing sparing{ownId, systemFolder, shutdowns};
        bool toldNewest = false;
        const auto tellNewest = [&] {
            if (!toldNewest && afterTheNewest)
                afterTheNewest();
            toldNewest = true;
        };
        for (size_t index = 0; index < processes.size(); ++index) {
            if (index == kNewestFirst)
                tellNewest();
            const RunningProcess& entry = processes[index];
            // Itself, and its shutdowns, already known from the first pass.
            if (entry.id == ownId || std::find(shutdowns.begin(), shutdowns.end(), entry.id) != shutdowns.end())
                continue;
            const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
            if (!process)
                continue;  // gone, protected or refused: skipped
            const ProcessFacts facts = factsOf(entry, process.get());
            if (!SparedFromFreeze(facts, sparing) && Suspend(process.get(), facts))
                ++frozen;
        }
        tellNewest();
    });
    return frozen;
}

void SetProcessSuspender(ProcessSuspender suspender) { Seam().Set(std::move(suspender)); }
