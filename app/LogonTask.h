// The logon task in the Task Scheduler (its 2.0 interface): registered, or
// re-pointed, at every start, beside the Run value, because Windows with
// User Account Control starts nothing from Run that needs administrator
// rights.
#pragma once

#include "rtl/BoundedThread.h"

#include <windows.h>

#include <functional>
#include <string>

// Registers the task, or replaces the one there, so that it runs this file.
// S_OK, or the error of the step that failed.
HRESULT RegisterLogonTask(const std::wstring& exePath);
// Removes the task when it runs this file; a task that runs another file
// (an installed copy, when this one was started from elsewhere) stays.
// S_OK also when there is no task.
HRESULT RemoveLogonTaskOf(const std::wstring& exePath);
// Removes the task of the program's name whatever it runs, on a thread of
// its own with COM there, waited for within the bound only. S_OK also
// when there is no task; the error of ERROR_TIMEOUT when the Task
// Scheduler did not answer in time.
HRESULT RemoveLogonTaskWithin(DWORD milliseconds);
// Whether the task there runs this file. S_OK with the answer, the error
// of ERROR_FILE_NOT_FOUND when there is no task, or another error.
HRESULT LogonTaskRunsFile(const std::wstring& exePath, bool& runs);

// The task's command is read from its XML as the Task Scheduler hands it
// back (IRegisteredTask::get_Xml), which on Windows holds the command it
// was registered with. Wine reads no action from a task's XML and hands
// back none, so a test keeps the XML in its place: `registered` gets the
// XML of each registration that succeeded, and `kept` answers for the
// task that the Task Scheduler holds. Empty: the Task Scheduler's own.
struct TaskXmlKeeper {
    std::function<void(const std::wstring& xml)> registered;
    std::function<std::wstring()> kept;
};
void SetTaskXmlKeeper(TaskXmlKeeper keeper);

// One of the two, on a thread of its own: the Task Scheduler is a service
// that may be slow to start or may not answer, and start-up waits for
// neither. `done` runs on that thread with the result. Its end gives the
// update a few seconds to finish, so that a copy that ends at once (a
// second start) still re-points the task; it never waits longer.
class TLogonTaskUpdate {
public:
    TLogonTaskUpdate(std::wstring exePath, bool registerTask, std::function<void(HRESULT)> done);
    TLogonTaskUpdate(const TLogonTaskUpdate&) = delete;
    TLogonTaskUpdate& operator=(const TLogonTaskUpdate&) = delete;

    // True once the update has finished, within the bound.
    bool WaitFor(DWORD milliseconds) const;

    static constexpr DWORD kFinishMilliseconds = 5000;

private:
    TBoundedThread thread_;
};
