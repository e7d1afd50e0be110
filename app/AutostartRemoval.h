// What the program adds at its start to start with Windows, the Run value
// and the logon task, taken away again by an argument of its own: the
// package's removal runs the installed file with it before the file goes.
#pragma once

#include <windows.h>

// The Run value's key under HKEY_LOCAL_MACHINE, and the value's name.
extern const wchar_t* const kRunKey;
extern const wchar_t* const kAutostartValue;

extern const wchar_t* const kRemoveAutostartArgument;

// Removes the Run value and the logon task of the program's name, whatever
// file they start. The Task Scheduler is a service that may not answer, so
// the task's removal is waited for within `taskMilliseconds` only.
// The process's exit code: 0 when both are gone or there were none; else
// the error of the first that failed, ERROR_TIMEOUT when the Task
// Scheduler did not answer in time.
int RemoveAutostart(DWORD taskMilliseconds);
constexpr DWORD kAutostartRemovalMilliseconds = 30000;
