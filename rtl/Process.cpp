#include "rtl/Process.h"

#include "rtl/Handle.h"

#include <shellapi.h>

#include <utility>
#include <vector>

namespace {

ProgramStarter& StarterHook()
{
    static ProgramStarter hook;
    return hook;
}

DocumentOpener& OpenerHook()
{
    static DocumentOpener hook;
    return hook;
}

}  // namespace

void SetProgramStarter(ProgramStarter starter) { StarterHook() = std::move(starter); }
void SetDocumentOpener(DocumentOpener opener) { OpenerHook() = std::move(opener); }

std::wstring SystemProgramPath(const std::wstring& fileName)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(folder, length) + L"\\" + fileName;
}

bool StartProgram(const std::wstring& program, const std::wstring& commandLine)
{
    if (StarterHook())
        return StarterHook()(program, commandLine);
    if (program.empty())
        return false;
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);
    return true;
}

bool OpenDocument(const std::wstring& fileName)
{
    if (OpenerHook())
        return OpenerHook()(fileName);
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, fileName.c_str(), nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32;
}
