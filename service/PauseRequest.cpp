#include "service/PauseRequest.h"

#include "rtl/Deadline.h"
#include "rtl/Process.h"
#include "rtl/Thread.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// How often a service starting anew is looked for while a broken pause is
// asked for again.
constexpr DWORD kLookAgainMilliseconds = 50;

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

// How a pause is asked for.
struct PauseAsk {
    const std::wstring& pipeName;
    const std::wstring& serverImage;
    Deadline deadline;
    // A pipe not there yet is looked for again until the deadline: the
    // service is starting anew. Without it, no pipe is no service.
    bool awaitServer;
    HANDLE stop;  // set: give up at once; may be null
};

bool Stopped(HANDLE stop, DWORD milliseconds)
{
    if (!stop) {
        Sleep(milliseconds);
        return false;
    }
    return WaitForSingleObject(stop, milliseconds) == WAIT_OBJECT_0;
}

// Opens the service's pipe and waits for its word that the pause is in
// force. The connection, held, is the pause; none where it could not be
// had. `pipeFound` tells whether a pipe of that name was met at all.
UniqueFileHandle TakePause(const PauseAsk& ask, bool& pipeFound)
{
    pipeFound = false;
    UniqueFileHandle pipe;
    for (;;) {
        // Identification only: the server may learn who asks, never act as it.
        pipe.reset(CreateFileW(ask.pipeName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe)
            break;
        const DWORD error = GetLastError();
        const DWORD left = static_cast<DWORD>(ask.deadline.Left());
        if (error == ERROR_PIPE_BUSY) {
            pipeFound = true;
            // Every instance is taken: wait for one, within the limit. A
            // wait of 0 would mean the pipe's default time instead.
            if (left == 0 || !WaitNamedPipeW(ask.pipeName.c_str(), left))
                return {};
            continue;
        }
        if (!ask.awaitServer || error != ERROR_FILE_NOT_FOUND || left == 0 ||
            Stopped(ask.stop, std::min(left, kLookAgainMilliseconds)))
            return {};
    }
    pipeFound = true;
    if (!ServedBy(pipe.get(), ask.serverImage))
        return {};

    // The service answers once it has paused.
    UniqueKernelHandle answered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!answered)
        return {};
    OVERLAPPED overlapped{};
    overlapped.hEvent = answered.get();
    char answer = 0;
    if (!ReadFile(pipe.get(), &answer, 1, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
        return {};
    const HANDLE waitFor[] = {answered.get(), ask.stop};
    if (WaitForMultipleObjects(ask.stop ? 2 : 1, waitFor, FALSE, static_cast<DWORD>(ask.deadline.Left())) != WAIT_OBJECT_0)
        CancelIo(pipe.get());
    // The read has ended, done or called off, before its buffer goes.
    DWORD bytes = 0;
    if (!GetOverlappedResult(pipe.get(), &overlapped, &bytes, TRUE) || bytes != 1 || answer != kPauseAcknowledgement)
        return {};
    return pipe;
}

}  // namespace

bool SessionChangeEndsPause(WPARAM change)
{
    return change == WTS_CONSOLE_DISCONNECT || change == WTS_REMOTE_DISCONNECT;
}

std::wstring OwnImage()
{
    std::vector<wchar_t> image(32768);
    return ProcessImagePath(GetCurrentProcess(), image.data(), static_cast<DWORD>(image.size())) ? image.data()
                                                                                               : std::wstring();
}

// The held connection and the thread that waits for its break.
class TPauseRequest::Watch final : public TThread {
public:
    Watch(const TPauseRequest& owner, UniqueFileHandle pipe) : owner_(owner), pipe_(std::move(pipe)) {}
    ~Watch() override
    {
        SetEvent(stop_.get());
        StopAndWait();
    }

    bool Ready() const { return stop_ && readDone_; }
    bool Held() const { return held_; }
    bool Lost() const { return lost_; }

protected:
    void Execute() override
    {
        while (WaitForBreak()) {
            held_ = false;
            pipe_.reset();
            bool pipeFound = false;
            pipe_ = TakePause({owner_.pipeName_, owner_.serverImage_, Deadline::After(kRenewLimit), true, stop_.get()},
                              pipeFound);
            if (!pipe_) {
                if (!Stopped(stop_.get(), 0)) {  // let go meanwhile: nothing to tell
                    lost_ = true;
                    if (owner_.onLost_)
                        owner_.onLost_();
                }
                return;
            }
            held_ = true;
        }
    }

private:
    // The service never writes after its answer, so a read stays pending
    // until the pipe breaks: true then, false once stopped. A wait that
    // fails leaves the pause held and unwatched, as it was before.
    bool WaitForBreak()
    {
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = readDone_.get();
            char byte = 0;
            if (!ReadFile(pipe_.get(), &byte, 1, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
                return true;
            const HANDLE waitFor[] = {stop_.get(), readDone_.get()};
            const DWORD woken = WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0 + 1)
                CancelIo(pipe_.get());
            // The read has ended, done or called off, before its buffer goes.
            DWORD bytes = 0;
            const bool read = GetOverlappedResult(pipe_.get(), &overlapped, &bytes, TRUE) != FALSE;
            if (woken != WAIT_OBJECT_0 + 1)
                return false;
            if (!read)
                return true;
        }
    }

    const TPauseRequest& owner_;
    UniqueFileHandle pipe_;  // the pause; null while it is asked for again
    UniqueKernelHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueKernelHandle readDone_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> held_{true};
    std::atomic<bool> lost_{false};
};

TPauseRequest::TPauseRequest(std::wstring pipeName, std::wstring serverImage, PauseLost onLost)
    : pipeName_(std::move(pipeName)), serverImage_(std::move(serverImage)), onLost_(std::move(onLost))
{
}

TPauseRequest::~TPauseRequest() = default;

bool TPauseRequest::Request()
{
    if (Held())
        return true;
    watch_.reset();  // a pause lost, or one being asked for again: that ends first
    bool pipeFound = false;
    UniqueFileHandle pipe =
        TakePause({pipeName_, serverImage_, Deadline::After(kRequestLimit), false, nullptr}, pipeFound);
    noService_ = !pipeFound;
    if (!pipe)
        return false;
    // A pause that could not be watched is not taken: it could break unseen.
    auto watch = std::make_unique<Watch>(*this, std::move(pipe));
    if (!watch->Ready())
        return false;
    watch->Start();
    watch_ = std::move(watch);
    return true;
}

void TPauseRequest::Release() { watch_.reset(); }

bool TPauseRequest::Held() const { return watch_ && watch_->Held(); }

bool TPauseRequest::Lost() const { return watch_ && watch_->Lost(); }
