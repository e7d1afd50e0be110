// A stand-in encryptor, a process of its own for the tests and benchmarks
// of the freeze: it gives the plain files of a folder the extension
// ".locked", one after another at a steady rate, as ransomware does to its
// victims. It touches no content and nothing outside that folder.
//
// Usage: Encryptor.exe FOLDER FILES_PER_SECOND DELAY_MS once|loop [STATUS]
//   once: each file is renamed once, then it waits to be ended.
//   loop: the names go back and forth for ever (a victim that never rests).
//   STATUS: the name of a file mapping of the caller's, which it keeps up
//   to date as an EncryptorStatus: renames, first and last rename.
// Or: Encryptor.exe host WORKER_EXE FOLDER FILES_PER_SECOND INTERVAL_MS STATUS
//   a host that starts a worker, WORKER_EXE once over FOLDER\w0, w1 ...,
//   every INTERVAL_MS, as a service host that an encryptor has taken over
//   would; the workers share STATUS.
#include <windows.h>

#include "EncryptorProcess.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

LONGLONG Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::vector<std::wstring> PlainFiles(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Starts one worker every interval, for ever, each on a folder of its own.
int Host(const std::wstring& worker, const std::wstring& folder, const std::wstring& rate, DWORD interval,
         const std::wstring& status)
{
    for (int n = 0;; ++n) {
        std::wstring line = L"Encryptor.exe \"" + folder + L"\\w" + std::to_wstring(n) + L"\" " + rate +
                            L" 0 once " + status;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (CreateProcessW(worker.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &started)) {
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
        Sleep(interval);
    }
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 7 && std::wstring(argv[1]) == L"host")
        return Host(argv[2], argv[3], argv[4], static_cast<DWORD>(_wtoi(argv[5])), argv[6]);
    if (argc < 5)
        return 2;
    const std::wstring folder = argv[1];
    const double rate = std::max(1.0, _wtof(argv[2]));
    const DWORD delay = static_cast<DWORD>(_wtoi(argv[3]));
    const bool loop = std::wstring(argv[4]) == L"loop";
    EncryptorStatus local{};
    EncryptorStatus* status = &local;
    if (argc > 5) {
        const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, argv[5]);
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(EncryptorStatus)) : nullptr;
        if (!view)
            return 3;
        status = static_cast<EncryptorStatus*>(view);
    }
    const std::vector<std::wstring> files = PlainFiles(folder);
    if (files.empty())
        return 4;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Sleep(delay);
    const LONGLONG start = Counter();
    for (long long i = 0; loop || i < static_cast<long long>(files.size()); ++i) {
        const LONGLONG due = start + static_cast<LONGLONG>(static_cast<double>(i) * frequency.QuadPart / rate);
        // Waits without taking a core from the program it attacks.
        for (LONGLONG now = Counter(); now < due; now = Counter()) {
            if ((due - now) * 1000 > frequency.QuadPart * 3 / 2)
                Sleep(1);
            else
                SwitchToThread();
        }
        const std::wstring& name = files[static_cast<size_t>(i % static_cast<long long>(files.size()))];
        const bool back = (i / static_cast<long long>(files.size())) % 2 == 1;
        const std::wstring locked = name + L".locked";
        if (!(back ? MoveFileW(locked.c_str(), name.c_str()) : MoveFileW(name.c_str(), locked.c_str())))
            continue;
        const LONGLONG now = Counter();
        if (status->renamed == 0)
            status->firstRename = now;
        status->lastRename = now;
        InterlockedIncrement(&status->renamed);
    }
    for (;;)
        Sleep(INFINITE);
}
