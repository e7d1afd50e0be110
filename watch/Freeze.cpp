#include "watch/Freeze.h"

#include "rtl/Process.h"

#include <mutex>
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

struct SuspenderSeam {
    std::mutex lock;  // a test may set it while an alarm runs on another thread
    ProcessSuspender suspender;
};

SuspenderSeam& Seam()
{
    static SuspenderSeam seam;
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
    {
        SuspenderSeam& seam = Seam();
        std::lock_guard<std::mutex> hold(seam.lock);
        if (seam.suspender)
            return seam.suspender(facts.id, std::wstring(facts.imagePath));
    }
    return SuspendProcess(process);
}

}  // namespace

bool SparedFromFreeze(const ProcessFacts& process, const Sparing& sparing)
{
    if (process.id == 0 || process.id == sparing.ownId || process.critical)
        return true;
    // The shutdown, and the console host the system starts for it.
    if (sparing.shutdownId != 0 && (process.id == sparing.shutdownId || process.parentId == sparing.shutdownId))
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

size_t FreezeProcesses(DWORD shutdownId)
{
    wchar_t system[MAX_PATH] = {};
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    // Without it the session's own programs cannot be told apart, and
    // freezing them would hold up the shutdown itself.
    if (systemLength == 0 || systemLength >= MAX_PATH)
        return 0;
    EnableDebugPrivilege();  // the program runs as administrator; without it fewer processes open
    const Sparing sparing{GetCurrentProcessId(), shutdownId, std::wstring_view(system, systemLength)};
    // Room for the longest path there is, so that only an image without a
    // file leaves it empty.
    std::vector<wchar_t> image(32768);
    size_t frozen = 0;
    ForEachRunningProcess([&](const RunningProcess& entry) {
        if (entry.id == sparing.ownId)
            return;
        const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
        if (!process)
            return;  // gone, protected or refused: skipped
        image[0] = L'\0';
        if (MaySpareByImage(entry.exeName))
            ProcessImagePath(process.get(), image.data(), static_cast<DWORD>(image.size()));
        const ProcessFacts facts{entry.id, entry.parentId, entry.exeName, image.data(),
                                 IsCriticalProcess(process.get())};
        if (!SparedFromFreeze(facts, sparing) && Suspend(process.get(), facts))
            ++frozen;
    });
    return frozen;
}

void SetProcessSuspender(ProcessSuspender suspender)
{
    SuspenderSeam& seam = Seam();
    std::lock_guard<std::mutex> hold(seam.lock);
    seam.suspender = std::move(suspender);
}
