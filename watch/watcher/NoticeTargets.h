// Which watched files a folder's notices name, as free functions over the
// watcher's table. A watched name stands for the files of that name; a
// watched folder's name, seen in its parent, for every file watched in that
// folder. A name that matches none but may be a short 8.3 name stands for
// any of them: the folder is tested whole.
#pragma once

#include "watch/watcher/FolderTable.h"

#include <string>
#include <vector>

struct NoticeTarget {
    const WatchedFolder* folder;
    const NamedTarget* named;
};

// The targets of the folded names that one read of `folder` gave.
std::vector<NoticeTarget> NoticeTargets(const FolderTable& table, const WatchedFolder& folder,
                                        const std::vector<std::wstring>& names);
// Every file watched in the folder, and in the watched folders inside it.
std::vector<NoticeTarget> WholeFolderTargets(const FolderTable& table, const WatchedFolder& folder);

// The files to test for the targets, each target's once: those to test
// here and now, and those on shares, for a helper. A folder whose drive is
// withdrawn has its files out of reach: none are tested.
struct FilesToTest {
    std::vector<std::wstring> local;
    std::vector<std::wstring> onShares;
};
FilesToTest FilesOfTargets(const std::vector<NoticeTarget>& targets);
