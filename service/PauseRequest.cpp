#include "service/PauseRequest.h"

#include <sddl.h>

#include <vector>

const wchar_t* const kLocalSystemSid = L"S-1-5-18";

namespace {

DWORD MillisecondsLeft(ULONGLONG deadline)
{
    const ULONGLONG now = GetTickCount64();
    return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
}

// The process at the pipe's other end runs as `account`. Where that cannot
// be told, it is taken as not: a pause granted by some other process is no
// pause, and the window program says then that the service did not pause.
bool ServedAs(HANDLE pipe, const std::wstring& account)
{
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverId))
        return false;
    UniqueKernelHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
    if (!server)
        return false;
    HANDLE opened = nullptr;
    if (!OpenProcessToken(server.get(), TOKEN_QUERY, &opened))
        return false;
    UniqueKernelHandle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER))
        return false;
    std::vector<BYTE> user(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return false;
    PSID made = nullptr;
    if (!ConvertStringSidToSidW(account.c_str(), &made))
        return false;
    UniqueLocalMemory expected(made);
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, expected.get()) != FALSE;
}

}  // namespace

TPauseRequest::TPauseRequest(std::wstring pipeName, std::wstring serverAccount)
    : pipeName_(std::move(pipeName)), serverAccount_(std::move(serverAccount))
{
}

bool TPauseRequest::Request()
{
    if (pipe_)
        return true;
    const ULONGLONG deadline = GetTickCount64() + kRequestLimit;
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
        const DWORD left = MillisecondsLeft(deadline);
        if (left == 0 || !WaitNamedPipeW(pipeName_.c_str(), left))
            return false;
    }
    if (!ServedAs(pipe.get(), serverAccount_))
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
    if (WaitForSingleObject(answered.get(), MillisecondsLeft(deadline)) != WAIT_OBJECT_0)
        CancelIo(pipe.get());
    // The read has ended, done or called off, before its buffer goes.
    DWORD bytes = 0;
    if (!GetOverlappedResult(pipe.get(), &overlapped, &bytes, TRUE) || bytes != 1 || answer != kPauseAcknowledgement)
        return false;
    pipe_ = std::move(pipe);
    return true;
}

void TPauseRequest::Release() { pipe_.reset(); }
