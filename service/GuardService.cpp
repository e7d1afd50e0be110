// The Service Control Manager's side of the guard service: its status, its
// controls, and the loop of the service's main thread, which runs the guard.
#include "service/GuardService.h"

#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "service/Guard.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"

#include <windows.h>


namespace {

// For the life of the process: a control may come as the service stops.
GuardRequests& Requests()
{
    static GuardRequests requests;
    return requests;
}
SERVICE_STATUS_HANDLE statusHandle = nullptr;
DWORD exitCode = NO_ERROR;  // the service's, once it has stopped

void ReportStatus(DWORD state, DWORD exitCode)
{
    static DWORD checkPoint = 0;  // moves with every pending state told
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Controls are taken only once the guard runs (TakeServiceControl).
    if (state == SERVICE_RUNNING || state == SERVICE_PAUSED)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    status.dwWin32ExitCode = exitCode;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
        status.dwWaitHint = 3000;
        status.dwCheckPoint = ++checkPoint;
    }
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID)
{
    return TakeServiceControl(Requests(), control, eventType, eventData);
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, nullptr);
    if (statusHandle == nullptr)
        return;
    // Registered by a package's tables, or by an older setup, the service
    // has no failure actions yet; a failure here leaves it guarding.
    CompleteServiceRegistration(kServiceName, ExpandFileName(ParamStr(0)));
    Requests().status = statusHandle;
    exitCode = RunGuard(Requests(), ReportStatus);
}

}  // namespace

int RunGuardService()
{
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table))
        return static_cast<int>(GetLastError());
    return static_cast<int>(exitCode);
}
