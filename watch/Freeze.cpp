#include "watch/Freeze.h"

#include "rtl/MadeOnce.h"
#include "rtl/Process.h"
#include "rtl/TestSeam.h"
#include "watch/Shutdown.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::wstring_view kServices = L"services.exe", kWininit = L"wininit.exe", kWinlogon = L"winlogon.exe",
                             kServiceHost = L"svchost.exe";

// A program that the forced shutdown or the session needs, spared only when
// its image is this name in the system folder (a copy elsewhere is frozen
// like any other program) and, where parents are named, only as a child of
// one of them: a program an encryptor would start suspended from the
// system folder and fill with its own code (a hollowed svchost.exe is the
// textbook disguise) has another parent.
struct SessionProgram {
    std::wstring_view name;
    std::wstring_view parents[2];  // none: its image alone
};

constexpr SessionProgram kSessionPrograms[] = {
    // The system's own, started at boot and for each session; no program
    // can pass for them, as their parents are these.
    {L"smss.exe", {}},
    {L"csrss.exe", {}},
    {kWininit, {}},
    {kWinlogon, {}},
    {kServices, {}},
    {L"lsass.exe", {}},
    {L"lsaiso.exe", {}},
    // The services' hosts, which the shutdown stops one by one.
    {kServiceHost, {kServices}},
    // The session's desktop, logon screen and fonts, which the logon starts.
    {L"dwm.exe", {kWinlogon, kWininit}},
    {L"LogonUI.exe", {kWinlogon, kWininit}},
    {L"fontdrvhost.exe", {kWinlogon, kWininit}},
    // What the forced shutdown waits for. Vista and 7: the local session
    // manager, which ends the sessions.
    {L"lsm.exe", {kWininit}},
    // Group policy's shutdown scripts, which the shutdown runs to their end:
    // started by the group policy service or by the logon.
    {L"gpscript.exe", {kServiceHost, kWinlogon}},
    // The host of user-mode drivers, which the shutdown waits for while
    // their devices power down.
    {L"WUDFHost.exe", {kServices}},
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

// What a sweep knows before it lists any process, the same for the life
// of the process: the system's folders and the program's own image (as the
// system names the images of the others, so that they compare).
struct FreezeFolders {
    std::wstring system, wow64, windows, ownImage;

    static FreezeFolders Ask()
    {
        FreezeFolders folders{SystemFolder(), SystemWow64Folder(), SystemWindowsFolder(), {}};
        std::vector<wchar_t> image(32768);
        if (ProcessImagePath(GetCurrentProcess(), image.data(), static_cast<DWORD>(image.size())))
            folders.ownImage = image.data();
        return folders;
    }
};

// The session's parents the sweeps have learned, and those they have asked
// of, for the next: each is asked of once while it runs.
struct LearnedParents {
    std::vector<SessionParent> parents;
    std::vector<std::pair<DWORD, LONGLONG>> asked;
};

// All that a sweep can have before its alarm, made once before the first
// (PrepareFreeze), with the debug privilege enabled then: the folders, the
// memory of the list, and the session's parents. Under Wine each took an
// alarm a millisecond or so before its first freeze, while the encryptor
// went on.
struct FreezeGround {
    explicit FreezeGround(FreezeFolders asked) : folders(std::move(asked)) {}

    FreezeFolders folders;
    // One sweep's list at a time; a second alarm at once makes its own.
    ProcessListRoom room;
    std::mutex roomInUse;
    LearnedParents learned;
    std::mutex learnedInUse;

    // Kept only when whole; else the next sweep asks again.
    static FreezeGround* Make()
    {
        FreezeFolders asked = FreezeFolders::Ask();
        if (asked.system.empty() || asked.ownImage.empty())
            return nullptr;
        EnableDebugPrivilege();  // of the process's token: it stays enabled
        return new FreezeGround(std::move(asked));
    }
};

MadeOnce<FreezeGround>& Ground()
{
    static MadeOnce<FreezeGround> ground;
    return ground;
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
    for (const SessionProgram& program : kSessionPrograms)
        if (SameText(exeName, program.name))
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

// The session's programs are the system's own, 64-bit ones on 64-bit
// Windows: in System32, never in SysWOW64. A parent counts only where it
// started before the process: its id cannot have been another's then.
bool IsSessionProgram(const ProcessFacts& process, const SessionProgram& program, const Sparing& sparing)
{
    if (!InFolder(process.imagePath, sparing.systemFolder, program.name))
        return false;
    if (program.parents[0].empty())
        return true;
    for (const SessionParent& parent : sparing.sessionParents)
        if (parent.id == process.parentId && parent.createTime <= process.createTime &&
            (SameText(parent.name, program.parents[0]) || SameText(parent.name, program.parents[1])))
            return true;
    return false;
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
    for (const SessionProgram& program : kSessionPrograms)
        if (IsSessionProgram(process, program, sparing))
            return true;
    return IsServicingStack(process.imagePath, sparing.windowsFolder);
}

void PrepareFreeze()
{
    FreezeGround* ground = Ground().Get();
    if (!ground)
        return;
    // An alarm's sweep that has the room now learns them itself.
    const std::unique_lock<std::mutex> hold(ground->roomInUse, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    ProcessFreezer freezer;
    WithRunningProcesses(ground->room,
                         [&](std::span<const RunningProcess> processes) { freezer.LearnSessionParents(processes); });
}

ProcessFreezer::ProcessFreezer() : ownId_(GetCurrentProcessId()), started_(StartedShutdownIds()), image_(MAX_PATH + 1)
{
    const FreezeGround* made = Ground().Get();
    const FreezeFolders folders = made ? made->folders : FreezeFolders::Ask();
    system_ = folders.system;
    wow64_ = folders.wow64;
    windows_ = folders.windows;
    ownImage_ = folders.ownImage;
    if (!ownImage_.empty())
        ownName_ = ownImage_.substr(ownImage_.find_last_of(L'\\') + 1);
    if (!made && Ready())
        EnableDebugPrivilege();
}

Sparing ProcessFreezer::Rules() const
{
    return Sparing{ownId_, system_, wow64_, windows_, shutdowns_, ownImage_, guards_, parents_};
}

bool ProcessFreezer::IsGuard(DWORD id) const
{
    return id == ownId_ || std::find(guards_.begin(), guards_.end(), id) != guards_.end();
}

bool ProcessFreezer::ReadImage(HANDLE process)
{
    constexpr size_t kLongestPath = 32768;
    if (ProcessImagePath(process, image_.data(), static_cast<DWORD>(image_.size())))
        return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || image_.size() >= kLongestPath)
        return false;
    image_.resize(kLongestPath);
    return ProcessImagePath(process, image_.data(), static_cast<DWORD>(image_.size()));
}

ProcessFacts ProcessFreezer::FactsOf(const RunningProcess& entry, HANDLE process)
{
    image_[0] = L'\0';
    if (MaySpareByImage(entry.exeName) || IsGuard(entry.parentId) || SameText(entry.exeName, ownName_))
        ReadImage(process);
    return ProcessFacts{entry.id,      entry.parentId, entry.exeName, image_.data(), IsCriticalProcess(entry.id, process),
                        entry.createTime};
}

void ProcessFreezer::LearnSessionParents(std::span<const RunningProcess> processes)
{
    if (!Ready())
        return;
    // What the sweeps before learned, of the processes of this list only:
    // the id of one that has ended may have gone to another process since.
    FreezeGround* ground = Ground().IfMade();
    if (ground) {
        const std::lock_guard<std::mutex> hold(ground->learnedInUse);
        parents_ = ground->learned.parents;
        parentsAsked_ = ground->learned.asked;
    }
    const auto listed = [&](DWORD id, LONGLONG createTime) {
        return std::any_of(processes.begin(), processes.end(), [&](const RunningProcess& entry) {
            return entry.id == id && entry.createTime == createTime;
        });
    };
    std::erase_if(parents_, [&](const SessionParent& parent) { return !listed(parent.id, parent.createTime); });
    std::erase_if(parentsAsked_, [&](const auto& key) { return !listed(key.first, key.second); });
    // A service host is asked of only where a program that it may be the
    // parent of runs: a system runs scores of them, and the sweep asks
    // this before it freezes the newest.
    std::vector<DWORD> hostsWanted;
    for (const RunningProcess& entry : processes)
        for (const SessionProgram& program : kSessionPrograms)
            if ((program.parents[0] == kServiceHost || program.parents[1] == kServiceHost) &&
                SameText(entry.exeName, program.name))
                hostsWanted.push_back(entry.parentId);
    // Those spared by their image first, then the service hosts they start.
    for (const SessionProgram& parent : kSessionPrograms) {
        const bool host = parent.name == kServiceHost;
        if (!host && parent.name != kServices && parent.name != kWininit && parent.name != kWinlogon)
            continue;
        for (const RunningProcess& entry : processes) {
            if (!SameText(entry.exeName, parent.name) ||
                (host && std::find(hostsWanted.begin(), hostsWanted.end(), entry.id) == hostsWanted.end()))
                continue;
            const std::pair<DWORD, LONGLONG> key{entry.id, entry.createTime};
            if (std::find(parentsAsked_.begin(), parentsAsked_.end(), key) != parentsAsked_.end())
                continue;
            parentsAsked_.push_back(key);
            if (const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
                process && IsSessionProgram(FactsOf(entry, process.get()), parent, Rules()))
                parents_.push_back({entry.id, entry.createTime, parent.name});
        }
    }
    if (ground) {
        const std::lock_guard<std::mutex> hold(ground->learnedInUse);
        ground->learned = LearnedParents{parents_, parentsAsked_};
    }
}

void ProcessFreezer::LearnOwnShutdowns(std::span<const RunningProcess> processes)
{
    if (!Ready())
        return;
    for (const RunningProcess& entry : processes) {
        if (entry.id == ownId_ || IsGuard(entry.id) || !SameText(entry.exeName, ownName_))
            continue;
        if (const UniqueKernelHandle process = OpenProcessToSuspend(entry.id);
            process && ReadImage(process.get()) && SameText(image_.data(), ownImage_))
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

size_t FreezeProcesses(const std::function<void(std::span<const RunningProcess>)>& afterTheNewest,
                       const std::function<void(const RunningProcess&)>& frozen)
{
    ProcessFreezer freezer;
    if (!freezer.Ready())
        return 0;
    // The list in the room made before the alarm, unless another alarm's
    // sweep has it now.
    FreezeGround* ground = Ground().IfMade();
    std::unique_lock<std::mutex> prepared;
    if (ground)
        prepared = std::unique_lock<std::mutex>(ground->roomInUse, std::try_to_lock);
    std::optional<ProcessListRoom> ownRoom;
    ProcessListRoom& room = prepared.owns_lock() ? ground->room : ownRoom.emplace();
    size_t suspended = 0;
    WithRunningProcesses(room, [&](std::span<const RunningProcess> processes) {
        freezer.LearnSessionParents(processes);
        freezer.LearnOwnShutdowns(processes);
        bool toldNewest = false;
        const auto tellNewest = [&] {
            if (!toldNewest && afterTheNewest)
                afterTheNewest(processes);
            toldNewest = true;
        };
        size_t done = 0;
        for (const RunningProcess& entry : processes) {
            // Itself, and its shutdowns, already known from the first pass.
            if (entry.id == GetCurrentProcessId() || freezer.IsKnownShutdown(entry.id))
                continue;
            if (done++ == kNewestFirst)
                tellNewest();
            if (freezer.Freeze(entry) == ProcessFreezer::Outcome::Frozen) {
                ++suspended;
                if (frozen)
                    frozen(entry);
            }
        }
        tellNewest();
    });
    return suspended;
}

void SetProcessSuspender(ProcessSuspender suspender) { Seam().Set(std::move(suspender)); }
