// The runtime's file, date and process functions on Windows.
#pragma once

#include "rtl/FilePresence.h"

#include <windows.h>

#include <string>

// The system's text for an error code, without its line break.
std::wstring SysErrorMessage(DWORD errorCode);

// Raises EOSError with the system's text for the given error code.
[[noreturn]] void RaiseOSError(const std::wstring& what, DWORD errorCode);

// The program's time stamp: the local date in the short date format, one
// blank and the time in the long time format; exactly midnight gives the
// date alone.
std::wstring FormatTimeStamp(const SYSTEMTIME& time);
std::wstring TimeStamp();

std::wstring ExpandFileName(const std::wstring& fileName);

// ParamStr(0) is the program's full path; 1 to ParamCount() the parameters.
int ParamCount();
std::wstring ParamStr(int index);

// Whether the path names an existing file (not a folder). Links are
// followed: a link counts as present when its target can be opened.
bool FileExists(const std::wstring& path);

// The text in upper case, by the system's mapping (CharUpperBuffW).
std::wstring UpperCase(std::wstring text);

// Whether the path names an existing folder now. Once a folder above it
// has moved, it names none.
bool DirectoryExists(const std::wstring& path);

// The existence test that tells a file that is gone from one whose drive,
// volume, share or server does not answer. It can take as long as the
// network's time-out on a share that does not answer.
FilePresence TestFilePresence(const std::wstring& path);
// Whether the path lies on a share: a UNC path or a network drive letter.
bool IsRemotePath(const std::wstring& path);

// The current local date in the short date format, and the current local
// time of day in the long time format, each on its own.
std::wstring DateText();
std::wstring TimeText();
