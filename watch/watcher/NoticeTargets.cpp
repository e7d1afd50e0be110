#include "watch/watcher/NoticeTargets.h"

#include <set>
#include <utility>

namespace {

// The files watched in the inner folder of that folded text.
void AddFolderTargets(const FolderTable& table, const std::wstring& folded, std::vector<NoticeTarget>& targets)
{
    const WatchedFolder* inner = table.Find(folded);
    if (inner == nullptr)
        return;
    for (const auto& [name, named] : inner->names)
        targets.push_back({inner, &named});
}

}  // namespace

std::vector<NoticeTarget> NoticeTargets(const FolderTable& table, const WatchedFolder& folder,
                                        const std::vector<std::wstring>& names)
{
    std::vector<NoticeTarget> targets;
    for (const std::wstring& name : names) {
        const auto found = folder.names.find(name);
        if (found == folder.names.end()) {
            if (HasShortNameShape(name))
                return WholeFolderTargets(table, folder);
            continue;
        }
        targets.push_back({&folder, &found->second});
        for (const std::wstring& inner : found->second.folders)
            AddFolderTargets(table, inner, targets);
    }
    return targets;
}

std::vector<NoticeTarget> WholeFolderTargets(const FolderTable& table, const WatchedFolder& folder)
{
    std::vector<NoticeTarget> targets;
    for (const auto& [name, named] : folder.names) {
        targets.push_back({&folder, &named});
        for (const std::wstring& inner : named.folders)
            AddFolderTargets(table, inner, targets);
    }
    return targets;
}

FilesToTest FilesOfTargets(const std::vector<NoticeTarget>& targets)
{
    FilesToTest files;
    std::set<std::pair<const WatchedFolder*, const NamedTarget*>> tested;
    for (const NoticeTarget& target : targets) {
        if (target.folder->stage == ReadStage::Withdrawn || !tested.insert({target.folder, target.named}).second)
            continue;  // out of reach, or tested already
        std::vector<std::wstring>& into = target.folder->remote ? files.onShares : files.local;
        into.insert(into.end(), target.named->files.begin(), target.named->files.end());
    }
    return files;
}
