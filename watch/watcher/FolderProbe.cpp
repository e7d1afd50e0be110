#include "watch/watcher/FolderProbe.h"

#include <string_view>

namespace {

constexpr std::wstring_view kLongForm = L"\\\\?\\";

std::wstring_view WithoutLongForm(const std::wstring& text)
{
    return text.starts_with(kLongForm) ? std::wstring_view(text).substr(kLongForm.size()) : text;
}

// The handle's path now, its volume named as `volumeName` asks.
std::wstring FinalPathOf(HANDLE handle, DWORD volumeName)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | volumeName);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the length asked for, with its null
    }
}

}  // namespace

std::wstring DriveOfText(const std::wstring& text)
{
    const std::wstring_view path = WithoutLongForm(text);
    if (path.size() < 2 || path[1] != L':')
        return {};
    wchar_t letter = path[0];
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z')
        return {};
    return std::wstring{letter, L':'};
}

bool IsRemote(const std::wstring& text)
{
    const std::wstring_view path = WithoutLongForm(text);
    if (path.starts_with(L"\\\\") || (path.size() < text.size() && path.starts_with(L"UNC\\")))
        return true;
    const std::wstring drive = DriveOfText(text);
    return !drive.empty() && GetDriveTypeW((drive + L"\\").c_str()) == DRIVE_REMOTE;
}

std::wstring FinalPath(HANDLE handle) { return FinalPathOf(handle, VOLUME_NAME_NT); }

std::wstring VolumePath(HANDLE handle) { return FinalPathOf(handle, VOLUME_NAME_GUID); }

FolderIdentity IdentityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return {};
    return {information.dwVolumeSerialNumber,
            (ULONGLONG(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

UniqueFileHandle OpenFolderHandle(const std::wstring& text)
{
    return UniqueFileHandle(CreateFileW(text.c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
}
