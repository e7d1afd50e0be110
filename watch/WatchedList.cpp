#include "watch/WatchedList.h"

#include "rtl/Handle.h"

#include <windows.h>

namespace {

// Hidden, system, volume label and directory entries are not listed; this
// also skips "." and ".." and every subfolder.
constexpr DWORD kSkippedAttributes = 0x1E;

}  // namespace

std::vector<ListedFile> ListFolderFiles(const std::vector<std::wstring>& folders)
{
    std::vector<ListedFile> listed;
    for (const std::wstring& folder : folders) {
        if (folder.empty())
            continue;
        const std::wstring pattern = folder + L"\\*.*";
        WIN32_FIND_DATAW entry;
        UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &entry));
        if (!search)
            continue;
        do {
            if (entry.dwFileAttributes & kSkippedAttributes)
                continue;
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            listed.push_back({folder + L"\\" + entry.cFileName, size});
        } while (FindNextFileW(search.get(), &entry));
    }
    return listed;
}

std::vector<std::wstring> CheckedPaths(const std::vector<std::wstring>& listed,
                                       const std::vector<std::wstring>& fileSlots)
{
    std::vector<std::wstring> paths;
    for (const std::vector<std::wstring>* part : {&listed, &fileSlots})
        for (const std::wstring& path : *part)
            if (!path.empty())
                paths.push_back(path);
    return paths;
}
