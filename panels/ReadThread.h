// TReadThread: the TCP client's reader. Each pass hands whatever has
// arrived since the previous one to the log, as one entry. It waits for
// bytes a short while at a time, so it neither spins nor misses a stop
// request, and it ends itself once its connection is gone.
#pragma once

#include "net/IdTCPClient.h"
#include "rtl/Thread.h"

#include <functional>
#include <string>

class TReadThread final : public TThread {
public:
    ~TReadThread() override { StopAndWait(); }

    void SetClient(TIdTCPClient* client) { client_ = client; }  // not owned
    // Where a pass's text goes; called on the reader's thread.
    void SetLog(std::function<void(const std::wstring& text)> log) { log_ = std::move(log); }

protected:
    void Execute() override;

private:
    TIdTCPClient* client_ = nullptr;
    std::function<void(const std::wstring& text)> log_;
};
