#include "watch/ChangeWatcher.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// Renames and deletions of files and folders; content changes do not
// matter to a tripwire that only asks whether a name still exists.
constexpr DWORD kNoticeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// The key of the wake-up packets from the window's thread; a folder's
// packets carry the folder's address.
constexpr ULONG_PTR kWakeKey = 0;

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
    for (const std::wstring& watched : paths.folders) {
        if (watched.empty())
            continue;
        folderFor(watched);  // its files, also when none is listed yet
        if (SplitFolderAndName(watched, folder, name))
            folderFor(folder).names[Folded(name)].folders.push_back(Folded(watched));
    }
    return plan;
}

// One open folder. Its address is the key of its completion packets, and
// it never moves while a read is with the system, which owns the buffer
// and the overlapped structure until the read comes back.
struct WatchedFolder {
    std::wstring text;
    NamedTargets names;
    UniqueFileHandle handle;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer;  // notices are DWORD-aligned
    bool reading = false;
    bool released = false;  // no longer watched; waits for its cancelled read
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
    void Wake() { PostQueuedCompletionStatus(port.get(), 0, kWakeKey, nullptr); }
};

namespace {

// The thread's side: the open folders, their reads and the tests.
class Watcher {
public:
    explicit Watcher(TChangeWatcher::State& state) : state_(state) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void Run()
    {
        while (Next()) {
        }
        Apply(FolderPlan());
        Drain();
    }

private:
    // Waits for and handles one packet; false once the watcher is to end.
    bool Next()
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped, INFINITE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (overlapped == nullptr)
            return ok && key == kWakeKey && TakeChanges();
        Completed(*reinterpret_cast<WatchedFolder*>(key), bytes, error);
        return true;
    }

    // The latest paths and arm state from the window's thread. False once
    // the watcher is to end. Armed, it takes the paths over, so that one
    // copy of them is kept, not two; disarmed, it lets go of everything.
    bool TakeChanges()
    {
        WatchedPaths paths;
        bool armed = false, handed = false;
        unsigned generation = 0;
        {
            std::lock_guard<std::mutex> hold(state_.lock);
            if (state_.stopping)
                return false;
            armed = state_.armed;
            if (armed && state_.pathsHanded) {
                paths = std::move(state_.paths);
                state_.paths = WatchedPaths();
                state_.pathsHanded = false;
                handed = true;
            }
            generation = state_.requested;
        }
        // What was reported missing before is judged afresh: it may have
        // come back while nothing watched it.
        if (!armed || handed)
            reported_.clear();
        if (!armed)
            Apply(FolderPlan());
        else if (handed)
            Apply(PlanFolders(paths));
        std::vector<std::wstring> watched;
        for (const auto& [key, folder] : folders_)
            watched.push_back(folder->text);
        std::lock_guard<std::mutex> hold(state_.lock);
        state_.watchedFolders = std::move(watched);
        state_.applied = generation;
        return true;
    }

    // Keeps the folders that stay, so that no notice is lost while
    // re-arming, lets go of those that went and opens those that came.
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
            plan.erase(planned);
            ++it;
        }
        for (auto& [key, planned] : plan) {
            auto folder = std::make_unique<WatchedFolder>();
            folder->buffer.resize(state_.noticeBufferBytes / sizeof(DWORD));
            folder->text = std::move(planned.text);
            folder->names = std::move(planned.names);
            if (Open(*folder))
                folders_.emplace(key, std::move(folder));
            else if (state_.callbacks.onFolderNotWatchable)  // left to the cycle
                state_.callbacks.onFolderNotWatchable(folder->text, GetLastError());
        }
    }

    bool Open(WatchedFolder& folder)
    {
        folder.handle.reset(CreateFileW(folder.text.c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        return folder.handle &&
               CreateIoCompletionPort(folder.handle.get(), state_.port.get(), reinterpret_cast<ULONG_PTR>(&folder),
                                      0) &&
               Read(folder);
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
    // or completed just before, and only then may it go.
    void Release(std::unique_ptr<WatchedFolder> folder)
    {
        folder->released = true;
        if (!folder->reading)
            return;
        CancelIoEx(folder->handle.get(), &folder->overlapped);
        releasing_.push_back(std::move(folder));
    }

    void Completed(WatchedFolder& folder, DWORD bytes, DWORD error)
    {
        folder.reading = false;
        if (folder.released) {
            std::erase_if(releasing_, [&](const auto& held) { return held.get() == &folder; });
            return;
        }
        std::vector<std::wstring> names;  // folded names the notices give
        bool lost = error != ERROR_SUCCESS || bytes == 0;  // 0 bytes: the system's buffer overflowed
        if (!lost)
            names = NoticedNames(folder, bytes);
        // Read again at once: what changes meanwhile is held for us.
        if (!Read(folder))
            lost = true;
        if (lost) {
            Test(WholeFolder(folder));
            if (!state_.Stopping() && state_.callbacks.onNoticesLost)
                state_.callbacks.onNoticesLost();
            if (!folder.reading)
                Forget(folder);  // a folder gone or unreadable is left to the cycle
            return;
        }
        Test(Targets(folder, names));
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
    // file watched in that folder.
    struct Target {
        const WatchedFolder* folder;
        const NamedTarget* named;
    };
    std::vector<Target> Targets(const WatchedFolder& folder, const std::vector<std::wstring>& names) const
    {
        std::vector<Target> targets;
        for (const std::wstring& name : names) {
            const auto found = folder.names.find(name);
            if (found == folder.names.end())
                continue;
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

    void Forget(const WatchedFolder& folder)
    {
        std::erase_if(folders_, [&](const auto& entry) { return entry.second.get() == &folder; });
    }

    // At the end: waits, bounded, for the cancelled reads to come back. A
    // buffer the system still holds after that is left to the process.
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
            GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped, static_cast<DWORD>(end - now));
            if (overlapped != nullptr)
                Completed(*reinterpret_cast<WatchedFolder*>(key), bytes, ERROR_OPERATION_ABORTED);
        }
        for (auto& folder : releasing_)
            folder.release();
    }

    TChangeWatcher::State& state_;
    std::map<std::wstring, std::unique_ptr<WatchedFolder>> folders_;  // by folded text
    std::vector<std::unique_ptr<WatchedFolder>> releasing_;
    std::set<std::wstring> reported_;  // missing files already reported
};

DWORD WINAPI WatcherThread(void* parameter)
{
    // The thread holds the shared state, so it stays valid even when the
    // owner has stopped waiting for it.
    const std::unique_ptr<std::shared_ptr<TChangeWatcher::State>> state(
        static_cast<std::shared_ptr<TChangeWatcher::State>*>(parameter));
    Watcher(**state).Run();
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
