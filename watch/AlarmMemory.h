// The decoys the alarms found missing, kept in the settings key, so that an
// alarm is not a loop: without it a decoy deleted by mistake shuts the
// computer down at every boot and every logon, Safe Mode included. A start
// that finds missing only decoys the memory names holds the shutdown for
// them, says so, and guards everything else (watch/CycleCheck.h); a decoy
// newly gone is the alarm as always. A decoy back, or its slot chosen or
// cancelled, is forgotten.
#pragma once

#include <string>
#include <vector>

// "Wardkeep Alarm", REG_MULTI_SZ: the paths, as the check named them.
extern const wchar_t* const kAlarmMemoryValue;

// The paths the memory names; none where the key or the value is missing.
std::vector<std::wstring> ReadAlarmMemory();
// Adds an alarm's missing decoys: the alarms since the user last acted
// may each have found some of them.
void RememberAlarm(const std::vector<std::wstring>& missing);
// Takes the paths out of the memory.
void ForgetAlarmed(const std::vector<std::wstring>& paths);
// Takes out what a slot's text stood for: the file, or the folder's files.
void ForgetAlarmedSlot(const std::wstring& slotText);
