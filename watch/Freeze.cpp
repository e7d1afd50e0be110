#include "watch/Freeze.h"

#include "rtl/Process.h"
#include "rtl/TestSeam.h"
#include "watch/Shutdown.h"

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

// The servicing stack, which a shutdown may wait for while it finishes an
// update: TrustedInstaller.exe in the Windows folder's servicing folder,
// TiWorker.exe in a folder of its own below WinSxS.
constexpr std::wstring_view kTrustedInstaller = L"TrustedInstaller.exe";
constexpr std::wstring_view kServicing = L"servicing";
constexpr std::wstring_view kWorker = L"TiWorker.exe";
constexpr std::wstring_view kSideBySide = L"WinSxS";

// The kernel's own entries of the list (Idle shows as "[System Process]"),
// which have no image file.
constexpr std::wstring_view kKernelEntries[] = {L"[System Process]", L"System", L"Registry", L"Memory Compression"};

bool SameText(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           (a.empty() || CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL);
}

// `image` is `folder`\`name`, in no folder below it.
bool InFolder(std::wstring_view image, std::wstring_view folder, std::wstring_view name)
{
    return !folder.empty() && image.size() == folder.size() + 1 + name.size() && image[folder.size()] == L'\\' &&
           SameText(image.substr(0, folder.size()), folder) && SameText(image.substr(folder.size() + 1), name);
}

// `image` is `name` in some folder below `folder`\`below`.
bool Below(std::wstring_view image, std::wstring_view folder, std::wstring_view below, std::wstring_view name)
{
    const size_t root = folder.size() + 1 + below.size();
    if (folder.empty() || image.size() <= root + 1 + name.size() || image[folder.size()] != L'\\' ||
        image[root] != L'\\' || image[image.size() - name.size() - 1] != L'\\')
        return false;
    return SameText(image.substr(0, folder.size()), folder) &&
           SameText(image.substr(folder.size() + 1, below.size()), below) &&
           SameText(image.substr(image.size() - name.size()), name);
}

bool IsServicingStack(std::wstring_view image, std::wstring_view windows)
{
    if (windows.empty())
        return false;
    const std::wstring servicing = std::wstring(windows) + L"\\" + std::wstring(kServicing);
    return InFolder(image, servicing, kTrustedInstaller) || Below(image, windows, kSideBySide, kWorker);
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
    return SameText(exeName, kTrustedInstaller) || SameText(exeName, kWorker);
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
    const bool ownChild = process.parentId == sparing.ownId;
    if (!ownChild &&
        std::find(sparing.guardIds.begin(), sparing.guardIds.end(), process.parentId) == sparing.guardIds.end())
        return false;
    return InFolder(process.imagePath, sparing.systemFolder, kShutdown) ||
           InFolder(process.imagePath, sparing.wow64Folder, kShutdown) ||
           (ownChild &&
            std::find(sparing.shutdownIds.begin(), sparing.shutdownIds.end(), process.id) != sparing.shutdownIds.end());
}

bool SparedFromFreeze(const ProcessFacts& process, const Sparing& sparing)
{
    if (process.id == 0 || process.id == sparing.ownId || process.critical)
        return true;
    if (!sparing.ownImage.empty() && SameText(process.imagePath, sparing.ownImage))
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
    // The session's programs are the system's own, 64-bit ones on 64-bit
    // Windows: in System32, never in SysWOW64.
    for (const std::wstring_view name : kSessionPrograms)
        if (InFolder(process.imagePath, sparing.systemFolder, name))
            return true;
    return IsServicingStack(process.imagePath, sparing.windowsFolder);
}

ProcessFreezer::ProcessFreezer()
    : ownId_(GetCurrentProcessId()), system_(SystemFolder()), wow64_(SystemWow64Folder()),
      windows_(SystemWindowsFolder()), started_(StartedShutdownIds()), image_(32768)
{
    // As the system names the images of the others, so that they compare.
    if (ProcessImagePath(GetCurrentProcess(), image_.data(), static_cast<DWORD>(image_.size()))) {
        ownImage_ = image_.data();
        ownName_ = ownImage_.substr(ownImage_.find_last_of(L'\\') + 1);
    }
    if (Ready())
        EnableDebugPrivilege();
}

Sparing ProcessFreezer::Rules() const
{
    return Sparing{ownId_, system_, wow64_, windows_, shutdowns_, ownImage_, guards_};
}

bool ProcessFreezer::IsGuard(DWORD id) const
{
    return id == ownId_ || std::find(guards_.begin(), guards_.end(), id) != guards_.end();
}

ProcessFacts ProcessFreezer::FactsOf(const RunningProcess& entry, HANDLE process)
{
    image_[0] = L'\0';
    if (MaySpareByImage(entry.exeName) || IsGuard(entry.parentId) || SameText(entry.exeName, ownName_))
        ProcessImagePath(process, image_.data(), static_cast<DWORD>(image_.size()));
    return ProcessFacts{entry.id, entry.parentId, entry.exeName, image_.data(), IsCriticalProcess(entry.id, process)};
}

void ProcessFreezer::LearnOwnShutdowns(std::span<const RunningProcess> processes)
{
    if (!Ready())
        return;
    for (const RunningProcess& entry : processes) {
        if (entry.id == ownId_ || IsGuard(entry.id) || !SameText(entry.exeName, ownName_))
            continue;
        if (const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
            process && ProcessImagePath(process.get(), image_.data(), static_cast<DWORD>(image_.size())) &&
            SameText(image_.data(), ownImage_))
            guards_.push_back(entry.id);
    }
    // An id a start returned counts only for a child of the program: the
    // shutdown may have ended, and its id gone to another process.
    const Sparing byStart{ownId_, system_, wow64_, windows_, started_, ownImage_, guards_};
    for (const RunningProcess& entry : processes) {
        if (!IsGuard(entry.parentId) || IsKnownShutdown(entry.id))
            continue;
        const bool startedSo = entry.parentId == ownId_ &&
                               std::find(started_.begin(), started_.end(), entry.id) != started_.end();
        if (!startedSo && !SameText(entry.exeName, kShutdown))
            continue;
        if (const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
            process && IsOwnShutdown(FactsOf(entry, process.get()), byStart))
            shutdowns_.push_back(entry.id);
    }
}

bool ProcessFreezer::IsKnownShutdown(DWORD id) const
{
    return std::find(shutdowns_.begin(), shutdowns_.end(), id) != shutdowns_.end();
}

bool ProcessFreezer::FactsKnown(const ProcessFacts& facts) const
{
    return !facts.exeName.empty() && (!IsGuard(facts.parentId) || !facts.imagePath.empty());
}

ProcessFreezer::Outcome ProcessFreezer::Freeze(const RunningProcess& entry, bool decideNow)
{
    if (!Ready() || entry.id == ownId_ || IsKnownShutdown(entry.id))
        return Outcome::NotFrozen;
    const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
    if (!process)
        return Outcome::NotFrozen;  // gone, protected or refused: skipped
    const ProcessFacts facts = FactsOf(entry, process.get());
    if (!decideNow && !FactsKnown(facts))
        return Outcome::Undecided;
    if (IsOwnShutdown(facts, Rules()))
        shutdowns_.push_back(entry.id);  // its console comes later
    return !SparedFromFreeze(facts, Rules()) && Suspend(process.get(), facts) ? Outcome::Frozen : Outcome::NotFrozen;
}

size_t FreezeProcesses(const std::function<void()>& afterTheNewest)
{
    ProcessFreezer freezer;
    if (!freezer.Ready())
        return 0;
    size_t frozen = 0;
    WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        freezer.LearnOwnShutdowns(processes);
        bool toldNewest = false;
        const auto tellNewest = [&] {
            if (!toldNewest && afterTheNewest)
                afterTheNewest();
            toldNewest = true;
        };
        size_t done = 0;
        for (const RunningProcess& entry : processes) {
            // Itself, and its shutdowns, already known from the first pass.
            if (entry.id == GetCurrentProcessId() || freezer.IsKnownShutdown(entry.id))
                continue;
            if (done++ == kNewestFirst)
                tellNewest();
            if (freezer.Freeze(entry) == ProcessFreezer::Outcome::Frozen)
                ++frozen;
        }
        tellNewest();
    });
    return frozen;
}

void SetProcessSuspender(ProcessSuspender suspender) { Seam().Set(std::move(suspender)); }
