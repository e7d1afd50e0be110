#include "watch/PlacedPlaces.h"

#include "rtl/Handle.h"
#include "rtl/SysUtils.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr const wchar_t* kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const wchar_t* kSyncRootManager = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";
constexpr const wchar_t* kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const wchar_t* kOneDriveAccounts = L"Software\\Microsoft\\OneDrive\\Accounts";
constexpr const wchar_t* kDownloadsValue = L"{374DE290-123F-4565-9164-39C4925E467B}";

// A folder that a cloud client fills on demand, or one that leads
// elsewhere (a junction, a link, a mount point): not surely local.
constexpr DWORD kRecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr DWORD kRecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr DWORD kNotSurelyLocal =
    FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess;

// The shell folders that get decoys: the value under User Shell Folders and
// the folder's default name in the profile.
struct ShellFolder {
    const wchar_t* value;
    const wchar_t* defaultName;
};
constexpr ShellFolder kPlacedShellFolders[] = {{L"Desktop", L"Desktop"},
                                               {L"Personal", L"Documents"},
                                               {L"My Pictures", L"Pictures"},
                                               {L"My Music", L"Music"},
                                               {L"My Video", L"Videos"}};

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// `path` is `folder` or lies inside it, compared as the file system does.
bool Inside(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty())
        return false;
    const std::wstring upperPath = UpperCase(WithoutTrailingBackslash(path));
    std::wstring upperFolder = UpperCase(WithoutTrailingBackslash(folder));
    if (upperPath == upperFolder)
        return true;
    if (upperFolder.back() != L'\\')
        upperFolder += L'\\';
    return upperPath.rfind(upperFolder, 0) == 0;
}

bool HasRecycleBin(const std::wstring& path)
{
    const std::wstring upper = UpperCase(path) + L"\\";
    return upper.find(L"\\$RECYCLE.BIN\\") != std::wstring::npos || upper.find(L"\\RECYCLER\\") != std::wstring::npos;
}

std::wstring Expand(const std::wstring& text)
{
    wchar_t expanded[MAX_PATH * 2] = {};
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH * 2);
    return length == 0 || length > MAX_PATH * 2 ? std::wstring() : std::wstring(expanded);
}

// A string value of an open key, bounded; none where it is missing or of
// another type.
std::wstring ReadText(HKEY key, const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t), type = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    return value;
}

UniqueRegKey OpenKey(HKEY root, const std::wstring& path)
{
    HKEY opened = nullptr;
    return UniqueRegKey(RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS ? opened : nullptr);
}

std::vector<std::wstring> SubkeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

// Every string value's data: the sync roots of one provider, one value
// per user.
std::vector<std::wstring> ValueTexts(HKEY key)
{
    std::vector<std::wstring> texts;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        wchar_t data[MAX_PATH * 2] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t), type = REG_NONE;
        const LSTATUS status =
            RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            break;
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            texts.push_back(data);
    }
    return texts;
}

struct Profile {
    std::wstring sid;
    std::wstring folder;
};

// The profiles of user accounts the system lists (not the system's own
// service accounts).
std::vector<Profile> Profiles()
{
    std::vector<Profile> profiles;
    const UniqueRegKey list = OpenKey(HKEY_LOCAL_MACHINE, kProfileList);
    if (!list)
        return profiles;
    for (const std::wstring& sid : SubkeyNames(list.get())) {
        if (sid.rfind(L"S-1-5-21-", 0) != 0)
            continue;
        const UniqueRegKey profile = OpenKey(list.get(), sid);
        if (!profile)
            continue;
        const std::wstring folder = Expand(ReadText(profile.get(), L"ProfileImagePath"));
        if (!folder.empty())
            profiles.push_back({sid, folder});
    }
    return profiles;
}

// One shell folder of a profile as its user's settings say; the default
// where the user's settings are not loaded (no one logged on with them)
// or have no such value.
std::wstring ShellFolderOf(const Profile& profile, HKEY userFolders, const wchar_t* value, const wchar_t* defaultName)
{
    std::wstring text = userFolders ? ReadText(userFolders, value) : std::wstring();
    if (text.empty())
        return profile.folder + L"\\" + defaultName;
    // The user's own profile, not the one of the process that reads it.
    const std::wstring variable = L"%USERPROFILE%";
    if (UpperCase(text.substr(0, variable.size())) == variable)
        text = profile.folder + text.substr(variable.size());
    return Expand(text);
}

void AddOnce(std::vector<std::wstring>& folders, const std::wstring& folder)
{
    for (const std::wstring& known : folders)
        if (lstrcmpiW(known.c_str(), folder.c_str()) == 0)
            return;
    folders.push_back(folder);
}

}  // namespace

PlaceVerdict JudgePlace(const std::wstring& folder, const PlaceContext& context)
{
    // A drive letter's path, nothing else: no share, no device path.
    const bool drivePath = folder.size() >= 3 && ((folder[0] >= L'A' && folder[0] <= L'Z') ||
                                                  (folder[0] >= L'a' && folder[0] <= L'z')) &&
                           folder[1] == L':' && folder[2] == L'\\';
    if (!drivePath)
        return PlaceVerdict::NotLocal;
    const std::wstring root = folder.substr(0, 3);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
        return PlaceVerdict::NotLocal;
    if (HasRecycleBin(folder))
        return PlaceVerdict::NeverHere;
    for (const std::wstring& never : context.neverFolders)
        if (Inside(folder, never))
            return PlaceVerdict::NeverHere;
    for (const std::wstring& syncRoot : context.syncRoots)
        if (Inside(folder, syncRoot))
            return PlaceVerdict::UnderSyncRoot;
    std::wstring step = WithoutTrailingBackslash(folder);
    if (!DirectoryExists(step))
        return PlaceVerdict::NotAFolder;
    // The folder and each one above it, up to the drive's root.
    while (step.size() > 3) {
        const DWORD stepAttributes = GetFileAttributesW(step.c_str());
        if (stepAttributes == INVALID_FILE_ATTRIBUTES || (stepAttributes & kNotSurelyLocal))
            return PlaceVerdict::NotLocal;
        const size_t slash = step.find_last_of(L'\\');
        step = slash <= 2 ? root : step.substr(0, slash);
    }
    return PlaceVerdict::Placed;
}

PlaceContext SystemPlaceContext()
{
    PlaceContext context;
    if (const UniqueRegKey manager = OpenKey(HKEY_LOCAL_MACHINE, kSyncRootManager))
        for (const std::wstring& provider : SubkeyNames(manager.get()))
            if (const UniqueRegKey roots = OpenKey(manager.get(), provider + L"\\UserSyncRoots"))
                for (const std::wstring& root : ValueTexts(roots.get()))
                    context.syncRoots.push_back(Expand(root));
    for (const Profile& profile : Profiles()) {
        const UniqueRegKey userFolders = OpenKey(HKEY_USERS, profile.sid + L"\\" + kUserShellFolders);
        context.neverFolders.push_back(ShellFolderOf(profile, userFolders.get(), kDownloadsValue, L"Downloads"));
        if (const UniqueRegKey accounts = OpenKey(HKEY_USERS, profile.sid + L"\\" + kOneDriveAccounts))
            for (const std::wstring& account : SubkeyNames(accounts.get()))
                if (const UniqueRegKey opened = OpenKey(accounts.get(), account))
                    if (std::wstring folder = ReadText(opened.get(), L"UserFolder"); !folder.empty())
                        context.syncRoots.push_back(folder);
    }
    return context;
}

std::vector<std::wstring> SystemPlaces()
{
    const PlaceContext context = SystemPlaceContext();
    std::vector<std::wstring> places;
    for (const Profile& profile : Profiles()) {
        const UniqueRegKey userFolders = OpenKey(HKEY_USERS, profile.sid + L"\\" + kUserShellFolders);
        for (const ShellFolder& shellFolder : kPlacedShellFolders) {
            const std::wstring folder =
                ShellFolderOf(profile, userFolders.get(), shellFolder.value, shellFolder.defaultName);
            if (!folder.empty() && JudgePlace(folder, context) == PlaceVerdict::Placed)
                AddOnce(places, WithoutTrailingBackslash(folder));
        }
    }
    wchar_t drives[128] = {};
    const DWORD length = GetLogicalDriveStringsW(127, drives);
    for (const wchar_t* drive = drives; length > 0 && length < 128 && *drive; drive += lstrlenW(drive) + 1)
        if (JudgePlace(drive, context) == PlaceVerdict::Placed)
            AddOnce(places, drive);
    return places;
}
