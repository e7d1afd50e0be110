#include "rtl/SysUtils.h"

#include "rtl/Exception.h"
#include "rtl/Handle.h"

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

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
            return false;
        // Access denied and the like: the directory entry may still be there.
        WIN32_FIND_DATAW entry;
        UniqueFindHandle search(FindFirstFileW(path.c_str(), &entry));
        return search && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    // A link: present when its target can be opened, or is held open by another program.
    UniqueFileHandle target(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return target || GetLastError() == ERROR_SHARING_VIOLATION;
}
