// The stand-in encryptor as its callers see it: the status it keeps up to
// date in their file mapping, and a process of it started and ended.
#pragma once

#include "rtl/Handle.h"

#include <string>
#include <vector>

// Times are the performance counter's, the same in every process of the
// machine.
struct EncryptorStatus {
    volatile LONG renamed;
    volatile LONGLONG firstRename;
    volatile LONGLONG lastRename;
};

// One encryptor process over a folder; ended, if it still runs, with this
// object. Frozen, it can still be ended.
class EncryptorProcess {
public:
    // `program`: Encryptor.exe; `once`: each file renamed once, else back
    // and forth for ever.
    EncryptorProcess(const std::wstring& program, const std::wstring& folder, double filesPerSecond, DWORD delayMs,
                     bool once)
    {
        Start(program, L"Encryptor.exe \"" + folder + L"\" " + std::to_wstring(filesPerSecond) + L" " +
                           std::to_wstring(delayMs) + (once ? L" once" : L" loop"));
    }
    // `host`, a copy of Encryptor.exe, starts `worker` once over
    // folder\w0, w1 ... every `intervalMs`; the workers share the status.
    struct AsHost {};
    EncryptorProcess(AsHost, const std::wstring& host, const std::wstring& worker, const std::wstring& folder,
                     double filesPerSecond, DWORD intervalMs)
    {
        Start(host, L"Encryptor.exe host \"" + worker + L"\" \"" + folder + L"\" " + std::to_wstring(filesPerSecond) +
                        L" " + std::to_wstring(intervalMs));
    }
    // A walk of the tree below `root` (Encryptor.cpp): `order` is asis,
    // files or folders.
    struct Walking {};
    EncryptorProcess(Walking, const std::wstring& program, const std::wstring& root, double filesPerSecond,
                     const std::wstring& order)
    {
        Start(program, L"Encryptor.exe walk \"" + root + L"\" " + std::to_wstring(filesPerSecond) + L" " + order);
    }
    ~EncryptorProcess()
    {
        End();
        if (status_)
            UnmapViewOfFile(const_cast<EncryptorStatus*>(status_));
    }
    EncryptorProcess(const EncryptorProcess&) = delete;
    EncryptorProcess& operator=(const EncryptorProcess&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    LONG Renamed() const { return status_ ? status_->renamed : 0; }
    LONGLONG FirstRename() const { return status_ ? status_->firstRename : 0; }
    LONGLONG LastRename() const { return status_ ? status_->lastRename : 0; }
    bool Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    void End()
    {
        if (!process_)
            return;
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), 5000);
        process_.reset();
    }

private:
    // Starts `program` with `line` and the name of the status's mapping.
    void Start(const std::wstring& program, const std::wstring& line)
    {
        static LONG made = 0;
        const std::wstring name = L"Local\\wardkeep-encryptor-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(InterlockedIncrement(&made));
        mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(EncryptorStatus),
                                          name.c_str()));
        if (!mapping_)
            return;
        status_ = static_cast<EncryptorStatus*>(
            MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, sizeof(EncryptorStatus)));
        const std::wstring whole = line + L" " + name;
        std::vector<wchar_t> buffer(whole.begin(), whole.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (status_ && CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &started)) {
            process_.reset(started.hProcess);
            id_ = started.dwProcessId;
            CloseHandle(started.hThread);
        }
    }

    UniqueKernelHandle mapping_;
    volatile EncryptorStatus* status_ = nullptr;
    UniqueKernelHandle process_;
    DWORD id_ = 0;
};
