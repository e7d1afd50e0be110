// What the setup program asks of the program about the service, by an
// argument of its own: register it (or re-point it at this file) and start
// it, stop it before its file is replaced, remove it. And the window
// program's update of it at start-up.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

// Whether the program's file and folders are admin-only (the window
// program's location check): a service runs its file as LocalSystem, so it
// is registered only for a file no standard user can replace.
using LocationCheck = std::function<bool(const std::wstring& exePath)>;

// The process's exit code for such an argument; none for any other.
//   /install-service  (first the settings key gets its access list of
//                     SYSTEM and Administrators, made if missing)
//                     0 registered (or re-pointed) and running;
//                     kUnsafeLocationExitCode: the location is not
//                     admin-only, so none is registered and one that runs
//                     this file is removed; else the error of the step
//                     that failed
//   /stop-service     0 stopped or there is none to stop; else the error
//   /start-service    0 running, or there is none to start; else the error
//   /remove-service   0 removed or there is none; else the error
std::optional<int> RunServiceSetupCommand(const std::wstring& argument, const LocationCheck& locationIsSafe);
constexpr int kUnsafeLocationExitCode = 1;
extern const wchar_t* const kInstallServiceArgument;
extern const wchar_t* const kStopServiceArgument;
extern const wchar_t* const kStartServiceArgument;
extern const wchar_t* const kRemoveServiceArgument;

// The start-up's update: registers or re-points the service where the
// location is safe (it is not started: the setup starts it, and Windows at
// the next boot); where it is not, removes a service that runs this file
// and leaves one that runs another. ERROR_SUCCESS or the error.
DWORD UpdateGuardService(const std::wstring& name, const std::wstring& exePath, bool safe);

// The update as start-up makes it: the one above under the service's own
// name, or what a unit test puts in its place (a real service registered
// in a shared test prefix would start at the prefix's next boot). Empty:
// the real one.
using GuardServiceUpdater = std::function<DWORD(const std::wstring& exePath, bool safe)>;
DWORD UpdateGuardServiceAtStartup(const std::wstring& exePath, bool safe);
void SetGuardServiceUpdater(GuardServiceUpdater updater);
