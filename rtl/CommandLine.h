// The program of a command line (a service's, a Run value's, a logon
// task's), read as CreateProcess reads it when given no application name:
// a quoted program is the text between the first two quotes. An unquoted one
// ends at the first blank; where that names no file, Windows tries again
// up to the next blank, and so on, so that "C:\Program Files\A\b.exe" is
// tried as "C:\Program.exe", then "C:\Program Files\A\b.exe". A name with
// no extension gets ".exe". What follows the program is its arguments.
#pragma once

#include <string>
#include <vector>

// The programs Windows may run for `commandLine`, in the order it tries
// them; none for an empty line, for "" and for a quote that is never
// closed (a line that no one who quotes would write).
std::vector<std::wstring> CommandLinePrograms(const std::wstring& commandLine);

// Whether `commandLine` runs the file `exePath`: one of the programs it
// may run is that file, without regard to case. An unquoted path with
// blanks counts: Windows runs this file from it unless a program sits at
// a shorter cut of it (C:\Program.exe), and the program asks only to take
// away an entry of its own that starts this file; one open to a planted
// program is never one to keep.
bool CommandLineRunsFile(const std::wstring& commandLine, const std::wstring& exePath);
