// Starting the system's own programs and opening documents.
#pragma once

#include <functional>
#include <string>

// The full path of a program in the system folder (GetSystemDirectoryW),
// so that no copy in the current folder or on PATH is ever started. Empty
// when the system folder cannot be had.
std::wstring SystemProgramPath(const std::wstring& fileName);

// Starts `program` by its full path with `commandLine` as the command line
// it sees, its window shown, and does not wait. False when it did not start.
bool StartProgram(const std::wstring& program, const std::wstring& commandLine);

// Opens a file with its default action (the shell's default verb), shown
// normally, without waiting. False when the shell could not open it.
bool OpenDocument(const std::wstring& fileName);

// Unit tests record the starts and opens here instead of making them; an
// empty function puts the system's own back.
using ProgramStarter = std::function<bool(const std::wstring& program, const std::wstring& commandLine)>;
using DocumentOpener = std::function<bool(const std::wstring& fileName)>;
void SetProgramStarter(ProgramStarter starter);
void SetDocumentOpener(DocumentOpener opener);
