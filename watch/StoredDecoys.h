// The files of each folder slot as the rebuild last listed them, kept in
// the settings key beside the slots. Every start of either guard checks
// these, not what the folders hold by then: a decoy renamed while no guard
// ran (Safe Mode, the program ended, the boot after an alarm) is missed at
// once, where listing the folder again would take the renamed file as a
// new decoy; and a folder out of reach at the start keeps its decoys, out
// of reach until it answers, where a listing would drop them.
#pragma once

#include "watch/StoredSlots.h"
#include "watch/WatchedList.h"

#include <string>
#include <vector>

// One REG_MULTI_SZ value a folder slot, "Wardkeep Folder01 Files" to
// "Wardkeep Folder10 Files": the slot's text, then each file's name and
// size in decimal, in the rebuild's order.
extern const wchar_t* const kFolderFilesValueNames[kFolderSlotCount];

// Each folder slot's files as the rebuild lists them (watch/WatchedList.h),
// slot by slot.
std::vector<std::vector<ListedFile>> ListSlotFolders(const std::vector<std::wstring>& folders);

// Writes each slot's list under the settings key, made if missing; an
// empty slot's value goes. False when the key cannot be written: the lists
// stored stay as they were.
bool StoreFolderFiles(const std::vector<std::wstring>& folders, const std::vector<std::vector<ListedFile>>& files);

// The decoys of the folder slots as a guard starts with them, in slot
// order: for each slot the list stored for its text. A slot with none
// stored for its text (none yet, or the slot was changed behind the
// program's back) is listed now; with `store`, such a list is kept, where
// the folder could be listed, so that the next start checks it.
std::vector<ListedFile> StartFolderFiles(const std::vector<std::wstring>& folders, bool store);

// The slots' lists one after the other.
std::vector<ListedFile> AllListed(const std::vector<std::vector<ListedFile>>& files);
