// Placing and removing the program's own decoys with no alarm, for the tray
// menu and for the setup's arguments.
#pragma once

#include "service/PauseRequest.h"
#include "watch/PlacedDecoys.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The folders that get decoys: the system's (watch/PlacedPlaces.h), or
// what a test puts in their place (a test never places on the drives of
// a shared prefix, whose Z: is the host's root). Empty: the system's.
using DecoyPlacesSource = std::function<std::vector<std::wstring>()>;
std::vector<std::wstring> DecoyPlaces();
void SetDecoyPlaces(DecoyPlacesSource source);

// Places the decoys of each of `places` that has none yet, keeps the list
// and returns how many files and folders were placed. Creating files is no
// alarm for either guard.
size_t PlaceNewDecoysIn(const std::vector<std::wstring>& places);

// Removes the placed decoys with neither guard raising the alarm: the
// service is paused while they go (unless `pause` is held already), the
// stored list is emptied first so that the guards let go of them, and
// `letGo` lets the window's own watcher go of them; false from it, and
// nothing is removed. What is still the program's and could not go stays
// in the list.
RemovalOutcome RemovePlacedDecoys(TPauseRequest& pause, const std::function<bool()>& letGo);

// The setup's arguments, with no window; none for any other argument.
//   /place-decoys   places them where the system says, and at every start
//                   from now on; 0, or 1 when the settings cannot be written
//   /remove-decoys  removes them, and places none at a start; 0, or the
//                   number of files and folders that stayed, which the
//                   Event Log names
std::optional<int> RunPlacedDecoysCommand(const std::wstring& argument);
extern const wchar_t* const kPlaceDecoysArgument;
extern const wchar_t* const kRemoveDecoysArgument;
