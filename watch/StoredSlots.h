// Where the settings store keeps the 18 slot paths: one string value each
// under one key of HKEY_LOCAL_MACHINE, read by the window and the service.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TRegistry;

extern const wchar_t* const kSettingsKey;

constexpr size_t kFileSlotCount = 8;
constexpr size_t kFolderSlotCount = 10;
// Files 1-8, then folders 1-10: file values have a blank before the
// number, folder values none.
extern const wchar_t* const kSlotValueNames[kFileSlotCount + kFolderSlotCount];

struct StoredSlots {
    std::vector<std::wstring> files;    // 8
    std::vector<std::wstring> folders;  // 10
};
// The 18 values of the open settings key; a missing value is an empty
// slot. A value of another type raises the registry's error.
StoredSlots ReadStoredSlots(const TRegistry& settings);
