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
// Or: Encryptor.exe walk ROOT FILES_PER_SECOND asis|files|folders STATUS
//   walks the tree below ROOT as common families do: depth first, each
//   folder listed when it is entered, its entries in the order NTFS lists
//   them (upper-cased names), hidden ones as any other, AppData and the
//   system's folders skipped; asis takes a folder's entries as they come,
//   files its plain files first, folders its subfolders first. Each plain
//   file gets ".locked" once, at the steady rate.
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

// Waits until the counter reaches `due`, without taking a core from the
// program it attacks.
void WaitUntil(LONGLONG due, const LARGE_INTEGER& frequency)
{
    for (LONGLONG now = Counter(); now < due; now = Counter()) {
        if ((due - now) * 1000 > frequency.QuadPart * 3 / 2)
            Sleep(1);
        else
            SwitchToThread();
    }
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

// The depth-first walk of the "walk" usage, renaming at a steady rate.
class Walk {
public:
    enum class Order { AsTheyCome, FilesFirst, FoldersFirst };
    Walk(double rate, Order order, EncryptorStatus& status) : rate_(rate), order_(order), status_(status)
    {
        QueryPerformanceFrequency(&frequency_);
        start_ = Counter();
    }

    void Folder(const std::wstring& folder)
    {
        struct Entry {
            std::wstring name;
            bool folder;
        };
        std::vector<Entry> entries;
        WIN32_FIND_DATAW found{};
        const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        } while (FindNextFileW(find, &found));
        FindClose(find);
        // NTFS's order; Wine lists in the host's.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_LESS_THAN;
        });
        for (int pass = 0; pass < 2; ++pass)
            for (const Entry& entry : entries) {
                const bool take = order_ == Order::AsTheyCome ? pass == 0
                                  : order_ == Order::FilesFirst ? entry.folder == (pass == 1)
                                                                : entry.folder == (pass == 0);
                if (!take)
                    continue;
                const std::wstring path = folder + L"\\" + entry.name;
                if (!entry.folder)
                    Rename(path);
                else if (!Skipped(entry.name))
                    Folder(path);
            }
    }

private:
    static bool Skipped(const std::wstring& name)
    {
        for (const wchar_t* skipped : {L"AppData", L"Windows", L"Program Files", L"Program Files (x86)",
                                       L"ProgramData", L"$Recycle.Bin", L"System Volume Information"})
            if (lstrcmpiW(name.c_str(), skipped) == 0)
                return true;
        return false;
    }

    void Rename(const std::wstring& path)
    {
        if (path.size() > 7 && path.compare(path.size() - 7, 7, L".locked") == 0)
            return;
        WaitUntil(start_ + static_cast<LONGLONG>(static_cast<double>(done_) * frequency_.QuadPart / rate_), frequency_);
        ++done_;
        if (!MoveFileW(path.c_str(), (path + L".locked").c_str()))
            return;
        const LONGLONG now = Counter();
        if (status_.renamed == 0)
            status_.firstRename = now;
        status_.lastRename = now;
        InterlockedIncrement(&status_.renamed);
    }

    double rate_;
    Order order_;
    EncryptorStatus& status_;
    LARGE_INTEGER frequency_{};
    LONGLONG start_ = 0;
    long long done_ = 0;
};

EncryptorStatus* MappedStatus(const wchar_t* name)
{
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(EncryptorStatus)) : nullptr;
    return static_cast<EncryptorStatus*>(view);
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 6 && std::wstring(argv[1]) == L"walk") {
        EncryptorStatus* status = MappedStatus(argv[5]);
        if (!status)
            return 3;
        const std::wstring order = argv[4];
        Walk walk(std::max(1.0, _wtof(argv[3])),
                  order == L"files"     ? Walk::Order::FilesFirst
                  : order == L"folders" ? Walk::Order::FoldersFirst
                                        : Walk::Order::AsTheyCome,
                  *status);
        std::wstring root = argv[2];
        if (!root.empty() && root.back() == L'\\')
            root.pop_back();  // a drive's root is walked as "D:"
        walk.Folder(root);
        for (;;)
            Sleep(INFINITE);
    }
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
        status = MappedStatus(argv[5]);
        if (!status)
            return 3;
    }
    const std::vector<std::wstring> files = PlainFiles(folder);
    if (files.empty())
        return 4;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Sleep(delay);
    const LONGLONG start = Counter();
    for (long long i = 0; loop || i < static_cast<long long>(files.size()); ++i) {
        WaitUntil(start + static_cast<LONGLONG>(static_cast<double>(i) * frequency.QuadPart / rate), frequency);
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
