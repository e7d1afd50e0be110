#include "watch/PlacedWatch.h"

#include "watch/PlacedDecoys.h"

#include <windows.h>

#include <algorithm>

namespace {

bool Holds(const std::vector<std::wstring>& paths, const std::wstring& path)
{
    return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& held) {
        return CompareStringOrdinal(held.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

}  // namespace

void TPlacedWatch::Learn(const std::vector<std::wstring>& placed)
{
    const std::lock_guard<std::mutex> hold(lock_);
    placed_ = placed;
}

std::vector<std::wstring> TPlacedWatch::StillAlarms(const std::vector<std::wstring>& missing) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (std::none_of(missing.begin(), missing.end(), [&](const std::wstring& path) { return Holds(placed_, path); }))
        return missing;
    const std::optional<PlacedList> stored = ReadPlacedListIfReadable();
    if (!stored)
        return missing;
    const std::vector<std::wstring> storedPaths = PlacedFilePaths(*stored);
    std::vector<std::wstring> alarms;
    for (const std::wstring& path : missing)
        if (!Holds(placed_, path) || Holds(storedPaths, path))
            alarms.push_back(path);
    return alarms;
}
