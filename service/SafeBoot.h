// The guard service in Safe Mode: Windows starts there only the services
// named under SafeBoot\Minimal (Safe Mode) and SafeBoot\Network (Safe Mode
// with networking), and an encryptor that reboots into Safe Mode would
// otherwise find no guard. Each key's default value says "Service".
#pragma once

#include <windows.h>

#include <string>

// Below HKEY_LOCAL_MACHINE, one key a Safe Mode.
extern const wchar_t* const kSafeBootKeys[2];

// Names the service in both; ERROR_SUCCESS or the first error.
DWORD RegisterSafeBoot(const std::wstring& name);
// Takes it out of both; a key already gone is fine.
DWORD RemoveSafeBoot(const std::wstring& name);
