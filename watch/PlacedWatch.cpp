#include "watch/PlacedWatch.h"

#include "watch/PlacedDecoys.h"
#include "watch/SettingsValues.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace {

bool Holds(const std::vector<std::wstring>& paths, const std::wstring& path)
{
    return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& held) {
        return CompareStringOrdinal(held.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

// Of `placed`, those the stored list does not hold; none where it cannot be
// read.
std::vector<std::wstring> GoneFromList(const std::vector<std::wstring>& placed)
{
    std::vector<std::wstring> gone;
    const std::optional<PlacedList> stored = ReadPlacedListIfReadable();
    if (!stored)
        return gone;
    for (const std::wstring& path : placed)
        if (!PlacedListHas(*stored, path))
            gone.push_back(path);
    return gone;
}

}  // namespace

void TPlacedWatch::Learn(const std::vector<std::wstring>& placed)
{
    const std::lock_guard<std::mutex> hold(lock_);
    placed_ = placed;
    goneFromList_.clear();
    // The key's watch is asked for before the list is read, so that no
    // change after the reading goes unseen.
    key_ = placed_.empty() ? UniqueRegKey() : OpenSettingsKey(KEY_QUERY_VALUE | KEY_NOTIFY, false);
    changed_.reset(key_ ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr);
    if (changed_ && RegNotifyChangeKeyValue(key_.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed_.get(), TRUE) !=
                        ERROR_SUCCESS)
        changed_.reset();
    if (!placed_.empty())
        goneFromList_ = GoneFromList(placed_);
}

std::vector<std::wstring> TPlacedWatch::StillAlarms(const std::vector<std::wstring>& missing) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (std::none_of(missing.begin(), missing.end(), [&](const std::wstring& path) { return Holds(placed_, path); }))
        return missing;
    // Where the key has not changed since, the list is as it was learned.
    const std::vector<std::wstring> gone =
        changed_ && WaitForSingleObject(changed_.get(), 0) == WAIT_TIMEOUT ? goneFromList_ : GoneFromList(placed_);
    std::vector<std::wstring> alarms;
    for (const std::wstring& path : missing)
        if (!Holds(gone, path))
            alarms.push_back(path);
    return alarms;
}
