// The placed decoys a guard watches, as its last rebuild took them from the
// stored list. A copy of the program that removes them (another user's
// window, the setup) empties the stored list before it removes the first,
// and pauses only its own guards and the service: for every other guard a
// placed decoy missing is an alarm only while the stored list still holds
// it, or cannot be read.
#pragma once

#include <mutex>
#include <string>
#include <vector>

// Safe to use from any thread: the cycle learns and asks on its own, the
// change watcher asks on its.
class TPlacedWatch {
public:
    void Learn(const std::vector<std::wstring>& placed);
    // `missing` without the placed decoys that the stored list no longer
    // holds. The list is read only where a placed decoy is among them.
    std::vector<std::wstring> StillAlarms(const std::vector<std::wstring>& missing) const;

private:
    mutable std::mutex lock_;
    std::vector<std::wstring> placed_;
};
