// What the file-watch tests share: a real temp folder per test, the 18
// slots as the store names them (written out here, not taken from the
// program), and a look at the stored values in the prefix's registry.
#pragma once

#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "support/FileTree.h"
#include "support/FormFixture.h"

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

// A folder of its own below the temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        static int made = 0;
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + L"wk-watch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++made);
        RemoveTree(path_);
        if (!CreateDirectoryW(path_.c_str(), nullptr))
            ADD_FAILURE() << "cannot make " << WideToUtf8(path_) << ": error " << GetLastError();
    }
    ~TempFolder() { RemoveTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

    // A subfolder (name may hold several levels, made from the top down).
    std::wstring Folder(const std::wstring& name) const
    {
        std::wstring made = path_;
        for (size_t start = 0; start <= name.size();) {
            const size_t end = std::min(name.find(L'\\', start), name.size());
            made += L"\\" + name.substr(start, end - start);
            CreateDirectoryW(made.c_str(), nullptr);
            start = end + 1;
        }
        return made;
    }

    // A file of the given size (its bytes are letters), then its attributes.
    std::wstring File(const std::wstring& name, size_t bytes = 0, DWORD attributes = 0) const
    {
        const std::wstring path = *this / name;
        UniqueFileHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            ADD_FAILURE() << "cannot make " << WideToUtf8(path) << ": error " << GetLastError();
            return path;
        }
        const std::string content(bytes, 'w');
        DWORD written = 0;
        if (bytes)
            WriteFile(file.get(), content.data(), static_cast<DWORD>(bytes), &written, nullptr);
        file.reset();
        if (attributes)
            SetFileAttributesW(path.c_str(), attributes);
        return path;
    }

private:
    std::wstring path_;
};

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

// A process started suspended: it is in the list and never runs. Ended
// when it goes.
class SuspendedChild {
public:
    // A copy of this test program under another name, as a child of
    // `parent` where one is given.
    SuspendedChild(const TempFolder& folder, const wchar_t* name, HANDLE parent = nullptr) : image_(folder / name)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        EXPECT_TRUE(CopyFileW(self, image_.c_str(), FALSE)) << GetLastError();
        Start(parent);
    }
    // `image` itself, as a child of `parent` where one is given.
    explicit SuspendedChild(std::wstring image, HANDLE parent = nullptr) : image_(std::move(image)) { Start(parent); }
    ~SuspendedChild()
    {
        if (process_)
            TerminateProcess(process_.get(), 0);
    }
    SuspendedChild(const SuspendedChild&) = delete;
    SuspendedChild& operator=(const SuspendedChild&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    HANDLE Process() const { return process_.get(); }
    const std::wstring& Image() const { return image_; }

private:
    void Start(HANDLE parent)
    {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        std::vector<BYTE> attributes;
        if (parent) {
            SIZE_T bytes = 0;
            InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
            attributes.resize(bytes);
            startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
            EXPECT_TRUE(InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &bytes)) << GetLastError();
            EXPECT_TRUE(UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                                  &parent, sizeof(parent), nullptr, nullptr))
                << GetLastError();
        }
        PROCESS_INFORMATION started{};
        std::wstring line = L"\"" + image_ + L"\"";
        const DWORD flags = CREATE_SUSPENDED | (parent ? EXTENDED_STARTUPINFO_PRESENT : 0);
        if (CreateProcessW(image_.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                           &startup.StartupInfo, &started)) {
            process_.reset(started.hProcess);
            thread_.reset(started.hThread);
            id_ = started.dwProcessId;
        }
        if (parent)
            DeleteProcThreadAttributeList(startup.lpAttributeList);
    }

    std::wstring image_;
    UniqueKernelHandle process_, thread_;
    DWORD id_ = 0;
};
