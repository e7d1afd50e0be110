#include "watch/watcher/WatchPlan.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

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

bool IsServerName(const std::wstring& text)
{
    return text.starts_with(L"\\\\") && text.find(L'\\', 2) == std::wstring::npos;
}

// A base of at most eight characters that ends in '~' and digits, and an
// extension of at most three.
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
    // found at the thread's checks. NTFS refuses to rename a folder above
    // an open one, so there it cannot happen while watched: [MS-FSA]
    // 2.1.4.2 "Algorithm for Detecting If Open Files Exist Under a
    // Directory" (Microsoft Learn): "An open still exists; deny the
    // operation." Other file systems, and Wine, allow it.
    std::vector<std::pair<std::wstring, std::wstring>> planned;  // folded and as given
    for (const auto& [key, watched] : plan)
        planned.emplace_back(key, watched.text);
    for (const auto& [key, text] : planned)
        if (SplitFolderAndName(text, folder, name) && !IsServerName(folder))
            folderFor(folder).names[Folded(name)].folders.push_back(key);
    return plan;
}

PlanDifference ComparePlans(const std::vector<std::wstring>& watched, const FolderPlan& plan)
{
    PlanDifference difference;
    const std::set<std::wstring> now(watched.begin(), watched.end());
    for (const std::wstring& key : now)
        if (!plan.contains(key))
            difference.gone.push_back(key);
    for (const auto& [key, planned] : plan)
        if (!now.contains(key))
            difference.added.push_back(key);
    return difference;
}
