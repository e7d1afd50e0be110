// The decoys the program places itself, in the folders where encryptors
// begin (watch/PlacedPlaces.h says which): in each place one document and
// one folder holding two more, named to come first in the order NTFS lists
// a folder, hidden, with the time stamps of ordinary documents. Which
// names, kinds and times a place gets follows from a seed of this PC, so
// that no fixed list of names marks the program. The list of what was
// placed, with a hash of each file's content, is a value of its own in the
// settings key: both guards watch what it names, and removal takes away
// only files whose content is still what was written.
#pragma once

#include "watch/PlacedTemplates.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Values of the settings key beside the 18 slots: the placed list (one
// line per file or folder; absent: none), and whether the user wants
// decoys placed ("1", written by the setup and the tray menu; absent or
// anything else: no).
extern const wchar_t* const kPlacedValueName;
extern const wchar_t* const kPlacingValueName;

// What one place gets: a document, and a folder with two more inside.
struct PlacedPlan {
    std::wstring fileName;
    DocumentKind fileKind = DocumentKind::Docx;
    std::wstring folderName;
    std::wstring innerNames[2];
    DocumentKind innerKinds[2] = {DocumentKind::Xlsx, DocumentKind::Pdf};
    FILETIME written{};  // the files' time stamps: a working day in the last two years
};

// The seed of this PC: its installation's machine id, hashed.
unsigned long long ThisPcSeed();
// The plan for one place on the PC of `seed`, the same at every start.
// `now` fixes the time stamps' range (the current time when placing).
PlacedPlan PlanForPlace(const std::wstring& place, unsigned long long seed, const FILETIME& now);

// One file or folder the program placed. A folder has no hash.
struct PlacedEntry {
    std::wstring path;
    bool folder = false;
    unsigned long long hash = 0;
    bool operator==(const PlacedEntry&) const = default;
};
using PlacedList = std::vector<PlacedEntry>;

// The stored form: "<16 hex digits of the hash>\t<path>" for a file,
// "-\t<path>" for a folder, one line each. Parsing skips a line it cannot
// read and reads at most kPlacedListLimit entries.
std::wstring FormatPlacedList(const PlacedList& list);
PlacedList ParsePlacedList(const std::wstring& text);
constexpr size_t kPlacedListLimit = 4096;

// The list in the settings key; none where the key or value is missing or
// cannot be read. Reading never creates the key.
PlacedList ReadPlacedList();
// The same, but nothing where the key is missing or the value cannot be
// read: an absent value is an empty list.
std::optional<PlacedList> ReadPlacedListIfReadable();
void WritePlacedList(const PlacedList& list);
// Whether the user wants decoys placed (the placing value is "1").
bool PlacingWanted();
void SetPlacingWanted(bool wanted);
// The list names this file or folder (without regard to case).
bool PlacedListHas(const PlacedList& list, const std::wstring& path);
// The files of the list, in its order: what the guards watch.
std::vector<std::wstring> PlacedFilePaths(const PlacedList& list);

// The content hash the list keeps (FNV-1a, 64 bits).
unsigned long long ContentHash(const unsigned char* data, size_t size);

// Places the decoys of each place that has none in `list` yet and returns
// `list` with what was placed added. A name that exists already is left
// as it is and not placed: nothing of the user's is ever overwritten.
PlacedList PlaceDecoys(const std::vector<std::wstring>& places, PlacedList list, unsigned long long seed);

// A placed file or folder a removal left where it is, and why.
struct StayedDecoy {
    enum class Why { Changed, NotDeleted, HoldsOthers };
    Why why;
    std::wstring path;
};
// The log's line for it.
std::wstring StayedLine(const StayedDecoy& stayed);

// What a removal did. `stayed` is each placed file or folder it left;
// `left` is what is still the program's own and could not be deleted, to
// keep in the list.
struct RemovalOutcome {
    size_t removed = 0;
    std::vector<StayedDecoy> stayed;
    PlacedList left;
};
RemovalOutcome RemoveDecoys(const PlacedList& list);
