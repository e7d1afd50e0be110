// Where the program places its decoys: the Desktop, Documents, Pictures,
// Music and Videos of every user profile the system lists, as each user's
// shell folders say (redirected ones included), and the root of each fixed
// local drive. Never in a folder the program cannot tell is local (a
// share, a removable drive, a cloud placeholder, a junction), one that a
// sync client keeps (a rename or delete on another device would come back
// here as one), a Downloads folder (Storage Sense deletes files there that
// are not opened for weeks) or a Recycle Bin.
#pragma once

#include <string>
#include <vector>

enum class PlaceVerdict {
    Placed,          // a local folder of a fixed drive: decoys go here
    NotLocal,        // not a path on a fixed local drive, or not surely local
    UnderSyncRoot,   // a sync client keeps it
    NeverHere,       // a Downloads folder or a Recycle Bin, or inside one
    NotAFolder,      // no such folder
};

// What the judge needs to know of the system beyond the folder itself.
struct PlaceContext {
    std::vector<std::wstring> syncRoots;     // every registered sync root and OneDrive folder
    std::vector<std::wstring> neverFolders;  // every profile's Downloads
};

PlaceVerdict JudgePlace(const std::wstring& folder, const PlaceContext& context);

// The sync roots and Downloads folders of the system, as the registry
// lists them.
PlaceContext SystemPlaceContext();

// The folders of the system that get decoys, each judged Placed, without
// repeats, profiles first, then the drives' roots ("C:\").
std::vector<std::wstring> SystemPlaces();
