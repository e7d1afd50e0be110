#include "watch/ChangeWatcher.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Renames and deletions of files and folders; content changes do not
// matter to a tripwire that only asks whether a name still exists.
constexpr DWORD kNoticeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// The keys of the packets that are not a folder's: the wake-ups from the
// window's thread, and a share's folder opened by a helper thread. A
// folder's packets carry the folder's address, never one of these.
constexpr ULONG_PTR kWakeKey = 0;
constexpr ULONG_PTR kOpenedKey = 1;

// At the end: how long the thread waits for the system to let go of the
// folders' buffers, and how long the owner waits for the thread.
constexpr DWORD kDrainMilliseconds = 500;
constexpr DWORD kJoinMilliseconds = 1000;

// File names compare without regard to case, as the file system does.
std::wstring Folded(const std::wstring& text)
{
    if (text.empty())
        return text;
    const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0);
    if (length <= 0)
        return text;
    std::wstring folded(static_cast<size_t>(length), L'\0');
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()), folded.data(),
                 length);
    return folded;
}

// "C:\decoys\a.docx" gives "C:\decoys" and "a.docx"; "D:\\a.docx", a file
// listed from a drive root, gives "D:\" and "a.docx". A text with no
// folder or no name in it gives nothing to watch.
bool SplitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name)
{
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == path.size())
        return false;
    name = path.substr(slash + 1);
    folder = path.substr(0, slash);
    if (folder.back() == L':')
        folder += L'\\';  // the drive's root, not its current folder
    return true;
}

// "\\server" is no folder: a share's root has no parent to watch it from.
bool IsServerName(const std::wstring& text)
{
    return text.starts_with(L"\\\\") && text.find(L'\\', 2) == std::wstring::npos;
}

// A folder on a share (a UNC path or a network drive), whose opening may
// wait for the server. "\\?\C:\..." is a local path in its long form.
bool IsRemote(const std::wstring& text)
{
    const std::wstring_view longForm = L"\\\\?\\";
    const std::wstring_view path = text.starts_with(longForm) ? std::wstring_view(text).substr(longForm.size()) : text;
    if (path.starts_with(L"\\\\") || (path.size() < text.size() && path.starts_with(L"UNC\\")))
        return true;
    if (path.size() < 2 || path[1] != L':')
        return false;
    const std::wstring root = std::wstring(path.substr(0, 2)) + L"\\";
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// "REPORT~1.DOC", "AB12C~3": the form of a short 8.3 name that Windows
// made for a long one, and may give in a notice in its place. A base of
// at most eight characters that ends in '~' and digits, and an extension
// of at most three.
bool HasShortNameShape(const std::wstring& name)
{
    const size_t dot = name.find(L'.');
    const size_t baseLength = std::min(dot, name.size());
    if (baseLength < 3 || baseLength > 8)
        return false;
    if (dot != std::wstring::npos && (name.size() - dot - 1 > 3 || name.find(L'.', dot + 1) != std::wstring::npos))
        return false;
    const size_t tilde = name.rfind(L'~', baseLength - 1);
    if (tilde == std::wstring::npos || tilde == 0 || tilde + 1 == baseLength)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tilde) + 1,
                       name.begin() + static_cast<std::ptrdiff_t>(baseLength),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Where the handle's folder is now, as the system names it, or nothing
// where it cannot tell. Windows follows the folder when it, or a folder
// above it, is renamed or moved. The system's own device name, not a
// drive letter: under Wine the letter comes from the mount manager, a
// service process that the alarm's freeze stops.
std::wstring FinalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the length asked for, with its null
    }
}

// The text names a folder now. Once a folder above it has moved, it names
// none.
bool FolderExists(const std::wstring& text)
{
    const DWORD attributes = GetFileAttributesW(text.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

UniqueFileHandle OpenFolderHandle(const std::wstring& text)
{
    return UniqueFileHandle(CreateFileW(text.c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
}

// What one name in a watched folder stands for.
struct NamedTarget {
    std::vector<std::wstring> files;    // watched files of that name, one entry per occurrence
    std::vector<std::wstring> folders;  // folded texts of watched folders of that name
};
using NamedTargets = std::unordered_map<std::wstring, NamedTarget>;  // by folded name

// The paths as the thread watches them, by the folded text of each
// distinct folder.
struct PlannedFolder {
    std::wstring text;
    NamedTargets names;
};
using FolderPlan = std::map<std::wstring, PlannedFolder>;

FolderPlan PlanFolders(const WatchedPaths& paths)
{
    FolderPlan plan;
    const auto folderFor = [&plan](const std::wstring& text) -> PlannedFolder& {
        PlannedFolder& folder = plan[Folded(text)];
        if (folder.text.empty())
            folder.text = text;
        return folder;
    };
    std::wstring folder, name;
    for (const std::wstring& file : paths.files)
        if (SplitFolderAndName(file, folder, name))
            folderFor(folder).names[Folded(name)].files.push_back(file);
    for (const std::wstring& watched : paths.folders)
        if (!watched.empty())
            folderFor(watched);  // its files, also when none is listed yet
    // Each of these folders is watched from its parent as well: the
    // folder's own handle follows it when it is renamed or moved, and
    // gives no notice of it. One level up only; a move further up is
    // found at the thread's checks.
    std::vector<std::pair<std::wstring, std::wstring>> planned;  // folded and as given
    for (const auto& [key, watched] : plan)
        planned.emplace_back(key, watched.text);
    for (const auto& [key, text] : planned)
        if (SplitFolderAndName(text, folder, name) && !IsServerName(folder))
            folderFor(folder).names[Folded(name)].folders.push_back(key);
    return plan;
}

// One planned folder, open or waiting to be opened again. Its address is
// the key of its completion packets, and it never moves while a read is
// with the system, which owns the buffer and the overlapped structure
// until the read comes back.
struct WatchedFolder {
    std::wstring text;
    NamedTargets names;
    bool remote = false;
    UniqueFileHandle handle;  // none while it waits to be opened (again)
    std::wstring finalPath;   // where the handle was when opened; empty: not known
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer;  // notices are DWORD-aligned
    bool reading = false;
    bool opening = false;       // a helper thread opens it (a share)
    bool reportFailure = true;  // its first failure since the hand-over is told
    bool lost = false;          // it was watched or tried before: test it whole once open
    bool released = false;      // no longer watched; waits for its cancelled read
};

// A share's folder opened on a helper thread, which hands the handle back
// through the port. The packet's overlapped pointer is `overlapped`'s.
struct RemoteOpen {
    std::shared_ptr<TChangeWatcher::State> state;  // the port; the helper takes it over
    std::wstring key;                               // the folder's folded text
    std::wstring text;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    OVERLAPPED overlapped{};
};

}  // namespace

struct TChangeWatcher::State {
    Callbacks callbacks;
    DWORD noticeBufferBytes = 0;
    UniqueKernelHandle port;

    mutable std::mutex lock;  // guards what follows
    WatchedPaths paths;        // handed over, not yet taken by the thread
    bool pathsHanded = false;
    bool armed = false;
    bool stopping = false;
    unsigned requested = 0;  // changes handed over
    unsigned applied = 0;    // changes the thread has acted on
    std::vector<std::wstring> watchedFolders;

    bool Stopping() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return stopping;
    }
    // Tells the thread of a change. A wake-up the system refuses (short of
    // memory) loses nothing: the thread takes up whatever is pending at
    // its next check as well, a cycle's interval later at most.
    void Wake() { PostQueuedCompletionStatus(port.get(), 0, kWakeKey, nullptr); }
};

namespace {

// The thread's side: the planned folders, their reads, the checks on the
// cycle's rhythm and the tests.
class Watcher {
public:
    explicit Watcher(std::shared_ptr<TChangeWatcher::State> shared) : shared_(std::move(shared)), state_(*shared_) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void Run()
    {
        nextCheck_ = GetTickCount64() + TChangeWatcher::kCheckMilliseconds;
        for (;;) {
            // An error here (memory, a lock, a callback) must not end the
            // program nor the watch: what it cut short is the cycle's.
            try {
                if (!Next())
                    break;
            } catch (...) {
                NoticesLost();
            }
        }
        try {
            Apply(FolderPlan());
        } catch (...) {
        }
        Drain();
    }

private:
    // Waits for and handles one packet, or the time of the next check;
    // false once the watcher is to end.
    bool Next()
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = now >= nextCheck_ ? 0 : static_cast<DWORD>(nextCheck_ - now);
        const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped, wait);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (overlapped == nullptr) {
            if (!ok && error != WAIT_TIMEOUT)
                Sleep(TChangeWatcher::kCheckMilliseconds);  // the port failed: never spin on it
            // A wake-up, or the time of the check, which also takes up a
            // change whose wake-up failed.
            if (!TakeChanges())
                return false;
        } else if (key == kOpenedKey) {
            ShareOpened(overlapped);
        } else if (WatchedFolder* folder = Owner(key, overlapped)) {
            Completed(*folder, bytes, error);
        }
        if (GetTickCount64() >= nextCheck_) {
            nextCheck_ = GetTickCount64() + TChangeWatcher::kCheckMilliseconds;
            Check();
        }
        return true;
    }

    // The latest paths and arm state from the window's thread. False once
    // the watcher is to end. Armed, it takes the paths over, so that one
    // copy of them is kept, not two; disarmed, it lets go of everything.
    // A change it could not apply stays pending, and the next check tries
    // it again.
    bool TakeChanges()
    {
        bool armed = false;
        unsigned generation = 0;
        {
            std::lock_guard<std::mutex> hold(state_.lock);
            if (state_.stopping)
                return false;
            if (state_.applied == state_.requested)
                return true;
            armed = state_.armed;
            if (armed && state_.pathsHanded) {
                paths_ = std::move(state_.paths);
                state_.paths = WatchedPaths();
                state_.pathsHanded = false;
                pathsToApply_ = true;
            }
            generation = state_.requested;
        }
        try {
            // What was reported missing before is judged afresh: it may
            // have come back while nothing watched it.
            if (!armed || pathsToApply_)
                reported_.clear();
            if (!armed)
                Apply(FolderPlan());
            else if (pathsToApply_)
                Apply(PlanFolders(paths_));
            if (!armed || pathsToApply_) {
                paths_ = WatchedPaths();
                pathsToApply_ = false;
            }
            Publish();
        } catch (...) {
            NoticesLost();
            return true;
        }
        std::lock_guard<std::mutex> hold(state_.lock);
        state_.applied = generation;
        return true;
    }

    // Keeps the folders that stay, so that no notice is lost while
    // re-arming, lets go of those that went and opens those that came:
    // the local ones here and now, a share's on a helper thread, so that
    // no local folder waits for a server.
    void Apply(FolderPlan plan)
    {
        for (auto it = folders_.begin(); it != folders_.end();) {
            const auto planned = plan.find(it->first);
            if (planned == plan.end()) {
                Release(std::move(it->second));
                it = folders_.erase(it);
                continue;
            }
            it->second->names = std::move(planned->second.names);
            it->second->reportFailure = true;
            plan.erase(planned);
            ++it;
        }
        std::vector<WatchedFolder*> added;
        for (auto& [key, planned] : plan) {
            auto folder = std::make_unique<WatchedFolder>();
            folder->text = std::move(planned.text);
            folder->names = std::move(planned.names);
            folder->remote = IsRemote(folder->text);
            added.push_back(folder.get());
            folders_.emplace(key, std::move(folder));
        }
        for (WatchedFolder* folder : added)
            if (!folder->remote)
                OpenNow(*folder);
        for (WatchedFolder* folder : added)
            if (folder->remote)
                OpenNow(*folder);
    }

    void OpenNow(WatchedFolder& folder)
    {
        if (folder.opening)
            return;
        if (folder.remote)
            StartOpening(folder);
        else {
            UniqueFileHandle handle = OpenFolderHandle(folder.text);
            const DWORD error = handle ? ERROR_SUCCESS : GetLastError();
            Opened(folder, std::move(handle), error);
        }
    }

    // Arms a folder just opened (or not). One that cannot be watched now
    // is left to the cycle, and tried again at each check; one watched
    // again after a gap is tested whole, as nothing watched it meanwhile.
    void Opened(WatchedFolder& folder, UniqueFileHandle handle, DWORD error)
    {
        if (handle) {
            folder.handle = std::move(handle);
            folder.buffer.resize(state_.noticeBufferBytes / sizeof(DWORD));
            if (!CreateIoCompletionPort(folder.handle.get(), state_.port.get(), reinterpret_cast<ULONG_PTR>(&folder),
                                        0) ||
                !Read(folder)) {
                error = GetLastError();
                folder.handle.reset();  // no read is with the system
            }
        }
        if (!folder.handle) {
            folder.lost = true;
            if (folder.reportFailure && !state_.Stopping() && state_.callbacks.onFolderNotWatchable) {
                folder.reportFailure = false;
                state_.callbacks.onFolderNotWatchable(folder.text, error);
            }
            return;
        }
        folder.reportFailure = false;
        // A share's would be asked of the server, here and at every check.
        folder.finalPath = folder.remote ? std::wstring() : FinalPath(folder.handle.get());
        if (folder.lost) {
            folder.lost = false;
            Test(WholeFolder(folder));
        }
    }

    // A share's folder is opened by a helper thread, which hands the
    // handle back through the port (ShareOpened).
    void StartOpening(WatchedFolder& folder)
    {
        const auto key = std::find_if(folders_.begin(), folders_.end(),
                                      [&](const auto& entry) { return entry.second.get() == &folder; });
        if (key == folders_.end())
            return;
        auto open = std::make_unique<RemoteOpen>();
        open->state = shared_;
        open->key = key->first;
        open->text = folder.text;
        RemoteOpen& started = *open;
        opening_.emplace(&started.overlapped, std::move(open));
        const UniqueKernelHandle helper(CreateThread(nullptr, 0, OpenOnHelper, &started, 0, nullptr));
        if (!helper) {
            const DWORD error = GetLastError();
            opening_.erase(&started.overlapped);
            Opened(folder, UniqueFileHandle(), error);  // tried again at the next check
            return;
        }
        folder.opening = true;
    }

    static DWORD WINAPI OpenOnHelper(void* parameter)
    {
        RemoteOpen& open = *static_cast<RemoteOpen*>(parameter);
        const std::shared_ptr<TChangeWatcher::State> state = std::move(open.state);
        UniqueFileHandle handle = OpenFolderHandle(open.text);
        open.error = handle ? ERROR_SUCCESS : GetLastError();
        open.handle = handle.release();
        // Once posted, `open` is the watcher's. A post the system refuses
        // (short of memory) is tried again for a while.
        for (int tries = 0; tries < 10; ++tries) {
            if (PostQueuedCompletionStatus(state->port.get(), 0, kOpenedKey, &open.overlapped))
                return 0;
            Sleep(TChangeWatcher::kCheckMilliseconds / 10);
        }
        return 0;
    }

    void ShareOpened(const OVERLAPPED* overlapped)
    {
        const auto found = opening_.find(overlapped);
        if (found == opening_.end())
            return;  // not one of the watcher's own
        const std::unique_ptr<RemoteOpen> open = std::move(found->second);
        opening_.erase(found);
        UniqueFileHandle handle(open->handle);
        const auto folder = folders_.find(open->key);
        if (folder == folders_.end() || !folder->second->opening)
            return;  // no longer wanted: the handle closes
        folder->second->opening = false;
        Opened(*folder->second, std::move(handle), open->error);
        Publish();
    }

    bool Read(WatchedFolder& folder)
    {
        folder.overlapped = OVERLAPPED{};
        folder.reading = ReadDirectoryChangesW(folder.handle.get(), folder.buffer.data(),
                                               static_cast<DWORD>(folder.buffer.size() * sizeof(DWORD)), FALSE,
                                               kNoticeFilter, nullptr, &folder.overlapped, nullptr) != FALSE;
        return folder.reading;
    }

    // A folder no longer watched. Its read comes back once more, cancelled
    // or completed just before, and only then may it go. Should the
    // system not cancel it, closing the handle ends the read.
    void Release(std::unique_ptr<WatchedFolder> folder)
    {
        folder->released = true;
        if (!folder->reading)
            return;
        if (!CancelIoEx(folder->handle.get(), &folder->overlapped) && GetLastError() != ERROR_NOT_FOUND)
            folder->handle.reset();
        try {
            releasing_.push_back(std::move(folder));
        } catch (...) {
            folder.release();  // the system still holds its buffer: left to the process
            throw;
        }
    }

    // The packet's key and overlapped structure are those of a folder of
    // the watcher's own, watched or being let go; nothing else is trusted.
    WatchedFolder* Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const
    {
        const auto owns = [&](const std::unique_ptr<WatchedFolder>& folder) {
            return reinterpret_cast<ULONG_PTR>(folder.get()) == key && &folder->overlapped == overlapped;
        };
        for (const auto& [text, folder] : folders_)
            if (owns(folder))
                return folder.get();
        for (const auto& folder : releasing_)
            if (owns(folder))
                return folder.get();
        return nullptr;
    }

    void Completed(WatchedFolder& folder, DWORD bytes, DWORD error)
    {
        if (!folder.reading)
            return;  // no read of this folder is with the system
        folder.reading = false;
        if (folder.released) {
            std::erase_if(releasing_, [&](const auto& held) { return held.get() == &folder; });
            return;
        }
        try {
            Notices(folder, bytes, error);
        } catch (...) {
            // The batch was cut short: the folder reads on, and the cycle
            // tests what the batch named.
            if (folder.handle && !folder.reading && !Read(folder))
                Close(folder);
            NoticesLost();
        }
    }

    void Notices(WatchedFolder& folder, DWORD bytes, DWORD error)
    {
        std::vector<std::wstring> names;  // folded names the notices give
        bool lost = error != ERROR_SUCCESS || bytes == 0;  // 0 bytes: the system's buffer overflowed
        if (!lost)
            names = NoticedNames(folder, bytes);
        // Read again at once: what changes meanwhile is held for us.
        if (!Read(folder))
            lost = true;
        if (lost) {
            if (!folder.reading)
                Close(folder);  // a folder gone or unreadable: opened again at the next check
            Test(WholeFolder(folder));
            NoticesLost();
            return;
        }
        Test(Targets(folder, names));
        // A watched folder named in its parent was renamed, moved, deleted
        // or made anew: its handle no longer stands for its text.
        for (const std::wstring& name : names)
            if (const auto found = folder.names.find(name); found != folder.names.end())
                for (const std::wstring& inner : found->second.folders)
                    Reopen(inner);
    }

    // A folder whose read cannot go on. It waits for the next check.
    void Close(WatchedFolder& folder)
    {
        folder.handle.reset();
        folder.finalPath.clear();
        folder.lost = true;
    }

    // Lets go of a folder's handle and opens its text again, as a new
    // folder with its own buffer while the old read comes back. What is
    // missing now is reported.
    void Reopen(const std::wstring& key)
    {
        const auto found = folders_.find(key);
        if (found == folders_.end() || found->second->opening)
            return;
        auto fresh = std::make_unique<WatchedFolder>();
        fresh->text = found->second->text;
        fresh->remote = found->second->remote;
        fresh->reportFailure = false;
        fresh->lost = true;
        fresh->names = std::move(found->second->names);
        Release(std::move(found->second));
        found->second = std::move(fresh);
        WatchedFolder& folder = *found->second;
        OpenNow(folder);
        if (!folder.handle && !folder.opening)
            Test(WholeFolder(folder));  // gone from its text: its files are, too
    }

    // On the cycle's rhythm: a folder that moved with one further up (its
    // text names no folder now, or its handle's final path changed) is
    // opened again by its text, and one that could not be opened is tried
    // again. Local folders only: a share would hold the thread.
    void Check()
    {
        std::vector<std::wstring> moved;
        bool changed = false;
        for (const auto& [key, folder] : folders_) {
            if (folder->opening)
                continue;
            if (!folder->handle) {
                OpenNow(*folder);
                changed = changed || folder->handle;
            } else if (!folder->remote && Moved(*folder)) {
                moved.push_back(key);
            }
        }
        for (const std::wstring& key : moved)
            Reopen(key);
        if (changed || !moved.empty())
            Publish();
    }

    static bool Moved(const WatchedFolder& folder)
    {
        return !FolderExists(folder.text) ||
               (!folder.finalPath.empty() && FinalPath(folder.handle.get()) != folder.finalPath);
    }

    // The names of a completed read, each once, in the order of the notices.
    static std::vector<std::wstring> NoticedNames(const WatchedFolder& folder, DWORD bytes)
    {
        std::vector<std::wstring> names;
        std::set<std::wstring> seen;
        const BYTE* const begin = reinterpret_cast<const BYTE*>(folder.buffer.data());
        const size_t size = std::min<size_t>(bytes, folder.buffer.size() * sizeof(DWORD));
        size_t offset = 0;
        while (offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= size) {
            const auto* notice = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(begin + offset);
            const size_t nameBytes = notice->FileNameLength;
            if (offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) + nameBytes > size)
                break;
            std::wstring name = Folded(std::wstring(notice->FileName, nameBytes / sizeof(wchar_t)));
            if (seen.insert(name).second)
                names.push_back(std::move(name));
            if (notice->NextEntryOffset == 0)
                break;
            offset += notice->NextEntryOffset;
        }
        return names;
    }

    // A watched name: the files of that name; a watched folder's name: every
    // file watched in that folder. A name that matches none but may be a
    // short 8.3 name stands for any of them: the folder is tested whole.
    struct Target {
        const WatchedFolder* folder;
        const NamedTarget* named;
    };
    std::vector<Target> Targets(const WatchedFolder& folder, const std::vector<std::wstring>& names) const
    {
        std::vector<Target> targets;
        for (const std::wstring& name : names) {
            const auto found = folder.names.find(name);
            if (found == folder.names.end()) {
                if (HasShortNameShape(name))
                    return WholeFolder(folder);
                continue;
            }
            targets.push_back({&folder, &found->second});
            for (const std::wstring& inner : found->second.folders)
                AddFolderTargets(inner, targets);
        }
        return targets;
    }
    std::vector<Target> WholeFolder(const WatchedFolder& folder) const
    {
        std::vector<Target> targets;
        for (const auto& [name, named] : folder.names) {
            targets.push_back({&folder, &named});
            for (const std::wstring& inner : named.folders)
                AddFolderTargets(inner, targets);
        }
        return targets;
    }

    void AddFolderTargets(const std::wstring& folded, std::vector<Target>& targets) const
    {
        const auto found = folders_.find(folded);
        if (found == folders_.end())
            return;
        for (const auto& [name, named] : found->second->names)
            targets.push_back({found->second.get(), &named});
    }

    // Tests each target's files once. A missing one is reported once per
    // place it is watched in, as the cycle would, but only when it goes
    // missing: the notices of one deletion (the files, then their folder)
    // give one alarm, and a file that comes back can alarm again.
    void Test(const std::vector<Target>& targets)
    {
        std::vector<std::wstring> missing;
        std::set<std::wstring> goneNow;
        std::set<std::pair<const WatchedFolder*, const NamedTarget*>> tested;
        for (const Target& target : targets) {
            if (!tested.insert({target.folder, target.named}).second)
                continue;
            for (const std::wstring& file : target.named->files) {
                if (FileExists(file)) {
                    reported_.erase(file);
                } else if (!reported_.contains(file)) {
                    missing.push_back(file);
                    goneNow.insert(file);
                }
            }
        }
        reported_.merge(goneNow);
        if (!missing.empty() && !state_.Stopping() && state_.callbacks.onMissing)
            state_.callbacks.onMissing(missing);
    }

    void NoticesLost()
    {
        if (state_.Stopping() || !state_.callbacks.onNoticesLost)
            return;
        try {
            state_.callbacks.onNoticesLost();
        } catch (...) {
            // The cycle's own timer is left.
        }
    }

    // The folders open now, for tests.
    void Publish()
    {
        std::vector<std::wstring> watched;
        for (const auto& [key, folder] : folders_)
            if (folder->handle)
                watched.push_back(folder->text);
        std::lock_guard<std::mutex> hold(state_.lock);
        state_.watchedFolders = std::move(watched);
    }

    // At the end: waits, bounded, for the cancelled reads to come back. A
    // buffer the system still holds after that is left to the process, as
    // is a share's opening still under way on its helper thread.
    void Drain()
    {
        const ULONGLONG end = GetTickCount64() + kDrainMilliseconds;
        while (!releasing_.empty()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end)
                break;
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped,
                                                      static_cast<DWORD>(end - now));
            if (overlapped == nullptr) {
                if (!ok && GetLastError() != WAIT_TIMEOUT)
                    break;  // the port failed: nothing more comes
                continue;
            }
            if (key == kOpenedKey)
                ShareOpened(overlapped);  // nothing is planned any more: its handle closes
            else if (WatchedFolder* folder = Owner(key, overlapped))
                Completed(*folder, bytes, ERROR_OPERATION_ABORTED);
        }
        for (auto& folder : releasing_)
            folder.release();
        for (auto& [overlapped, open] : opening_)
            open.release();
    }

    std::shared_ptr<TChangeWatcher::State> shared_;
    TChangeWatcher::State& state_;
    std::map<std::wstring, std::unique_ptr<WatchedFolder>> folders_;  // by folded text
    std::vector<std::unique_ptr<WatchedFolder>> releasing_;
    std::map<const OVERLAPPED*, std::unique_ptr<RemoteOpen>> opening_;  // shares being opened
    WatchedPaths paths_;         // taken over, not yet applied
    bool pathsToApply_ = false;
    ULONGLONG nextCheck_ = 0;
    std::set<std::wstring> reported_;  // missing files already reported
};

DWORD WINAPI WatcherThread(void* parameter)
{
    // The thread holds the shared state, so it stays valid even when the
    // owner has stopped waiting for it.
    const std::unique_ptr<std::shared_ptr<TChangeWatcher::State>> state(
        static_cast<std::shared_ptr<TChangeWatcher::State>*>(parameter));
    Watcher(*state).Run();
    return 0;
}

}  // namespace

TChangeWatcher::TChangeWatcher(Callbacks callbacks, DWORD noticeBufferBytes) : state_(std::make_shared<State>())
{
    state_->callbacks = std::move(callbacks);
    state_->noticeBufferBytes = std::max<DWORD>(noticeBufferBytes, sizeof(DWORD));
    state_->port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!state_->port)
        RaiseOSError(L"CreateIoCompletionPort", GetLastError());
    auto forThread = std::make_unique<std::shared_ptr<State>>(state_);
    thread_.reset(CreateThread(nullptr, 0, WatcherThread, forThread.get(), 0, nullptr));
    if (!thread_)
        RaiseOSError(L"CreateThread", GetLastError());
    forThread.release();  // the thread owns it now
}

TChangeWatcher::~TChangeWatcher()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->stopping = true;
    }
    state_->Wake();
    // A thread still at work after that (a slow test, a wake-up refused)
    // holds its own share of the state and ends alone; stopping, it calls
    // back no more.
    WaitForSingleObject(thread_.get(), kJoinMilliseconds);
}

void TChangeWatcher::SetPaths(WatchedPaths paths)
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->paths = std::move(paths);
        state_->pathsHanded = true;
        ++state_->requested;
    }
    state_->Wake();
}

void TChangeWatcher::SetArmed(bool armed)
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->armed == armed)
            return;
        state_->armed = armed;
        ++state_->requested;
    }
    state_->Wake();
}

bool TChangeWatcher::Settled() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->applied == state_->requested;
}

std::vector<std::wstring> TChangeWatcher::WatchedFolders() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->watchedFolders;
}
