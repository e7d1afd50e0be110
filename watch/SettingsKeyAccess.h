// The settings key names every decoy, and would inherit from
// HKLM\SOFTWARE a read right for every user: an encryptor running as a
// standard user could read it and leave the decoys alone. So it gets an
// access list of its own, not inherited: SYSTEM and Administrators, full
// control; nobody else.
#pragma once

#include <windows.h>

// As SDDL, the form Windows shows it in.
extern const wchar_t* const kSettingsKeyRights;

// Sets that access list on an open key (opened with WRITE_DAC); false
// when the system refuses, GetLastError() then holding why.
bool KeepAdminOnly(HKEY key);
// The same on the settings key, made if missing.
bool KeepSettingsKeyAdminOnly();
