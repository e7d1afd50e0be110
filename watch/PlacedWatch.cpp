#include "watch/PlacedWatch.h"

#include "rtl/SysUtils.h"
#include "watch/PlacedDecoys.h"

#include <algorithm>

void TPlacedWatch::Learn(const std::vector<std::wstring>& placed)
{
    std::set<std::wstring> learned;
    for (const std::wstring& path : placed)
        learned.insert(UpperCase(path));
    const std::lock_guard<std::mutex> hold(lock_);
    placed_.swap(learned);
}

std::vector<std::wstring> TPlacedWatch::StillAlarms(const std::vector<std::wstring>& missing) const
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (std::none_of(missing.begin(), missing.end(),
                         [&](const std::wstring& path) { return placed_.count(UpperCase(path)) != 0; }))
            return missing;
    }
    const std::optional<PlacedList> stored = ReadPlacedListIfReadable();
    if (!stored)
        return missing;
    std::set<std::wstring> storedPaths;
    for (const std::wstring& path : PlacedFilePaths(*stored))
        storedPaths.insert(UpperCase(path));
    std::vector<std::wstring> alarms;
    const std::lock_guard<std::mutex> hold(lock_);
    for (const std::wstring& path : missing) {
        const std::wstring key = UpperCase(path);
        if (!placed_.count(key) || storedPaths.count(key))
            alarms.push_back(path);
    }
    return alarms;
}
