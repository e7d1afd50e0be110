#include "app/InstallLocation.h"

#include "rtl/AccessList.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>
#include <vector>

namespace {

// Administrators, SYSTEM and TrustedInstaller.
constexpr const wchar_t* kTrustedSids[] = {
    L"S-1-5-32-544",
    L"S-1-5-18",
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

// The rights that change an object or what it holds: write or add a file,
// append or add a folder, delete it, delete an entry in it, change its
// permissions or its owner.
constexpr ACCESS_MASK kChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
// Those that take away or re-permission what lies below a folder.
constexpr ACCESS_MASK kReplaceRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;

bool IsTrusted(PSID sid)
{
    if (sid == nullptr || !IsValidSid(sid))
        return false;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return false;
    const UniqueLocalMemory held(text);
    for (const wchar_t* trusted : kTrustedSids)
        if (lstrcmpiW(text, trusted) == 0)
            return true;
    return false;
}

// The folders above a path, nearest first: "C:\a\b\x.exe" gives "C:\a\b",
// "C:\a" and "C:\"; a share's path stops at "\\server\share\".
std::vector<std::wstring> FoldersAbove(const std::wstring& path)
{
    std::vector<std::wstring> folders;
    const bool share = path.rfind(L"\\\\", 0) == 0;
    // The end of the root: after "C:" or after "\\server\share".
    size_t rootEnd = 2;
    if (share) {
        const size_t server = path.find(L'\\', 2);
        const size_t shareEnd = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        if (shareEnd == std::wstring::npos)
            return folders;
        rootEnd = shareEnd;
    }
    for (size_t slash = path.find_last_of(L'\\'); slash != std::wstring::npos && slash > rootEnd;
         slash = path.find_last_of(L'\\', slash - 1))
        folders.push_back(path.substr(0, slash));
    if (path.size() > rootEnd)
        folders.push_back(path.substr(0, rootEnd) + L"\\");
    return folders;
}

SecurityDescriptorReader& ReaderOverride()
{
    static SecurityDescriptorReader reader;
    return reader;
}

UniqueLocalMemory ReadDescriptor(const std::wstring& path)
{
    if (ReaderOverride())
        return ReaderOverride()(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return UniqueLocalMemory();
    return UniqueLocalMemory(descriptor);
}

bool DescribedSafe(const std::wstring& path, PathRole role)
{
    const UniqueLocalMemory descriptor = ReadDescriptor(path);
    return descriptor && OnlyAdministratorsMayChange(descriptor.get(), role);
}

InstallLocationCheck& CheckOverride()
{
    static InstallLocationCheck check;
    return check;
}

}  // namespace

bool OnlyAdministratorsMayChange(PSECURITY_DESCRIPTOR descriptor, PathRole role)
{
    const GENERIC_MAPPING fileRights{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    return OnlyTrustedMayUse(descriptor, role == PathRole::FolderAbove ? kReplaceRights : kChangeRights, fileRights,
                             IsTrusted);
}

bool OnlyAdministratorsMayReplace(const std::wstring& exePath)
{
    if (!DescribedSafe(exePath, PathRole::ProgramFile))
        return false;
    const std::vector<std::wstring> folders = FoldersAbove(exePath);
    if (folders.empty())
        return false;
    for (size_t i = 0; i < folders.size(); ++i)
        if (!DescribedSafe(folders[i], i == 0 ? PathRole::ProgramFolder : PathRole::FolderAbove))
            return false;
    return true;
}

bool InstallLocationIsSafe(const std::wstring& exePath)
{
    if (CheckOverride())
        return CheckOverride()(exePath);
    return OnlyAdministratorsMayReplace(exePath);
}

void SetInstallLocationCheck(InstallLocationCheck check) { CheckOverride() = std::move(check); }

void SetSecurityDescriptorReader(SecurityDescriptorReader reader) { ReaderOverride() = std::move(reader); }
