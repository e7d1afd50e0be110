#include "service/PauseRequests.h"

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

const wchar_t* const kPausePipeName = L"\\\\.\\pipe\\WardkeepMonitor.pause";
const wchar_t* const kPausePipeSecurity = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

namespace {

// One instance of the pipe: waiting for a client, or held by one.
struct Instance {
    enum class Stage { Listening, Acknowledging, Reading };

    UniqueFileHandle pipe;
    UniqueKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // the overlapped step's end
    OVERLAPPED overlapped{};
    Stage stage = Stage::Listening;
    bool pending = false;          // a step is under way in the system
    bool connectedAtOnce = false;  // the client came before ConnectNamedPipe: no step to finish
    char buffer[64] = {};          // what the client sends, read and ignored
};

}  // namespace

class TPauseRequests::Server final : public TThread {
public:
    Server(PausedChanged onPausedChanged, std::wstring pipeName, size_t maxClients)
        : onPausedChanged_(std::move(onPausedChanged)), pipeName_(std::move(pipeName)),
          maxClients_(std::clamp<size_t>(maxClients, 1, MAXIMUM_WAIT_OBJECTS - 1))
    {
        PSECURITY_DESCRIPTOR made = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPausePipeSecurity, SDDL_REVISION_1, &made,
                                                                  nullptr)) {
            error_ = GetLastError();
            return;
        }
        security_.reset(made);
        if (!stop_) {
            error_ = GetLastError();
            return;
        }
        std::unique_ptr<Instance> first = MakeInstance(true);
        if (!first) {
            error_ = GetLastError();
            return;
        }
        instances_.push_back(std::move(first));
    }

    ~Server() override
    {
        SetEvent(stop_.get());
        StopAndWait();
    }

    DWORD Error() const { return error_; }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            ListenIfRoom();
            HANDLE waitFor[MAXIMUM_WAIT_OBJECTS] = {stop_.get()};
            DWORD count = 1;
            for (const auto& instance : instances_)
                waitFor[count++] = instance->done.get();
            // With room for a client and no instance taking one (it could
            // not be made), try again in a while.
            const DWORD limit = Listening() || instances_.size() >= maxClients_ ? INFINITE : 1000;
            const DWORD woken = WaitForMultipleObjects(count, waitFor, FALSE, limit);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
                break;
            if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count)
                Finish(woken - WAIT_OBJECT_0 - 1);
        }
        // The steps under way are called off and waited for before their
        // buffers go with the instances.
        for (const auto& instance : instances_) {
            if (instance->pending) {
                DWORD bytes = 0;
                CancelIo(instance->pipe.get());
                GetOverlappedResult(instance->pipe.get(), &instance->overlapped, &bytes, TRUE);
            }
        }
        instances_.clear();
    }

private:
    // A new instance of the pipe, not yet listening; none, with the last
    // error set, where it cannot be made. The system allows one more than
    // the clients served: the one that takes the name over from the last
    // (see Drop). The first one, and any made while the server holds none,
    // must be the pipe's first: where another process holds the name, that
    // fails, and no instance of that process's pipe is ever served.
    std::unique_ptr<Instance> MakeInstance(bool first)
    {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), security_.get(), FALSE};
        auto instance = std::make_unique<Instance>();
        if (!instance->done)
            return nullptr;
        instance->overlapped.hEvent = instance->done.get();
        instance->pipe.reset(CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                                                   (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                                  PIPE_REJECT_REMOTE_CLIENTS,
                                              static_cast<DWORD>(maxClients_ + 1), 16, sizeof(instance->buffer), 0,
                                              &attributes));
        if (!instance->pipe)
            return nullptr;
        return instance;
    }

    Instance* Listener() const
    {
        for (const auto& instance : instances_)
            if (instance->stage == Instance::Stage::Listening)
                return instance.get();
        return nullptr;
    }

    bool Listening() const
    {
        const Instance* listener = Listener();
        return listener && (listener->pending || listener->connectedAtOnce);
    }

    // Keeps one instance waiting for a client while there is room for one.
    void ListenIfRoom()
    {
        Instance* listener = Listener();
        if (!listener) {
            if (instances_.size() >= maxClients_)
                return;
            std::unique_ptr<Instance> made = MakeInstance(instances_.empty());
            if (!made)
                return;
            listener = made.get();
            instances_.push_back(std::move(made));
        }
        if (listener->pending || listener->connectedAtOnce)
            return;
        // A client that came and went before the instance listened leaves
        // it to be disconnected first; a few times at most, then the loop
        // tries again later.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (ConnectNamedPipe(listener->pipe.get(), &listener->overlapped)) {
                listener->pending = true;  // done: the event is set
                return;
            }
            switch (GetLastError()) {
            case ERROR_IO_PENDING:
                listener->pending = true;
                return;
            case ERROR_PIPE_CONNECTED:
                listener->connectedAtOnce = true;
                SetEvent(listener->done.get());
                return;
            case ERROR_NO_DATA:
                if (DisconnectNamedPipe(listener->pipe.get()))
                    continue;
                break;
            default:
                break;
            }
            break;
        }
        Drop(listener);
    }

    // The step of instance `index` has ended: on to its next.
    void Finish(size_t index)
    {
        Instance& instance = *instances_[index];
        bool succeeded = true;
        if (instance.connectedAtOnce) {
            instance.connectedAtOnce = false;
            ResetEvent(instance.done.get());
        } else {
            DWORD bytes = 0;
            succeeded = GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &bytes, FALSE) != FALSE;
            instance.pending = false;
        }
        if (!Continue(instance, succeeded))
            Drop(&instance);
    }

    // Takes the instance past the step that ended and starts its next one.
    // False once its client is gone (or never came whole).
    bool Continue(Instance& instance, bool succeeded)
    {
        for (;;) {
            if (!succeeded) {
                if (instance.stage != Instance::Stage::Listening)
                    ClientLeft();
                return false;
            }
            switch (instance.stage) {
            case Instance::Stage::Listening:
                ClientCame();
                instance.stage = Instance::Stage::Acknowledging;
                break;
            case Instance::Stage::Acknowledging:
                instance.stage = Instance::Stage::Reading;
                break;
            case Instance::Stage::Reading:  // whatever the client sent is of no matter
                break;
            }
            // Done at once or not, the event tells of the step's end.
            const BOOL started =
                instance.stage == Instance::Stage::Acknowledging
                    ? WriteFile(instance.pipe.get(), &kPauseAcknowledgement, 1, nullptr, &instance.overlapped)
                    : ReadFile(instance.pipe.get(), instance.buffer, sizeof(instance.buffer), nullptr,
                               &instance.overlapped);
            if (started || GetLastError() == ERROR_IO_PENDING) {
                instance.pending = true;
                return true;
            }
            succeeded = false;
        }
    }

    // The pause is in force before the first client hears so.
    void ClientCame()
    {
        if (++clients_ == 1)
            onPausedChanged_(true);
    }

    void ClientLeft()
    {
        if (--clients_ == 0)
            onPausedChanged_(false);
    }

    // Closes an instance with no step under way. The last one is closed
    // only once another is made, so that the name is never let go while
    // the server runs; the loop sets it listening.
    void Drop(Instance* gone)
    {
        const auto it = std::find_if(instances_.begin(), instances_.end(),
                                     [gone](const std::unique_ptr<Instance>& instance) { return instance.get() == gone; });
        if (it == instances_.end())
            return;
        std::unique_ptr<Instance> closing = std::move(*it);
        instances_.erase(it);
        if (instances_.empty()) {
            std::unique_ptr<Instance> next = MakeInstance(false);
            if (next)
                instances_.push_back(std::move(next));
        }
    }

    PausedChanged onPausedChanged_;
    std::wstring pipeName_;
    size_t maxClients_;
    DWORD error_ = 0;  // of the start, on the owner's thread
    UniqueLocalMemory security_;
    UniqueKernelHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::unique_ptr<Instance>> instances_;  // at most maxClients_
    size_t clients_ = 0;
};

TPauseRequests::TPauseRequests(PausedChanged onPausedChanged, std::wstring pipeName, size_t maxClients)
    : server_(std::make_unique<Server>(std::move(onPausedChanged), std::move(pipeName), maxClients))
{
    error_ = server_->Error();
    if (error_ == 0)
        server_->Start();
}

TPauseRequests::~TPauseRequests() = default;
