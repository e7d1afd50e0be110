#include "rtl/SysUtils.h"

#include "rtl/Exception.h"
#include "rtl/Handle.h"
#include "rtl/NewerApi.h"

#include <shellapi.h>

#include <vector>

std::wstring SysErrorMessage(DWORD errorCode)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, errorCode, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    UniqueLocalMemory owner(text);
    if (length == 0)
        return L"system error " + std::to_wstring(errorCode);
    std::wstring systemText(text, length);
    while (!systemText.empty() && (systemText.back() == L'\n' || systemText.back() == L'\r'))
        systemText.pop_back();
    return systemText;
}

void RaiseOSError(const std::wstring& what, DWORD errorCode)
{
    throw EOSError(what + L": " + SysErrorMessage(errorCode), errorCode);
}

namespace {

std::wstring FormatWith(int (WINAPI* format)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int),
                        DWORD flags, const SYSTEMTIME& time)
{
    wchar_t buffer[128];
    const int length = format(LOCALE_USER_DEFAULT, flags, &time, nullptr, buffer, 128);
    return length > 0 ? std::wstring(buffer, length - 1) : std::wstring();
}

}  // namespace

std::wstring FormatTimeStamp(const SYSTEMTIME& time)
{
    std::wstring text = FormatWith(GetDateFormatW, DATE_SHORTDATE, time);
    if (time.wHour != 0 || time.wMinute != 0 || time.wSecond != 0 || time.wMilliseconds != 0)
        text += L" " + FormatWith(GetTimeFormatW, 0, time);
    return text;
}

std::wstring TimeStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatTimeStamp(now);
}

std::wstring DateText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatWith(GetDateFormatW, DATE_SHORTDATE, now);
}

std::wstring TimeText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatWith(GetTimeFormatW, 0, now);
}

std::wstring ExpandFileName(const std::wstring& fileName)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(fileName.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return fileName;
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

namespace {

std::vector<std::wstring> CommandLineArguments()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    UniqueLocalMemory owner(arguments);
    std::vector<std::wstring> result;
    for (int i = 0; arguments && i < count; ++i)
        result.emplace_back(arguments[i]);
    return result;
}

std::wstring ModuleFileName()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

int ParamCount()
{
    const auto arguments = CommandLineArguments();
    return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1;
}

std::wstring ParamStr(int index)
{
    if (index == 0)
        return ModuleFileName();
    const auto arguments = CommandLineArguments();
    return index > 0 && index < static_cast<int>(arguments.size()) ? arguments[index] : std::wstring();
}

namespace {

// The rule's numbers are those of the system's headers.
static_assert(SystemError::FileNotFound == ERROR_FILE_NOT_FOUND && SystemError::PathNotFound == ERROR_PATH_NOT_FOUND &&
              SystemError::AccessDenied == ERROR_ACCESS_DENIED && SystemError::InvalidDrive == ERROR_INVALID_DRIVE &&
              SystemError::BadUnit == ERROR_BAD_UNIT && SystemError::NotReady == ERROR_NOT_READY &&
              SystemError::GenFailure == ERROR_GEN_FAILURE && SystemError::SharingViolation == ERROR_SHARING_VIOLATION &&
              SystemError::WrongDisk == ERROR_WRONG_DISK && SystemError::RemNotList == ERROR_REM_NOT_LIST &&
              SystemError::BadNetpath == ERROR_BAD_NETPATH && SystemError::NetworkBusy == ERROR_NETWORK_BUSY &&
              SystemError::DevNotExist == ERROR_DEV_NOT_EXIST && SystemError::BadNetResp == ERROR_BAD_NET_RESP &&
              SystemError::UnexpNetErr == ERROR_UNEXP_NET_ERR && SystemError::NetnameDeleted == ERROR_NETNAME_DELETED &&
              SystemError::NetworkAccessDenied == ERROR_NETWORK_ACCESS_DENIED &&
              SystemError::BadDevType == ERROR_BAD_DEV_TYPE && SystemError::BadNetName == ERROR_BAD_NET_NAME && SystemError::ReqNotAccep == ERROR_REQ_NOT_ACCEP &&
              SystemError::SemTimeout == ERROR_SEM_TIMEOUT && SystemError::InvalidName == ERROR_INVALID_NAME &&
              SystemError::BadPathname == ERROR_BAD_PATHNAME &&
              SystemError::FilenameExcedRange == ERROR_FILENAME_EXCED_RANGE &&
              SystemError::VcDisconnected == ERROR_VC_DISCONNECTED && SystemError::Directory == ERROR_DIRECTORY &&
              SystemError::DeletePending == ERROR_DELETE_PENDING &&
              SystemError::UnrecognizedVolume == ERROR_UNRECOGNIZED_VOLUME &&
              SystemError::FileInvalid == ERROR_FILE_INVALID && SystemError::MediaChanged == ERROR_MEDIA_CHANGED &&
              SystemError::NoMediaInDrive == ERROR_NO_MEDIA_IN_DRIVE && SystemError::IoDevice == ERROR_IO_DEVICE &&
              SystemError::DeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED &&
              SystemError::BadDevice == ERROR_BAD_DEVICE && SystemError::ConnectionUnavail == ERROR_CONNECTION_UNAVAIL &&
              SystemError::NoNetOrBadPath == ERROR_NO_NET_OR_BAD_PATH &&
              SystemError::SessionCredentialConflict == ERROR_SESSION_CREDENTIAL_CONFLICT &&
              SystemError::NoNetwork == ERROR_NO_NETWORK && SystemError::ConnectionRefused == ERROR_CONNECTION_REFUSED &&
              SystemError::NetworkUnreachable == ERROR_NETWORK_UNREACHABLE &&
              SystemError::HostUnreachable == ERROR_HOST_UNREACHABLE &&
              SystemError::ConnectionAborted == ERROR_CONNECTION_ABORTED &&
              SystemError::LogonFailure == ERROR_LOGON_FAILURE && SystemError::Timeout == ERROR_TIMEOUT &&
              SystemError::DeviceRemoved == ERROR_DEVICE_REMOVED &&
              SystemError::CantResolveFilename == ERROR_CANT_RESOLVE_FILENAME &&
              SystemError::NotConnected == ERROR_NOT_CONNECTED &&
              SystemError::DeviceNotAvailable == ERROR_DEVICE_NOT_AVAILABLE);

static_assert(FileAttribute::Directory == FILE_ATTRIBUTE_DIRECTORY &&
              FileAttribute::ReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);

// The file system's answers to the existence test's queries.
class SystemPathQueries final : public PathQueries {
public:
    PathAnswer Attributes(const std::wstring& path) override
    {
        PathAnswer answer;
        answer.attributes = GetFileAttributesW(path.c_str());
        answer.ok = answer.attributes != INVALID_FILE_ATTRIBUTES;
        if (!answer.ok)
            Failed(answer);
        return answer;
    }
    PathAnswer Entry(const std::wstring& path) override
    {
        PathAnswer answer;
        WIN32_FIND_DATAW entry;
        UniqueFindHandle search(FindFirstFileW(path.c_str(), &entry));
        answer.ok = static_cast<bool>(search);
        if (!answer.ok) {
            Failed(answer);
            return answer;
        }
        answer.attributes = entry.dwFileAttributes;
        // The entry's reparse tag, which FindFirstFileW gives in its first reserved field.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            answer.reparseTag = entry.dwReserved0;
        return answer;
    }
    PathAnswer OpenTarget(const std::wstring& path) override
    {
        PathAnswer answer;
        UniqueFileHandle target(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        answer.ok = static_cast<bool>(target);
        if (!answer.ok)
            Failed(answer);
        return answer;
    }
    bool IsRemote(const std::wstring& path) override { return IsRemotePath(path); }

private:
    // The error of the call just failed, and whether the status beneath it
    // is a delete pending, which Windows gives as access denied.
    static void Failed(PathAnswer& answer)
    {
        answer.error = GetLastError();
        constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
        answer.deletePending = answer.error == ERROR_ACCESS_DENIED && Newer().RtlGetLastNtStatus &&
                               Newer().RtlGetLastNtStatus() == kStatusDeletePending;
    }
};

}  // namespace

bool IsRemotePath(const std::wstring& path)
{
    if (IsUncPath(path))
        return true;
    const std::wstring root = PathRoot(path);
    return !root.empty() && GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

FilePresence TestFilePresence(const std::wstring& path)
{
    SystemPathQueries queries;
    return TestFilePresenceWith(path, queries);
}

bool FileExists(const std::wstring& path) { return TestFilePresence(path) == FilePresence::Present; }

std::wstring UpperCase(std::wstring text)
{
    if (!text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool DirectoryExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
