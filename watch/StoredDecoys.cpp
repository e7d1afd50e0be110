#include "watch/StoredDecoys.h"

#include "rtl/SysUtils.h"
#include "watch/SettingsValues.h"

#include <windows.h>

#include <cwchar>
#include <utility>

const wchar_t* const kFolderFilesValueNames[kFolderSlotCount] = {
    L"Wardkeep Folder01 Files", L"Wardkeep Folder02 Files", L"Wardkeep Folder03 Files", L"Wardkeep Folder04 Files",
    L"Wardkeep Folder05 Files", L"Wardkeep Folder06 Files", L"Wardkeep Folder07 Files", L"Wardkeep Folder08 Files",
    L"Wardkeep Folder09 Files", L"Wardkeep Folder10 Files",
};

namespace {

// The list stored for a slot whose text is `folder`; false when there is
// none for that text, or it cannot be read whole.
bool ReadSlotList(HKEY key, size_t slot, const std::wstring& folder, std::vector<ListedFile>& files)
{
    std::vector<std::wstring> strings;
    if (!ReadStrings(key, kFolderFilesValueNames[slot], strings) || strings.empty() || strings[0] != folder ||
        strings.size() % 2 == 0)
        return false;
    for (size_t i = 1; i + 1 < strings.size(); i += 2) {
        const std::wstring& size = strings[i + 1];
        wchar_t* end = nullptr;
        const unsigned long long bytes = std::wcstoull(size.c_str(), &end, 10);
        if (size.empty() || *end != L'\0' || strings[i].empty())
            return false;
        files.push_back({folder + L"\\" + strings[i], bytes});
    }
    return true;
}

LSTATUS WriteSlotList(HKEY key, size_t slot, const std::wstring& folder, const std::vector<ListedFile>& files)
{
    if (folder.empty()) {
        const LSTATUS deleted = RegDeleteValueW(key, kFolderFilesValueNames[slot]);
        return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
    }
    std::vector<std::wstring> strings = {folder};
    const size_t prefix = folder.size() + 1;  // the slot's text and the backslash the listing joined
    for (const ListedFile& file : files) {
        strings.push_back(file.path.substr(prefix));
        strings.push_back(std::to_wstring(file.size));
    }
    return WriteStrings(key, kFolderFilesValueNames[slot], strings);
}

}  // namespace

std::vector<std::vector<ListedFile>> ListSlotFolders(const std::vector<std::wstring>& folders)
{
    std::vector<std::vector<ListedFile>> files;
    for (const std::wstring& folder : folders)
        files.push_back(ListFolderFiles({folder}));
    return files;
}

bool StoreFolderFiles(const std::vector<std::wstring>& folders, const std::vector<std::vector<ListedFile>>& files)
{
    const UniqueRegKey key = OpenSettingsKey(KEY_SET_VALUE, true);
    if (!key)
        return false;
    bool stored = true;
    for (size_t slot = 0; slot < folders.size() && slot < kFolderSlotCount && slot < files.size(); ++slot)
        stored = WriteSlotList(key.get(), slot, folders[slot], files[slot]) == ERROR_SUCCESS && stored;
    return stored;
}

std::vector<ListedFile> StartFolderFiles(const std::vector<std::wstring>& folders, bool store)
{
    const UniqueRegKey key = OpenSettingsKey(KEY_QUERY_VALUE | (store ? KEY_SET_VALUE : 0), store);
    std::vector<ListedFile> all;
    for (size_t slot = 0; slot < folders.size() && slot < kFolderSlotCount; ++slot) {
        const std::wstring& folder = folders[slot];
        if (folder.empty())
            continue;
        std::vector<ListedFile> files;
        if (!key || !ReadSlotList(key.get(), slot, folder, files)) {
            files = ListFolderFiles({folder});
            // A folder out of reach now lists nothing: no list is kept
            // for it, so that a later start lists it again.
            if (store && key && DirectoryExists(folder))
                WriteSlotList(key.get(), slot, folder, files);
        }
        for (ListedFile& file : files)
            all.push_back(std::move(file));
    }
    return all;
}

std::vector<ListedFile> AllListed(const std::vector<std::vector<ListedFile>>& files)
{
    std::vector<ListedFile> all;
    for (const std::vector<ListedFile>& slot : files)
        all.insert(all.end(), slot.begin(), slot.end());
    return all;
}
