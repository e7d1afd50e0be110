// The program of a command line, as CreateProcess reads it, and whether a
// service's, a Run value's or a logon task's command line runs this file.
#include "rtl/CommandLine.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Programs = std::vector<std::wstring>;

TEST(CommandLine, TheProgramsWindowsMayRunInTheOrderItTriesThem)
{
    const struct {
        const wchar_t* commandLine;
        Programs programs;
    } cases[] = {
        {L"\"C:\\Program Files\\A B\\b.exe\" /service", {L"C:\\Program Files\\A B\\b.exe"}},
        {L"\"C:\\Program Files\\A B\\b.exe\"", {L"C:\\Program Files\\A B\\b.exe"}},
        {L"\"C:\\Tools\\b.exe\"/logon", {L"C:\\Tools\\b.exe"}},
        {L"C:\\Tools\\b.exe", {L"C:\\Tools\\b.exe"}},
        {L"C:\\Tools\\b.exe /logon", {L"C:\\Tools\\b.exe", L"C:\\Tools\\b.exe /logon.exe"}},
        // Unquoted with blanks: each cut at a blank in turn.
        {L"C:\\Program Files\\A B\\b.exe",
         {L"C:\\Program.exe", L"C:\\Program Files\\A.exe", L"C:\\Program Files\\A B\\b.exe"}},
        {L"C:\\Program Files\\A B\\b.exe\t/service",
         {L"C:\\Program.exe", L"C:\\Program Files\\A.exe", L"C:\\Program Files\\A B\\b.exe",
          L"C:\\Program Files\\A B\\b.exe\t/service.exe"}},
        {L"C:\\Tools\\b  /x ", {L"C:\\Tools\\b.exe", L"C:\\Tools\\b  /x.exe"}},
        // A name without an extension is taken with ".exe"; a dot in a
        // folder's name is no extension.
        {L"\"C:\\Tools\\b\" /logon", {L"C:\\Tools\\b.exe"}},
        {L"C:\\v1.2\\b", {L"C:\\v1.2\\b.exe"}},
        {L"\"C:\\Program Files\\A B\\b.exe", {}},
        {L"\"\" /service", {}},
        {L"\"\"", {}},
        {L"", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(WideToUtf8(test.commandLine));
        EXPECT_EQ(CommandLinePrograms(test.commandLine), test.programs);
    }
}

TEST(CommandLine, RunsThisFileQuotedOrNotWithOrWithoutArgumentsAndWithoutRegardToCase)
{
    const std::wstring exe = L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe";
    const struct {
        const wchar_t* commandLine;
        bool runs;
    } cases[] = {
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe\" /service", true},
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe\"", true},
        {L"\"c:\\program files\\wardkeep monitor\\WARDKEEPMONITOR.EXE\" /service", true},
        {L"\"c:\\program files\\wardkeep monitor\\WARDKEEPMONITOR.EXE\"", true},
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor\" /logon", true},
        // Unquoted with blanks: Windows runs this file, unless a planted
        // C:\Program.exe comes first; it counts as this file's.
        {L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe", true},
        {L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe /service", true},
        {L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe.old /logon", false},
        {L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe.old", false},
        {L"\"C:\\Users\\me\\Downloads\\WardkeepMonitor.exe\" /service", false},
        {L"\"C:\\Users\\me\\Downloads\\WardkeepMonitor.exe\"", false},
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe.bak\" /service", false},
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe.bak\"", false},
        {L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe", false},
        {L"\"C:\\Program Files\\Wardkeep Monitor\" \\WardkeepMonitor.exe", false},
        {L"\"\" /service", false},
        {L"\"\"", false},
        {L"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(WideToUtf8(test.commandLine));
        EXPECT_EQ(CommandLineRunsFile(test.commandLine, exe), test.runs);
    }
    EXPECT_TRUE(CommandLineRunsFile(L"C:\\Tools\\WardkeepMonitor.exe /service", L"C:\\Tools\\WardkeepMonitor.exe"));
}
