// Stands in for system32\shutdown.exe in the end-to-end test's own Wine
// prefix: instead of shutting anything down it appends its command line, in
// UTF-8, as one line to C:\shutdown-record.txt and exits with code 0. It can
// also time its own start (below).
#include <windows.h>

#include <cstdio>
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

// The stand-in's own start under Wine, which is part of every time from a
// rename to a record: "/wardkeep-time-start" starts a copy of itself as the
// program would, and prints the milliseconds until that copy's record line.
int TimeOwnStart()
{
    const auto records = [] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return GetFileAttributesExW(kRecordPath, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    };
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t commandLine[] = L"shutdown /wardkeep-timed";
    const DWORD before = records();
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 4;
    do {
        Sleep(1);
        QueryPerformanceCounter(&now);
    } while (records() == before && now.QuadPart - start.QuadPart < 10 * frequency.QuadPart);
    std::printf("%lld\n", (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"/wardkeep-time-start")
        return TimeOwnStart();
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
