// The settings key's values of more than one string (REG_MULTI_SZ), as the
// stored lists of decoys and the alarm's memory keep them, read as outside
// input: bounded, and a value of another type is none.
#pragma once

#include "rtl/Handle.h"

#include <string>
#include <vector>

// The settings key under HKEY_LOCAL_MACHINE, made when `create` says so
// and then given its access list (watch/SettingsKeyAccess.h); null where
// it cannot be opened.
UniqueRegKey OpenSettingsKey(REGSAM access, bool create);

// False when the value is missing, of another type or too large.
bool ReadStrings(HKEY key, const wchar_t* name, std::vector<std::wstring>& strings);
// An empty string cannot be kept in such a value and is left out.
LSTATUS WriteStrings(HKEY key, const wchar_t* name, const std::vector<std::wstring>& strings);
