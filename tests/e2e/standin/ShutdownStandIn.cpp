// Stands in for system32\shutdown.exe in the end-to-end test's own Wine
// prefix: instead of shutting anything down it appends its command line, in
// UTF-8, as one line to C:\shutdown-record.txt and exits with code 0.
#include <windows.h>

#include <string>

namespace {

constexpr const wchar_t* kRecordPath = L"C:\\shutdown-record.txt";

std::string ToUtf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the final null
    return utf8;
}

}  // namespace

int wmain()
{
    const std::string line = ToUtf8(GetCommandLineW()) + "\n";
    // Appending writes land at the end as one piece, also when several
    // copies record at once.
    const HANDLE record = CreateFileW(kRecordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    const BOOL ok = WriteFile(record, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(record);
    return ok && written == line.size() ? 0 : 3;
}
