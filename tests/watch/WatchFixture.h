// What the file-watch tests share: a real temp folder per test, the 18
// slots as the store names them (written out here, not taken from the
// program), and a look at the stored values in the prefix's registry.
#pragma once

#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "support/FileTree.h"
#include "support/FormFixture.h"
#include "support/SuspendedChild.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(FilePresence presence, std::ostream* out)
{
    *out << (presence == FilePresence::Present ? "Present" : presence == FilePresence::Missing ? "Missing" : "OutOfReach");
}

// One slot: its edit box, the buttons of its row and the value it is stored
// under, in the store's order (files 1-8, then folders 1-10).
struct SlotRow {
    TEdit* TForm1::*edit;
    TButton* TForm1::*pick;
    TButton* TForm1::*clear;
    const wchar_t* value;
    bool folder;
};

inline const SlotRow kSlots[18] = {
    {&TForm1::Edit14, &TForm1::Button28, &TForm1::Button8, L"Wardkeep 01", false},
    {&TForm1::Edit15, &TForm1::Button29, &TForm1::Button57, L"Wardkeep 02", false},
    {&TForm1::Edit16, &TForm1::Button30, &TForm1::Button58, L"Wardkeep 03", false},
    {&TForm1::Edit17, &TForm1::Button31, &TForm1::Button59, L"Wardkeep 04", false},
    {&TForm1::Edit18, &TForm1::Button32, &TForm1::Button60, L"Wardkeep 05", false},
    {&TForm1::Edit19, &TForm1::Button33, &TForm1::Button61, L"Wardkeep 06", false},
    {&TForm1::Edit20, &TForm1::Button34, &TForm1::Button62, L"Wardkeep 07", false},
    {&TForm1::Edit21, &TForm1::Button35, &TForm1::Button63, L"Wardkeep 08", false},
    {&TForm1::Edit25, &TForm1::Button41, &TForm1::Button10, L"Wardkeep Folder01", true},
    {&TForm1::Edit26, &TForm1::Button42, &TForm1::Button11, L"Wardkeep Folder02", true},
    {&TForm1::Edit27, &TForm1::Button43, &TForm1::Button12, L"Wardkeep Folder03", true},
    {&TForm1::Edit28, &TForm1::Button44, &TForm1::Button13, L"Wardkeep Folder04", true},
    {&TForm1::Edit29, &TForm1::Button45, &TForm1::Button14, L"Wardkeep Folder05", true},
    {&TForm1::Edit30, &TForm1::Button46, &TForm1::Button51, L"Wardkeep Folder06", true},
    {&TForm1::Edit31, &TForm1::Button47, &TForm1::Button52, L"Wardkeep Folder07", true},
    {&TForm1::Edit32, &TForm1::Button48, &TForm1::Button53, L"Wardkeep Folder08", true},
    {&TForm1::Edit33, &TForm1::Button49, &TForm1::Button54, L"Wardkeep Folder09", true},
    {&TForm1::Edit34, &TForm1::Button50, &TForm1::Button55, L"Wardkeep Folder10", true},
};

// A value under the settings key as the registry holds it.
struct StoredValue {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    std::wstring text;  // the data up to its first null
};

inline StoredValue ReadStored(const std::wstring& name)
{
    StoredValue value;
    HKEY opened = nullptr;
    value.status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_READ, &opened);
    if (value.status != ERROR_SUCCESS)
        return value;
    UniqueRegKey key(opened);
    value.status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &value.bytes);
    if (value.status != ERROR_SUCCESS)
        return value;
    std::vector<wchar_t> data(value.bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = value.bytes;
    value.status =
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data.data()), &got);
    value.text = data.data();
    return value;
}

// Writes a value under the settings key (made if missing) as it is given.
inline void WriteStored(const std::wstring& name, DWORD type, const void* data, DWORD bytes)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    UniqueRegKey key(opened);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

inline void WriteStoredString(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ)
{
    WriteStored(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Runs an action and gives the time stamps of just before and just after
// it: a stamp the action wrote is one of the two.
struct StampWindow {
    std::wstring before, after;
    bool Holds(const std::wstring& stamp) const { return stamp == before || stamp == after; }
    // The text is such a stamp followed by the ending.
    bool Stamps(const std::wstring& text, const std::wstring& ending) const
    {
        return text.ends_with(ending) && Holds(text.substr(0, text.size() - ending.size()));
    }
};

template <class Action>
StampWindow Stamped(Action&& action)
{
    StampWindow window;
    window.before = TimeStamp();
    action();
    window.after = TimeStamp();
    return window;
}

// The lines the log gained since it held `from` lines.
inline std::vector<std::wstring> LinesSince(const TMemo& memo, int from)
{
    std::vector<std::wstring> lines;
    for (int i = from; i < memo.Lines().Count(); ++i)
        lines.push_back(memo.Lines()[i]);
    return lines;
}

// Column 1 of rows 1 to RowCount - 1.
inline std::vector<std::wstring> ListedPaths(const TStringGrid& grid)
{
    std::vector<std::wstring> paths;
    for (int row = 1; row < grid.RowCount(); ++row)
        paths.push_back(grid.Cells(1, row));
    return paths;
}

// A form per test, with a temp folder of its own.
class WatchTest : public FormFixture {
protected:
    TEdit& Slot(const SlotRow& row) const { return *(form.get()->*row.edit); }
    // The 18 slot texts in the store's order.
    std::vector<std::wstring> SlotTexts() const
    {
        std::vector<std::wstring> texts;
        for (const SlotRow& row : kSlots)
            texts.push_back(Slot(row).Text());
        return texts;
    }
    TempFolder folder;
};

