// The system's list of processes in a room kept from one list to the next,
// as the freeze's sweep and the lockdown keep theirs: each list holds what
// runs then, and nothing of the list before.
#include "rtl/Process.h"
#include "support/SuspendedChild.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring ThisProgram()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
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
    {
        const SuspendedChild child(ThisProgram());
        ASSERT_TRUE(child) << GetLastError();
        id = child.Id();
        EXPECT_TRUE(listed(id)) << "a process started before the list";
        TerminateProcess(child.Process(), 0);
        ASSERT_EQ(WaitForSingleObject(child.Process(), 5000), WAIT_OBJECT_0);
    }  // its last handle closed: the process is gone
    EXPECT_FALSE(listed(id)) << "a process that ended before the list, kept from the list before";
}
