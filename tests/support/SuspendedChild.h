// A process of the tests, started suspended: it is in the system's list
// and never runs.
#pragma once

#include "rtl/Handle.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// A process started suspended: it is in the list and never runs. Ended
// when it goes.
class SuspendedChild {
public:
    // A copy of this test program under another name, as a child of
    // `parent` where one is given.
    SuspendedChild(const TempFolder& folder, const wchar_t* name, HANDLE parent = nullptr) : image_(folder / name)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        EXPECT_TRUE(CopyFileW(self, image_.c_str(), FALSE)) << GetLastError();
        Start(parent);
    }
    // `image` itself, as a child of `parent` where one is given.
    explicit SuspendedChild(std::wstring image, HANDLE parent = nullptr) : image_(std::move(image)) { Start(parent); }
    ~SuspendedChild()
    {
        if (process_)
            TerminateProcess(process_.get(), 0);
    }
    SuspendedChild(const SuspendedChild&) = delete;
    SuspendedChild& operator=(const SuspendedChild&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    HANDLE Process() const { return process_.get(); }
    const std::wstring& Image() const { return image_; }

private:
    void Start(HANDLE parent)
    {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        std::vector<BYTE> attributes;
        if (parent) {
            SIZE_T bytes = 0;
            InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
            attributes.resize(bytes);
            startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
            EXPECT_TRUE(InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &bytes)) << GetLastError();
            EXPECT_TRUE(UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                                  &parent, sizeof(parent), nullptr, nullptr))
                << GetLastError();
        }
        PROCESS_INFORMATION started{};
        std::wstring line = L"\"" + image_ + L"\"";
        const DWORD flags = CREATE_SUSPENDED | (parent ? EXTENDED_STARTUPINFO_PRESENT : 0);
        if (CreateProcessW(image_.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                           &startup.StartupInfo, &started)) {
            process_.reset(started.hProcess);
            thread_.reset(started.hThread);
            id_ = started.dwProcessId;
        }
        if (parent)
            DeleteProcThreadAttributeList(startup.lpAttributeList);
    }

    std::wstring image_;
    UniqueKernelHandle process_, thread_;
    DWORD id_ = 0;
};
