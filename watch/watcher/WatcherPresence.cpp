// The tests of the watched files that the notices name: the files a name
// stands for, tested here and now where local, on a helper thread where on
// a share, and the missing ones reported once.
#include "watch/watcher/WatcherLoop.h"

#include "rtl/SysUtils.h"

#include <set>
#include <utility>

std::vector<WatcherLoop::Target> WatcherLoop::Targets(const WatchedFolder& folder,
                                                      const std::vector<std::wstring>& names) const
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

std::vector<WatcherLoop::Target> WatcherLoop::WholeFolder(const WatchedFolder& folder) const
{
    std::vector<Target> targets;
    for (const auto& [name, named] : folder.names) {
        targets.push_back({&folder, &named});
        for (const std::wstring& inner : named.folders)
            AddFolderTargets(inner, targets);
    }
    return targets;
}

void WatcherLoop::AddFolderTargets(const std::wstring& folded, std::vector<Target>& targets) const
{
    const auto found = folders_.find(folded);
    if (found == folders_.end())
        return;
    for (const auto& [name, named] : found->second->names)
        targets.push_back({found->second.get(), &named});
}

void WatcherLoop::Test(const std::vector<Target>& targets)
{
    std::vector<std::wstring> local;
    auto onShares = std::make_unique<ShareTest>();
    std::set<std::pair<const WatchedFolder*, const NamedTarget*>> tested;
    for (const Target& target : targets) {
        if (target.folder->stage == ReadStage::Withdrawn || !tested.insert({target.folder, target.named}).second)
            continue;  // out of reach, or tested already
        std::vector<std::wstring>& files = target.folder->remote ? onShares->files : local;
        files.insert(files.end(), target.named->files.begin(), target.named->files.end());
    }
    std::vector<FilePresence> presence;
    for (const std::wstring& file : local)
        presence.push_back(TestFilePresence(file));
    Report(local, presence);
    if (!onShares->files.empty())
        StartShareTest(std::move(onShares));
}

void WatcherLoop::Report(const std::vector<std::wstring>& files, const std::vector<FilePresence>& presence)
{
    const std::vector<std::wstring> missing = report_.Missing(files, presence);
    if (!missing.empty() && !state_.Stopping() && state_.callbacks.onMissing)
        state_.callbacks.onMissing(missing);
}

void WatcherLoop::StartShareTest(std::unique_ptr<ShareTest> test)
{
    test->handOver = handOver_;
    ShareTest& started = *test;
    testing_.emplace(&started.overlapped, std::move(test));
    if (!StartShareJob(started, state_.port.get(), kTestedKey, shared_)) {
        testing_.erase(&started.overlapped);
        NoticesLost();  // the cycle tests them
    }
}

void WatcherLoop::ShareTested(const OVERLAPPED* overlapped)
{
    const std::unique_ptr<ShareTest> test = TakeJob(testing_, overlapped);
    if (test && test->handOver == handOver_)
        Report(test->files, test->presence);
}

void WatcherLoop::TakeAbandonedTests()
{
    if (std::erase_if(testing_, [](const auto& entry) { return entry.second->abandoned.load(); }) != 0)
        NoticesLost();
}
