// The system's list of processes in a room kept from one list to the next,
// as the freeze's sweep and the lockdown keep theirs: each list holds what
// runs then, and nothing of the list before.
#include "rtl/Process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A copy of this test program, started suspended, so that it never runs.
UniqueKernelHandle StartSuspendedCopy(DWORD& id)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started))
        return UniqueKernelHandle();
    CloseHandle(started.hThread);
    id = started.dwProcessId;
    return UniqueKernelHandle(started.hProcess);
}

}  // namespace

TEST(ProcessListRoom, EachListInAKeptRoomHoldsWhatRunsThen)
{
    ProcessListRoom room;
    const auto listed = [&room](DWORD id) {
        bool found = false, ownFound = false;
        EXPECT_TRUE(WithRunningProcesses(room, [&](std::span<const RunningProcess> processes) {
            for (const RunningProcess& entry : processes) {
                found = found || entry.id == id;
                ownFound = ownFound || entry.id == GetCurrentProcessId();
            }
        }));
        EXPECT_TRUE(ownFound) << "the test program itself";
        return found;
    };
    DWORD id = 0;
    UniqueKernelHandle child = StartSuspendedCopy(id);
    ASSERT_TRUE(child) << GetLastError();
    EXPECT_TRUE(listed(id)) << "a process started before the list";
    TerminateProcess(child.get(), 0);
    ASSERT_EQ(WaitForSingleObject(child.get(), 5000), WAIT_OBJECT_0);
    child.reset();
    EXPECT_FALSE(listed(id)) << "a process that ended before the list, kept from the list before";
}
