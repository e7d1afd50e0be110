#include "app/RunningCopies.h"

#include "rtl/Deadline.h"
#include "rtl/Process.h"
#include "rtl/SysUtils.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"

#include <vector>

const wchar_t* const kEndCopiesArgument = L"/end-copies";

namespace {

// The exit code of a copy ended by force, as the setup's own end of a copy
// that does not answer gives it.
constexpr UINT kEndedExitCode = 1;

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

}  // namespace

DWORD EndCopiesOf(const std::wstring& exePath, DWORD milliseconds)
{
    EnableDebugPrivilege();
    const std::wstring fileName = FileNameOf(exePath);
    const DWORD self = GetCurrentProcessId();
    const DWORD service = ServiceProcessId(kServiceName);
    std::vector<DWORD> named;
    const bool listed = WithRunningProcesses([&](std::span<const RunningProcess> processes) {
        for (const RunningProcess& process : processes)
            if (process.id != self && process.id != service && SamePath(std::wstring(process.exeName), fileName))
                named.push_back(process.id);
    });
    if (!listed)
        return GetLastError();

    DWORD result = ERROR_SUCCESS;
    std::vector<UniqueKernelHandle> ending;
    for (const DWORD id : named) {
        UniqueKernelHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (!process) {
            // Gone since the list was made is nothing left.
            if (GetLastError() != ERROR_INVALID_PARAMETER)
                result = GetLastError();
            continue;
        }
        wchar_t image[MAX_PATH * 2];
        if (!ProcessImagePath(process.get(), image, MAX_PATH * 2)) {
            result = GetLastError();
            continue;
        }
        if (!SamePath(image, exePath))
            continue;
        if (!TerminateProcess(process.get(), kEndedExitCode) && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
            result = GetLastError();
            continue;
        }
        ending.push_back(std::move(process));
    }
    const Deadline end = Deadline::After(static_cast<int>(milliseconds));
    for (const UniqueKernelHandle& process : ending)
        if (WaitForSingleObject(process.get(), static_cast<DWORD>(end.Left())) != WAIT_OBJECT_0)
            result = ERROR_TIMEOUT;
    return result;
}

int RunEndCopiesCommand(const std::wstring& path)
{
    const std::wstring own = ExpandFileName(ParamStr(0));
    if (path.empty())
        return static_cast<int>(EndCopiesOf(own, kEndCopiesMilliseconds));
    // The setup runs its own copy of the new program (in its temporary
    // folder) for the installed file, so a path may be named. This ends
    // processes of every account with the debug privilege: the path may
    // name a copy of this program only, a file of its own name, never
    // another program's file.
    const std::wstring named = ExpandFileName(path);
    if (!SamePath(FileNameOf(named), FileNameOf(own)))
        return ERROR_INVALID_PARAMETER;
    return static_cast<int>(EndCopiesOf(named, kEndCopiesMilliseconds));
}
