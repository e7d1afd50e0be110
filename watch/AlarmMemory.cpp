#include "watch/AlarmMemory.h"

#include "watch/SettingsValues.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>

const wchar_t* const kAlarmMemoryValue = L"Wardkeep Alarm";

namespace {

// The window program's watcher and its cycle may both alarm at once.
std::mutex& MemoryLock()
{
    static std::mutex lock;
    return lock;
}

// Reads the memory, lets `change` change it, and writes it back where it
// changed.
void ChangeMemory(const std::function<void(std::vector<std::wstring>&)>& change)
{
    std::lock_guard<std::mutex> hold(MemoryLock());
    const UniqueRegKey key = OpenSettingsKey(KEY_QUERY_VALUE | KEY_SET_VALUE, true);
    if (!key)
        return;
    std::vector<std::wstring> paths;
    ReadStrings(key.get(), kAlarmMemoryValue, paths);
    const std::vector<std::wstring> before = paths;
    change(paths);
    if (paths == before)
        return;
    if (paths.empty())
        RegDeleteValueW(key.get(), kAlarmMemoryValue);
    else
        WriteStrings(key.get(), kAlarmMemoryValue, paths);
}

}  // namespace

std::vector<std::wstring> ReadAlarmMemory()
{
    std::vector<std::wstring> paths;
    if (const UniqueRegKey key = OpenSettingsKey(KEY_QUERY_VALUE, false))
        ReadStrings(key.get(), kAlarmMemoryValue, paths);
    return paths;
}

void RememberAlarm(const std::vector<std::wstring>& missing)
{
    ChangeMemory([&](std::vector<std::wstring>& paths) {
        for (const std::wstring& path : missing)
            if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.push_back(path);
    });
}

void ForgetAlarmed(const std::vector<std::wstring>& forgotten)
{
    ChangeMemory([&](std::vector<std::wstring>& paths) {
        std::erase_if(paths, [&](const std::wstring& path) {
            return std::find(forgotten.begin(), forgotten.end(), path) != forgotten.end();
        });
    });
}

void ForgetAlarmedSlot(const std::wstring& slotText)
{
    if (slotText.empty())
        return;
    const std::wstring beneath = slotText + L"\\";
    ChangeMemory([&](std::vector<std::wstring>& paths) {
        std::erase_if(paths, [&](const std::wstring& path) { return path == slotText || path.starts_with(beneath); });
    });
}
