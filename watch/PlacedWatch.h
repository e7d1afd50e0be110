// The placed decoys a guard watches, as its last rebuild took them from the
// stored list. A copy of the program that removes them (another user's
// window, the setup) empties the stored list before it removes the first,
// and pauses only its own guards and the service: for every other guard a
// placed decoy missing is an alarm only while the stored list still holds
// it, or cannot be read.
#pragma once

#include "rtl/Handle.h"

#include <mutex>
#include <string>
#include <vector>

// Safe to use from any thread: the cycle learns and asks on its own, the
// change watcher asks on its.
class TPlacedWatch {
public:
    void Learn(const std::vector<std::wstring>& placed);
    // `missing` without the placed decoys that the stored list no longer
    // holds. The list is read again only where a placed decoy is among
    // them and the settings key has changed since it was learned: under
    // Wine a read took an alarm a millisecond and more.
    std::vector<std::wstring> StillAlarms(const std::vector<std::wstring>& missing) const;

private:
    mutable std::mutex lock_;
    std::vector<std::wstring> placed_;
    std::vector<std::wstring> goneFromList_;  // of placed_, those the list no longer held when learned
    // The settings key and the event that its change sets, both made anew
    // at each learning; empty where the key could not be watched.
    UniqueRegKey key_;
    UniqueKernelHandle changed_;
};
