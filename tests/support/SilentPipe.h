// A pipe that takes one client and never answers it: a server that hangs,
// or another program's pipe under a name a test watches.
#pragma once

#include "rtl/Handle.h"

#include <windows.h>

#include <string>

class SilentPipe {
public:
    // Where the name is still held (its last server just went), it tries
    // again for a moment.
    explicit SilentPipe(const std::wstring& name)
    {
        for (int attempt = 0; attempt < 100 && !pipe_; ++attempt) {
            pipe_.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16, 16, 0, nullptr));
            if (!pipe_)
                Sleep(5);
        }
        error_ = pipe_ ? ERROR_SUCCESS : GetLastError();
        overlapped_.hEvent = connected_.get();
        if (pipe_)
            ConnectNamedPipe(pipe_.get(), &overlapped_);
    }
    ~SilentPipe()
    {
        if (pipe_)
            CancelIo(pipe_.get());
    }
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;

    // ERROR_SUCCESS once made.
    DWORD Error() const { return error_; }
    // A client has come.
    bool Asked() const { return WaitForSingleObject(connected_.get(), 0) == WAIT_OBJECT_0; }

private:
    UniqueFileHandle pipe_;
    UniqueKernelHandle connected_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped_{};
    DWORD error_ = ERROR_SUCCESS;
};
