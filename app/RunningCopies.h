// Every running copy of the program's file ended, in every session, by an
// argument of its own: the setup and the uninstaller find a copy's window
// only on their own desktop, and a copy in another user's session keeps
// the file open, so that it can be neither replaced nor removed.
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t* const kEndCopiesArgument;

// Ends, by force, every process whose image is `exePath` (its full path,
// compared without regard to case), in any session, and waits for each to
// end within `milliseconds` in all. Never this process, nor the guard
// service's, whose stop the service's own arguments make. The debug
// privilege is enabled where the token holds it, so that processes of other
// accounts can be opened. ERROR_SUCCESS when none is left; else the error:
// a copy that could not be opened or ended (also a process of the same file
// name that could not be opened to tell), ERROR_TIMEOUT when one has not
// ended in time.
DWORD EndCopiesOf(const std::wstring& exePath, DWORD milliseconds);
constexpr DWORD kEndCopiesMilliseconds = 10000;

// The process's exit code for `/end-copies [path]`: the copies of this
// process's own file, or of `path`, which must name a file of the same
// name (ERROR_INVALID_PARAMETER otherwise).
int RunEndCopiesCommand(const std::wstring& path);
