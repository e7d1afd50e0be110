// What the setup's and the package's tests look at once something was
// installed: the program's folders, files, registry values, processes and
// its guard service, in the prefix where the tests run.
#pragma once

#include "e2e/RunningProgram.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace installed {

constexpr const wchar_t* kExeName = L"WardkeepMonitor.exe";
constexpr const wchar_t* kMessageFileName = L"WardkeepMessages.dll";
constexpr const wchar_t* kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Wardkeep Monitor";

std::wstring KnownFolder(int csidl);
bool RunsUnderWow64();
// The Program Files folder of this program's width: for a 32-bit program
// on 64-bit Windows, "Program Files (x86)".
std::wstring DefaultInstallDir();
std::wstring Shortcut();
// The logon task's file. The Task Scheduler keeps its files in the 64-bit
// system32, which a 32-bit program reaches as sysnative.
std::wstring TaskFile();

bool Exists(const std::wstring& path);
std::string ReadBytes(const std::wstring& path);

// `view`: 0 for this program's own view of the registry, or
// KEY_WOW64_32KEY, KEY_WOW64_64KEY for the one of that width.
bool MachineKeyExists(const wchar_t* keyPath, REGSAM view = 0);
std::wstring StringValue(const wchar_t* keyPath, const wchar_t* name);
// Every value of a key with its data, to compare a key before and after.
std::map<std::wstring, std::wstring> MachineValues(const wchar_t* keyPath);

// Runs a program to its end (bounded) and gives its exit code.
DWORD RunToEnd(const std::wstring& exe, const std::wstring& arguments,
               std::chrono::milliseconds bound = std::chrono::seconds(60));

// Registers a logon task under the program's name for `exe`, as the
// program registers it, through the definition's file `xml` (made and
// removed again); schtasks' exit code.
DWORD RegisterLogonTaskOf(const std::wstring& exe, const std::wstring& xml);

// The full path of a process's program, or empty.
std::wstring ImageOf(DWORD processId);
// The processes of the program in this prefix, by image path.
std::vector<std::pair<DWORD, std::wstring>> ProgramProcesses();
void EndProgramProcesses();

// The guard service's state and process; state 0 when there is none.
SERVICE_STATUS_PROCESS GuardServiceStatus();
bool GuardServiceExists();

// Each test starts with nothing of the program in the prefix and leaves
// nothing behind, by the fixture's RemoveEverything.
class CleanPrefixTest : public testing::Test {
protected:
    virtual void RemoveEverything() = 0;
    void SetUp() override
    {
        CoInitialize(nullptr);
        RemoveEverything();
    }
    void TearDown() override
    {
        RemoveEverything();
        CoUninitialize();
    }
};

}  // namespace installed
