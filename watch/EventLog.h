// The program's records in the Windows Event Log: the source "Wardkeep
// Monitor" of the Application log, whose message table is built into the
// program and into its message file (app/resources/messages.mc). Every
// function may be called from any thread; a record that cannot be written
// is left out without a word, for nothing the program does may wait on or
// fail through its log.
#pragma once

#include "watch/Shutdown.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

extern const wchar_t* const kEventSource;
// Below HKEY_LOCAL_MACHINE; the setup program registers the same key.
extern const wchar_t* const kEventSourceKey;

// The event ids, as Event Viewer and a query show them.
namespace EventId {
constexpr WORD MonitoringStarted = 1;
constexpr WORD MonitoringStopped = 2;
constexpr WORD Alarm = 3;
constexpr WORD ProgramEnded = 4;
constexpr WORD FolderNotWatchable = 5;
constexpr WORD AutostartNotSet = 6;
constexpr WORD OutOfReach = 7;
constexpr WORD BackInReach = 8;
constexpr WORD ServiceStarted = 9;
constexpr WORD ServicePaused = 10;
constexpr WORD ServiceContinued = 11;
constexpr WORD ServiceStopped = 12;
constexpr WORD ServiceRestarted = 13;
constexpr WORD ServiceHeartbeat = 14;
constexpr WORD AlarmHeld = 20;
constexpr WORD PlacedDecoysStayed = 21;
}  // namespace EventId

// The message file the installers put beside the program: the message
// table alone, which Event Viewer may hold open while the program's file is
// replaced. The program carries the same table, for a copy without it.
extern const wchar_t* const kMessageFileName;
// The message file beside the program where there is one, else the program.
std::wstring EventMessageFileOf(const std::wstring& exePath);

// Registers the source with that message file, unless it is registered
// already (by the setup program, or by an earlier start).
void RegisterEventSourceIfMissing(const std::wstring& exePath);

void ReportMonitoringStarted(size_t watchedFiles);
void ReportMonitoringStopped();

// The window program's cycle or change watcher, or the guard service's.
enum class AlarmFinder { Cycle, ChangeWatcher, ServiceCheck, ServiceWatcher };
// One record for the misses of one cycle or one batch of the watcher,
// written once the shutdown has been started: the count, the first few
// paths, the shutdown and how many processes were frozen.
void ReportAlarm(AlarmFinder finder, const std::vector<std::wstring>& missing, ShutdownStart shutdown,
                 size_t processesFrozen);
constexpr size_t kAlarmPathsNamed = 5;

enum class EndWay { ExitButton, TrayMenu, WindowClosed };
void ReportProgramEnded(EndWay way);

void ReportFolderNotWatchable(const std::wstring& folder, DWORD error);

// The watched files that one cycle found out of reach (their drive,
// volume, share or server did not answer), or back in reach: the count and
// the first few paths. A file out of reach is no alarm.
void ReportOutOfReach(const std::vector<std::wstring>& paths);
void ReportBackInReach(const std::vector<std::wstring>& paths);
// A start found missing only decoys an earlier alarm had found missing and
// shut the computer down for (watch/AlarmMemory.h): the count and the
// first few paths. No shutdown is started for them again.
void ReportAlarmHeld(const std::vector<std::wstring>& paths);

// A removal of the program's own decoys with no window to say so (the
// setups' and the package's) left these where they are: the count and
// the first twenty paths, for an administrator to look at.
void ReportPlacedDecoysStayed(const std::vector<std::wstring>& paths);

// The guard service's records. It is paused by a copy of the window
// program whose monitoring is stopped, or by the Service Control Manager
// (an administrator's `sc pause`); it continues when that copy starts
// monitoring again or ends, however it ends.
enum class ServicePause { ByWindow, ByManager };
enum class ServiceContinue { ByWindow, ByManager };
void ReportServiceStarted(size_t watchedFiles);
void ReportServicePaused(ServicePause by);
void ReportServiceContinued(ServiceContinue how, size_t watchedFiles);
void ReportServiceStopped();
// The last run ended without being stopped (it was ended from outside, or
// failed); `restarts` counts such starts since the system started.
void ReportServiceRestarted(unsigned restarts);
// The service's sign of life, at its start and once a day while it guards.
void ReportServiceHeartbeat(size_t watchedFiles);

enum class AutostartProblem { UnsafeLocation, RegistrationFailed };
// detail: the system's text for the error, or empty.
void ReportAutostartNotSet(AutostartProblem problem, const std::wstring& detail);

// What a record holds: the id as the message table has it (severity bits
// included), the type, and the insertion strings.
struct ProgramEvent {
    DWORD id = 0;
    WORD type = 0;
    std::vector<std::wstring> strings;
};
// Unit tests take the records here instead of the Event Log.
using EventRecorder = std::function<void(const ProgramEvent& event)>;
void SetEventRecorder(EventRecorder recorder);
