#include "watch/StoredSlots.h"

#include "rtl/Registry.h"

const wchar_t* const kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";

const wchar_t* const kSlotValueNames[kFileSlotCount + kFolderSlotCount] = {
    L"Wardkeep 01",       L"Wardkeep 02",       L"Wardkeep 03",       L"Wardkeep 04",       L"Wardkeep 05",
    L"Wardkeep 06",       L"Wardkeep 07",       L"Wardkeep 08",       L"Wardkeep Folder01", L"Wardkeep Folder02",
    L"Wardkeep Folder03", L"Wardkeep Folder04", L"Wardkeep Folder05", L"Wardkeep Folder06", L"Wardkeep Folder07",
    L"Wardkeep Folder08", L"Wardkeep Folder09", L"Wardkeep Folder10",
};

StoredSlots ReadStoredSlots(const TRegistry& settings)
{
    StoredSlots slots;
    for (size_t i = 0; i < kFileSlotCount + kFolderSlotCount; ++i)
        (i < kFileSlotCount ? slots.files : slots.folders).push_back(settings.ReadString(kSlotValueNames[i]));
    return slots;
}
