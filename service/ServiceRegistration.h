// The guard service in the Service Control Manager: registered (or
// re-pointed at a file), started, stopped and removed, each with a bounded
// wait, and its rights checked. Every function takes the service's name, so
// that tests in a shared prefix register one of their own.
#pragma once

#include <windows.h>

#include <string>

// The command line the Service Control Manager runs: the full path,
// quoted so that a blank in it cannot make Windows run another program
// from a parent folder, and the service argument.
std::wstring ServiceCommandLine(const std::wstring& exePath);

// The decision on a service's security descriptor: false when anyone but
// Administrators and SYSTEM may stop it, pause or continue it, change its
// configuration, its permissions or its owner, or delete it; when it names
// no owner or another account owns it; or when it has no access list. Rights to start it, query
// it or send it a control of its own (the default grants Interactive Users
// SERVICE_USER_DEFINED_CONTROL) are not among those.
bool OnlyAdministratorsMayControl(PSECURITY_DESCRIPTOR descriptor);
// The rights set where a service's fail that check, as SDDL: Windows'
// default for a new service.
extern const wchar_t* const kAdminOnlyServiceRights;

// Each returns ERROR_SUCCESS or the error of the step that failed.

// Registers the service, or re-points the one of that name at this file:
// a process of its own, started automatically at boot (not delayed), as
// LocalSystem, the description, failure actions that restart it after 1 s,
// 5 s and 30 s (also when it stops with an error of its own), rights
// that only Administrators and SYSTEM may use to control it, and a start
// in Safe Mode too (service/SafeBoot.h).
DWORD RegisterService(const std::wstring& name, const std::wstring& exePath);
// The same settings, and the quoted command line for this file, for a
// service registered by other means (a Windows Installer package's
// ServiceInstall table has no place for the failure actions): the guard
// service sets them on itself at every start.
DWORD CompleteServiceRegistration(const std::wstring& name, const std::wstring& exePath);
// Starts it and waits, within the bound, until it runs; one that runs
// already is fine.
DWORD StartServiceAndWait(const std::wstring& name, DWORD milliseconds);
// Stops it and waits, within the bound, until it has stopped and its
// process has ended, so that its file can be replaced. No service, or one
// that does not run, is nothing to stop.
DWORD StopServiceAndWait(const std::wstring& name, DWORD milliseconds);
// Stops it (bounded) and removes it, its Safe Mode start with it; no
// service is nothing to remove.
DWORD RemoveService(const std::wstring& name, DWORD stopMilliseconds);
// The same, only when the service runs this file: one that runs another
// file (an installed copy, when this one was started from elsewhere) stays.
DWORD RemoveServiceOf(const std::wstring& name, const std::wstring& exePath, DWORD stopMilliseconds);
// The process of the service, while one runs; 0 when none does or there
// is no such service.
DWORD ServiceProcessId(const std::wstring& name);
// The command line it is registered with; ERROR_SERVICE_DOES_NOT_EXIST
// when there is none.
DWORD ServiceCommandLineOf(const std::wstring& name, std::wstring& commandLine);

// The waits the setup and the window program allow.
constexpr DWORD kServiceStartMilliseconds = 10000;
constexpr DWORD kServiceStopMilliseconds = 10000;
