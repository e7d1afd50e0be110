// A test's own folder below the temp folder, with its files.
#pragma once

#include "rtl/Handle.h"
#include "rtl/Text.h"
#include "support/FileTree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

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
