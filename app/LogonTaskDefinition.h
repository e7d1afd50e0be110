// The logon task's definition as Task Scheduler XML (schema 1.2, Vista and
// later). Plain text, with no tie to Windows, so that it is checked as the
// program builds it.
#pragma once

#include <string>
#include <vector>

// The task's name in the Task Scheduler's root folder; the setup program
// removes the same task.
extern const wchar_t* const kLogonTaskName;

// The argument that marks a start at logon: the task and the Run value
// pass it, so that such a copy keeps its window hidden.
extern const wchar_t* const kLogonArgument;

// At the logon of any user, with the highest privileges that user has, no
// time limit, on batteries too, a copy for each logon also while another
// runs (one per session: a second copy in a session ends at once), at
// normal priority: the program's full path, quoted, with the logon
// argument.
std::wstring LogonTaskXml(const std::wstring& exePath);

// The text escaped for XML character data.
std::wstring XmlEscaped(const std::wstring& text);
// The entities that XmlEscaped writes, read back; any other "&" stays.
std::wstring XmlUnescaped(const std::wstring& text);

// The command of each action in a task's XML, in order: the text of each
// <Command> element, unescaped. A reader of the plain XML that the task
// is registered with and that the Task Scheduler hands back, not of XML
// at large.
std::vector<std::wstring> TaskCommands(const std::wstring& xml);
