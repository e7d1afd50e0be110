// TStringList: the lines of a text, as the tools that read a file use them.
#pragma once

#include <string>
#include <vector>

class TStringList {
public:
    // Reads the whole file as lines (rtl/TextFile.h says how it decodes).
    // Raises EFOpenError or EReadError; the list is unchanged then.
    void LoadFromFile(const std::wstring& fileName);

    const std::vector<std::wstring>& Strings() const { return lines_; }

private:
    std::vector<std::wstring> lines_;
};
