#include "rtl/CommandLine.h"

#include <windows.h>

#include <utility>

namespace {

constexpr const wchar_t* kBlanks = L" \t";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool HasExtension(const std::wstring& path)
{
    const size_t name = path.find_last_of(L"\\/");
    return path.find(L'.', name == std::wstring::npos ? 0 : name + 1) != std::wstring::npos;
}

}  // namespace

std::vector<std::wstring> CommandLinePrograms(const std::wstring& commandLine)
{
    std::vector<std::wstring> programs;
    const auto add = [&](std::wstring program) {
        if (program.empty())
            return;
        if (!HasExtension(program))
            program += L".exe";
        programs.push_back(std::move(program));
    };
    if (!commandLine.empty() && commandLine.front() == L'"') {
        const size_t close = commandLine.find(L'"', 1);
        if (close != std::wstring::npos)
            add(commandLine.substr(1, close - 1));
        return programs;
    }
    for (size_t blank = commandLine.find_first_of(kBlanks);; blank = commandLine.find_first_of(kBlanks, blank + 1)) {
        if (blank == std::wstring::npos) {
            if (commandLine.empty() || !IsBlank(commandLine.back()))
                add(commandLine);
            break;
        }
        if (blank > 0 && !IsBlank(commandLine[blank - 1]))
            add(commandLine.substr(0, blank));
    }
    return programs;
}

bool CommandLineRunsFile(const std::wstring& commandLine, const std::wstring& exePath)
{
    for (const std::wstring& program : CommandLinePrograms(commandLine))
        if (CompareStringOrdinal(program.c_str(), static_cast<int>(program.size()), exePath.c_str(),
                                 static_cast<int>(exePath.size()), TRUE) == CSTR_EQUAL)
            return true;
    return false;
}
