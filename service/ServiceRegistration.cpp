#include "service/ServiceRegistration.h"

#include "rtl/AccessList.h"
#include "rtl/CommandLine.h"
#include "rtl/Deadline.h"
#include "rtl/Handle.h"
#include "service/SafeBoot.h"
#include "service/ServiceNames.h"

#include <sddl.h>

#include <vector>

const wchar_t* const kAdminOnlyServiceRights =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)";

namespace {

constexpr const wchar_t* kDescription =
    L"從開機起為每一位使用者監看誘餌檔案，不論有沒有人登入；誘餌一旦被刪除、改名或加密，就凍結程式並強制關機。"
    L" Guards the decoy files from boot, for every user, whether or not anyone has logged on: when a decoy is "
    L"deleted, renamed or encrypted, it freezes the processes and forces a shutdown.";

// The rights that control a service, as opposed to reading it, starting it
// or sending it a control of its own.
constexpr ACCESS_MASK kControlRights =
    SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_CHANGE_CONFIG | WRITE_DAC | WRITE_OWNER | DELETE;

bool IsAdministratorsOrSystem(PSID sid)
{
    return IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

// Generic rights spelt out as a service's.
constexpr GENERIC_MAPPING kServiceMapping{
    STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
        SERVICE_ENUMERATE_DEPENDENTS,
    STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG,
    STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
    SERVICE_ALL_ACCESS};

UniqueServiceHandle OpenManager(DWORD access)
{
    return UniqueServiceHandle(OpenSCManagerW(nullptr, nullptr, access));
}

// The service of that name, or null with the error in `error`.
UniqueServiceHandle OpenNamedService(const std::wstring& name, DWORD access, DWORD& error)
{
    const UniqueServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
    if (!manager) {
        error = GetLastError();
        return UniqueServiceHandle();
    }
    UniqueServiceHandle service(OpenServiceW(manager.get(), name.c_str(), access));
    error = service ? ERROR_SUCCESS : GetLastError();
    return service;
}

DWORD ResultOf(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// A setting of Vista and later: a system that has no such setting (Wine
// has no delayed start) answers that it does not know the level, and then
// there is nothing to set.
DWORD SetNewerConfig(SC_HANDLE service, DWORD level, void* info)
{
    if (ChangeServiceConfig2W(service, level, info) || GetLastError() == ERROR_INVALID_LEVEL)
        return ERROR_SUCCESS;
    return GetLastError();
}

DWORD SetDescriptionAndRecovery(SC_HANDLE service)
{
    std::wstring description = kDescription;
    SERVICE_DESCRIPTIONW text{description.data()};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text))
        return GetLastError();

    // Not delayed: a re-pointed service may have been.
    SERVICE_DELAYED_AUTO_START_INFO delayed{FALSE};
    if (const DWORD result = SetNewerConfig(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed))
        return result;

    SC_ACTION restarts[] = {{SC_ACTION_RESTART, 1000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}};
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = 24 * 60 * 60;  // a day without a failure starts the count again
    actions.cActions = static_cast<DWORD>(std::size(restarts));
    actions.lpsaActions = restarts;
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
        return GetLastError();

    // A service that stops with an error of its own is restarted too, not
    // only one whose process ended.
    SERVICE_FAILURE_ACTIONS_FLAG onErrors{TRUE};
    return SetNewerConfig(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors);
}

// Keeps the rights the Service Control Manager gave the service where they
// pass the check; sets the standard ones where they do not.
DWORD KeepAdminOnlyRights(SC_HANDLE service)
{
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    if (!QueryServiceObjectSecurity(service, wanted, nullptr, 0, &needed) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError();
    std::vector<BYTE> current(needed);
    if (!QueryServiceObjectSecurity(service, wanted, current.data(), needed, &needed))
        return GetLastError();
    if (OnlyAdministratorsMayControl(current.data()))
        return ERROR_SUCCESS;

    PSECURITY_DESCRIPTOR standard = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyServiceRights, SDDL_REVISION_1, &standard,
                                                              nullptr))
        return GetLastError();
    const UniqueLocalMemory held(standard);
    return ResultOf(SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, standard));
}

// What CreateServiceW cannot say: the description, the failure actions and
// the rights.
// The description, the failure actions, the standard rights and the Safe
// Mode keys, which a package's tables cannot write.
DWORD CompleteRegistration(SC_HANDLE service, const std::wstring& name)
{
    DWORD result = SetDescriptionAndRecovery(service);
    if (result == ERROR_SUCCESS)
        result = KeepAdminOnlyRights(service);
    return result == ERROR_SUCCESS ? RegisterSafeBoot(name) : result;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                &needed) != FALSE;
}

// The error a service that stopped by itself reported.
DWORD StoppedWith(const SERVICE_STATUS_PROCESS& status)
{
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
        return status.dwServiceSpecificExitCode != 0 ? status.dwServiceSpecificExitCode : ERROR_SERVICE_SPECIFIC_ERROR;
    return status.dwWin32ExitCode != ERROR_SUCCESS ? status.dwWin32ExitCode : ERROR_SERVICE_NOT_ACTIVE;
}

constexpr DWORD kPollMilliseconds = 50;

}  // namespace

std::wstring ServiceCommandLine(const std::wstring& exePath)
{
    return L"\"" + exePath + L"\" " + kServiceArgument;
}

bool OnlyAdministratorsMayControl(PSECURITY_DESCRIPTOR descriptor)
{
    return OnlyTrustedMayUse(descriptor, kControlRights, kServiceMapping, IsAdministratorsOrSystem);
}

DWORD RegisterService(const std::wstring& name, const std::wstring& exePath)
{
    const UniqueServiceHandle manager(OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return GetLastError();
    const std::wstring commandLine = ServiceCommandLine(exePath);
    // Display names are unique too: a test's own service shows its name.
    const std::wstring displayName = name == kServiceName ? kServiceDisplayName : name;
    // LocalSystem is the account when none is named.
    UniqueServiceHandle service(CreateServiceW(manager.get(), name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_EXISTS)
            return GetLastError();
        service.reset(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
        if (!service)
            return GetLastError();
        if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                  commandLine.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", L"",
                                  displayName.c_str()))
            return GetLastError();
    }
    return CompleteRegistration(service.get(), name);
}

DWORD CompleteServiceRegistration(const std::wstring& name, const std::wstring& exePath)
{
    DWORD error = ERROR_SUCCESS;
    // SERVICE_START: failure actions that restart the service need it.
    const UniqueServiceHandle service(OpenNamedService(
        name, SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_CONFIG | READ_CONTROL | WRITE_DAC, error));
    if (!service)
        return error;
    // Wine's Windows Installer writes the path unquoted, which lets a
    // blank in it make Windows run another program from a parent folder.
    std::wstring commandLine;
    const std::wstring quoted = ServiceCommandLine(exePath);
    if (ServiceCommandLineOf(name, commandLine) == ERROR_SUCCESS && commandLine != quoted &&
        !ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, quoted.c_str(),
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return GetLastError();
    return CompleteRegistration(service.get(), name);
}

DWORD StartServiceAndWait(const std::wstring& name, DWORD milliseconds)
{
    DWORD error = ERROR_SUCCESS;
    const UniqueServiceHandle service(OpenNamedService(name, SERVICE_START | SERVICE_QUERY_STATUS, error));
    if (!service)
        return error;
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return GetLastError();
    const Deadline end = Deadline::After(static_cast<int>(milliseconds));
    for (;;) {
        SERVICE_STATUS_PROCESS status{};
        if (!QueryStatus(service.get(), status))
            return GetLastError();
        if (status.dwCurrentState == SERVICE_RUNNING)
            return ERROR_SUCCESS;
        if (status.dwCurrentState == SERVICE_STOPPED)
            return StoppedWith(status);
        if (end.Passed())
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        Sleep(kPollMilliseconds);
    }
}

DWORD StopServiceAndWait(const std::wstring& name, DWORD milliseconds)
{
    DWORD error = ERROR_SUCCESS;
    const UniqueServiceHandle service(OpenNamedService(name, SERVICE_STOP | SERVICE_QUERY_STATUS, error));
    if (!service)
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : error;
    const Deadline end = Deadline::After(static_cast<int>(milliseconds));
    UniqueKernelHandle process;
    bool stopAsked = false;
    for (;;) {
        SERVICE_STATUS_PROCESS status{};
        if (!QueryStatus(service.get(), status))
            return GetLastError();
        if (!process && status.dwProcessId != 0)
            process.reset(OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId));
        if (status.dwCurrentState == SERVICE_STOPPED)
            break;
        // A service still starting cannot take the request yet: it is asked
        // again at the next look.
        if (!stopAsked && status.dwCurrentState != SERVICE_STOP_PENDING) {
            SERVICE_STATUS ignored{};
            if (ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored))
                stopAsked = true;
            else if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE)
                break;
            else if (GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
                return GetLastError();
        }
        if (end.Passed())
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        Sleep(kPollMilliseconds);
    }
    // Stopped, its process may still hold the file for a moment.
    if (process) {
        if (WaitForSingleObject(process.get(), static_cast<DWORD>(end.Left())) != WAIT_OBJECT_0)
            return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    return ERROR_SUCCESS;
}

DWORD RemoveService(const std::wstring& name, DWORD stopMilliseconds)
{
    const DWORD stopped = StopServiceAndWait(name, stopMilliseconds);
    DWORD error = ERROR_SUCCESS;
    const UniqueServiceHandle service(OpenNamedService(name, DELETE, error));
    if (!service && error != ERROR_SERVICE_DOES_NOT_EXIST)
        return error;
    // A service that still runs goes once it has stopped.
    if (service && !DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return GetLastError();
    const DWORD unnamed = RemoveSafeBoot(name);
    return stopped != ERROR_SUCCESS ? stopped : unnamed;
}

DWORD RemoveServiceOf(const std::wstring& name, const std::wstring& exePath, DWORD stopMilliseconds)
{
    std::wstring commandLine;
    const DWORD found = ServiceCommandLineOf(name, commandLine);
    if (found == ERROR_SERVICE_DOES_NOT_EXIST)
        return ERROR_SUCCESS;
    if (found != ERROR_SUCCESS)
        return found;
    if (!CommandLineRunsFile(commandLine, exePath))
        return ERROR_SUCCESS;
    return RemoveService(name, stopMilliseconds);
}

DWORD ServiceProcessId(const std::wstring& name)
{
    DWORD error = ERROR_SUCCESS;
    const UniqueServiceHandle service(OpenNamedService(name, SERVICE_QUERY_STATUS, error));
    SERVICE_STATUS_PROCESS status{};
    if (!service || !QueryStatus(service.get(), status))
        return 0;
    return status.dwProcessId;
}

DWORD ServiceCommandLineOf(const std::wstring& name, std::wstring& commandLine)
{
    commandLine.clear();
    DWORD error = ERROR_SUCCESS;
    const UniqueServiceHandle service(OpenNamedService(name, SERVICE_QUERY_CONFIG, error));
    if (!service)
        return error;
    DWORD needed = 0;
    if (!QueryServiceConfigW(service.get(), nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError();
    // Aligned for the structure at its start.
    std::vector<QUERY_SERVICE_CONFIGW> buffer(needed / sizeof(QUERY_SERVICE_CONFIGW) + 1);
    if (!QueryServiceConfigW(service.get(), buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(buffer[0])),
                             &needed))
        return GetLastError();
    if (buffer[0].lpBinaryPathName)
        commandLine = buffer[0].lpBinaryPathName;
    return ERROR_SUCCESS;
}
