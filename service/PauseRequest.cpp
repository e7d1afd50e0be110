#include "service/PauseRequest.h"

#include "rtl/Deadline.h"
#include "rtl/Process.h"

#include <vector>

namespace {

// The process at the pipe's other end runs `image`. Only the guard serves
// this pipe, and it runs only as the service: a process of the program's
// own file, which sits where only administrators can change it. (Wine runs
// services as the prefix's user, not as LocalSystem, so the account could
// not tell them.) Where the image cannot be told, it is taken as not: a
// pause granted by some other process is no pause.
bool ServedBy(HANDLE pipe, const std::wstring& image)
{
    ULONG serverId = 0;
    if (image.empty() || !GetNamedPipeServerProcessId(pipe, &serverId))
        return false;
    UniqueKernelHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
    std::vector<wchar_t> served(32768);
    if (!server || !ProcessImagePath(server.get(), served.data(), static_cast<DWORD>(served.size())))
        return false;
    return CompareStringOrdinal(served.data(), -1, image.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring OwnImage()
{
    std::vector<wchar_t> image(32768);
    return ProcessImagePath(GetCurrentProcess(), image.data(), static_cast<DWORD>(image.size())) ? image.data()
                                                                                               : std::wstring();
}

TPauseRequest::TPauseRequest(std::wstring pipeName, std::wstring serverImage)
    : pipeName_(std::move(pipeName)), serverImage_(std::move(serverImage))
{
}

bool TPauseRequest::Request()
{
    if (pipe_)
        return true;
    const Deadline deadline = Deadline::After(kRequestLimit);
    UniqueFileHandle pipe;
    for (;;) {
        // Identification only: the server may learn who asks, never act as it.
        pipe.reset(CreateFileW(pipeName_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe)
            break;
        if (GetLastError() != ERROR_PIPE_BUSY)
            return false;  // no service
        // Every instance is taken: wait for one, within the limit. A wait
        // of 0 would mean the pipe's default time instead.
        const DWORD left = static_cast<DWORD>(deadline.Left());
        if (left == 0 || !WaitNamedPipeW(pipeName_.c_str(), left))
            return false;
    }
    if (!ServedBy(pipe.get(), serverImage_))
        return false;

    // The service answers once it has paused.
    UniqueKernelHandle answered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!answered)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = answered.get();
    char answer = 0;
    if (!ReadFile(pipe.get(), &answer, 1, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(answered.get(), static_cast<DWORD>(deadline.Left())) != WAIT_OBJECT_0)
        CancelIo(pipe.get());
    // The read has ended, done or called off, before its buffer goes.
    DWORD bytes = 0;
    if (!GetOverlappedResult(pipe.get(), &overlapped, &bytes, TRUE) || bytes != 1 || answer != kPauseAcknowledgement)
        return false;
    pipe_ = std::move(pipe);
    return true;
}

void TPauseRequest::Release() { pipe_.reset(); }
