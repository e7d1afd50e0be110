// The watch plan: from the watched paths to the folders the watcher opens
// and the names it matches in each, and what changes between two plans.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// What the window's thread hands over after every rebuild of the list.
struct WatchedPaths {
    std::vector<std::wstring> files;    // listed files and file slots, as their texts stand
    std::vector<std::wstring> folders;  // folder slots: watched from their parent folder too
};

// File names compare without regard to case, as the file system does.
std::wstring Folded(const std::wstring& text);

// "C:\decoys\a.docx" gives "C:\decoys" and "a.docx"; "D:\\a.docx", a file
// listed from a drive root, gives "D:\" and "a.docx". A text with no
// folder or no name in it gives nothing to watch.
bool SplitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name);

// "\\server" is no folder: a share's root has no parent to watch it from.
bool IsServerName(const std::wstring& text);

// "REPORT~1.DOC", "AB12C~3": the form of a short 8.3 name that Windows
// made for a long one, and may give in a notice in its place.
bool HasShortNameShape(const std::wstring& name);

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

FolderPlan PlanFolders(const WatchedPaths& paths);

// Between the folders watched now (their folded texts) and a new plan: the
// folders to let go of, and the planned ones to open. The rest stay open,
// so that no notice is lost while re-arming.
struct PlanDifference {
    std::vector<std::wstring> gone;
    std::vector<std::wstring> added;
};
PlanDifference ComparePlans(const std::vector<std::wstring>& watched, const FolderPlan& plan);
