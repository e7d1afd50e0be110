// Stands in for system32\shutdown.exe in the end-to-end test's own Wine
// prefix: instead of shutting anything down it appends its command line, in
// UTF-8, as one line to C:\shutdown-record.txt and exits with code 0. It can
// also time its own start (below), and stay alive a while as a real
// shutdown does (below).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const wchar_t* kRecordPath = L"C:\\shutdown-record.txt";
constexpr const wchar_t* kLivesPath = L"C:\\shutdown-lives.txt";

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

// Appends one line; appending writes land at the end as one piece, also
// when several copies record at once.
bool AppendLine(const wchar_t* path, const std::string& line)
{
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size();
}

// A real shutdown lives on for a while as it asks the system to go down.
// With WK_STANDIN_LIVE_MS set, the stand-in does too, and records in
// C:\shutdown-lives.txt "started PID" and, once that time is up, "ended
// PID": a copy that was frozen meanwhile never records its end.
DWORD LiveMilliseconds()
{
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"WK_STANDIN_LIVE_MS", value, 16);
    return length > 0 && length < 16 ? static_cast<DWORD>(_wtoi(value)) : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"/wardkeep-time-start")
        return TimeOwnStart();
    const DWORD live = LiveMilliseconds();
    const std::string pid = std::to_string(GetCurrentProcessId());
    if (live > 0 && !AppendLine(kLivesPath, "started " + pid + "\n"))
        return 2;
    if (!AppendLine(kRecordPath, ToUtf8(GetCommandLineW()) + "\n"))
        return 3;
    if (live > 0) {
        Sleep(live);
        if (!AppendLine(kLivesPath, "ended " + pid + "\n"))
            return 2;
    }
    return 0;
}
