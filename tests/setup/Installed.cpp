#include "setup/Installed.h"

#include "rtl/Handle.h"
#include "rtl/Text.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace installed {

using e2e::ReadMachineValue;
using e2e::RunningProgram;

std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << "folder " << csidl;
    return path;
}

bool RunsUnderWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::wstring DefaultInstallDir() { return KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Wardkeep Monitor"; }
std::wstring Shortcut() { return KnownFolder(CSIDL_COMMON_PROGRAMS) + L"\\Wardkeep Monitor.lnk"; }
std::wstring TaskFile()
{
    const std::wstring system =
        RunsUnderWow64() ? KnownFolder(CSIDL_WINDOWS) + L"\\Sysnative" : KnownFolder(CSIDL_SYSTEM);
    return system + L"\\Tasks\\Wardkeep Monitor";
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadBytes(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool MachineKeyExists(const wchar_t* keyPath, REGSAM view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

std::wstring StringValue(const wchar_t* keyPath, const wchar_t* name)
{
    const auto value = ReadMachineValue(keyPath, name);
    return value ? value->data : L"(absent)";
}

std::map<std::wstring, std::wstring> MachineValues(const wchar_t* keyPath)
{
    std::map<std::wstring, std::wstring> values;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return values;
    UniqueRegKey key(opened);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        values[name] = StringValue(keyPath, name);
    }
    return values;
}

namespace {

void EndProcess(DWORD id)
{
    UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
}

// Ends a process and every process it started, children first, so that
// none of them is left waiting for the others.
void EndProcessTree(DWORD root)
{
    std::vector<std::pair<DWORD, DWORD>> parentOf;  // process, its parent
    UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
            parentOf.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    }
    std::vector<DWORD> tree{root};
    for (size_t next = 0; next < tree.size(); ++next)
        for (const auto& [id, parent] : parentOf)
            if (parent == tree[next] && id != root && std::find(tree.begin(), tree.end(), id) == tree.end())
                tree.push_back(id);
    for (auto id = tree.rbegin(); id != tree.rend(); ++id)
        EndProcess(*id);
}

}  // namespace

DWORD RunToEnd(const std::wstring& exe, const std::wstring& arguments, std::chrono::milliseconds bound)
{
    RunningProgram run = RunningProgram::Start(exe, arguments);
    if (!run)
        return 0xFFFFFFFF;
    if (!run.WaitForExit(bound)) {
        ADD_FAILURE() << WideToUtf8(exe + L" " + arguments) << " did not end within " << bound.count()
                      << " ms; it is ended with what it started";
        EndProcessTree(run.Id());
        return 0xFFFFFFFF;
    }
    return *run.ExitCode();
}

DWORD RegisterLogonTaskOf(const std::wstring& exe, const std::wstring& xml)
{
    {
        std::ofstream task(xml.c_str(), std::ios::binary);
        task << "<?xml version=\"1.0\"?><Task version=\"1.2\" "
                "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Triggers><LogonTrigger>"
                "<Enabled>true</Enabled></LogonTrigger></Triggers><Actions><Exec><Command>"
             << WideToUtf8(exe) << "</Command></Exec></Actions></Task>";
    }
    const DWORD exitCode = RunToEnd(KnownFolder(CSIDL_SYSTEM) + L"\\schtasks.exe",
                                    L"/Create /TN \"Wardkeep Monitor\" /XML \"" + xml + L"\" /F");
    DeleteFileW(xml.c_str());
    return exitCode;
}

std::wstring ImageOf(DWORD processId)
{
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &length))
        return std::wstring();
    return std::wstring(path, length);
}

std::vector<std::pair<DWORD, std::wstring>> ProgramProcesses()
{
    std::vector<std::pair<DWORD, std::wstring>> found;
    UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return found;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, kExeName) == 0)
            found.emplace_back(entry.th32ProcessID, ImageOf(entry.th32ProcessID));
    }
    return found;
}

void EndProgramProcesses()
{
    for (const auto& [id, image] : ProgramProcesses())
        EndProcess(id);
}

SERVICE_STATUS_PROCESS GuardServiceStatus()
{
    SERVICE_STATUS_PROCESS status{};
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(
        manager ? OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS) : nullptr);
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof(status), &needed))
        return SERVICE_STATUS_PROCESS{};
    return status;
}

bool GuardServiceExists()
{
    std::wstring commandLine;
    return ServiceCommandLineOf(kServiceName, commandLine) == ERROR_SUCCESS;
}

}  // namespace installed
