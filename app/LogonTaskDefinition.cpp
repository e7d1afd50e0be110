#include "app/LogonTaskDefinition.h"

#include <cwchar>

const wchar_t* const kLogonTaskName = L"Wardkeep Monitor";
const wchar_t* const kLogonArgument = L"/logon";

std::wstring XmlEscaped(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'&': escaped += L"&amp;"; break;
        case L'<': escaped += L"&lt;"; break;
        case L'>': escaped += L"&gt;"; break;
        case L'"': escaped += L"&quot;"; break;
        case L'\'': escaped += L"&apos;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::wstring XmlUnescaped(const std::wstring& text)
{
    struct Entity {
        const wchar_t* name;
        wchar_t character;
    };
    static const Entity kEntities[] = {
        {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''},
    };
    std::wstring plain;
    plain.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Entity* found = nullptr;
        if (text[at] == L'&')
            for (const Entity& entity : kEntities)
                if (text.compare(at, std::wcslen(entity.name), entity.name) == 0) {
                    found = &entity;
                    break;
                }
        if (found) {
            plain += found->character;
            at += std::wcslen(found->name);
        } else {
            plain += text[at++];
        }
    }
    return plain;
}

std::vector<std::wstring> TaskCommands(const std::wstring& xml)
{
    const std::wstring start = L"<Command>";
    const std::wstring end = L"</Command>";
    std::vector<std::wstring> commands;
    for (size_t at = xml.find(start); at != std::wstring::npos; at = xml.find(start, at)) {
        const size_t begin = at + start.size();
        const size_t close = xml.find(end, begin);
        if (close == std::wstring::npos)
            break;  // cut short: no command to read
        commands.push_back(XmlUnescaped(xml.substr(begin, close - begin)));
        at = close + end.size();
    }
    return commands;
}

std::wstring LogonTaskXml(const std::wstring& exePath)
{
    // S-1-5-32-545 is the Users group, which every account that logs on
    // interactively belongs to: the task runs in the session of whoever
    // logs on. Each logon starts a copy, also while another user's copy
    // runs in another session (the default, IgnoreNew, would start none):
    // a second copy in the same session ends by the single-instance rule.
    // Priority 4 is a normal process's; the Task Scheduler's default, 7,
    // would start the program below normal.
    return LR"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Description>Starts Wardkeep Monitor at logon with administrator rights.</Description>
  </RegistrationInfo>
  <Triggers>
    <LogonTrigger>
      <Enabled>true</Enabled>
    </LogonTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <GroupId>S-1-5-32-545</GroupId>
      <RunLevel>HighestAvailable</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <AllowHardTerminate>true</AllowHardTerminate>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>
    <Priority>4</Priority>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>)" + XmlEscaped(L"\"" + exePath + L"\"") + LR"(</Command>
      <Arguments>)" + XmlEscaped(kLogonArgument) + LR"(</Arguments>
    </Exec>
  </Actions>
</Task>
)";
}
