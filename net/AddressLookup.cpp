#include "net/AddressLookup.h"

#include "rtl/TestSeam.h"
#include "rtl/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TestSeam<AddressLookup>& Seam()
{
    static TestSeam<AddressLookup> seam;
    return seam;
}

int SystemLookUp(const std::wstring& host, const std::wstring& service, const ADDRINFOW& hints, ADDRINFOW** found)
{
    int error = 0;
    bool replaced = false;
    Seam().With([&](const AddressLookup& replacement) {
        if (replacement) {
            replaced = true;
            error = replacement(host, service, hints, found);
        }
    });
    // Outside the seam's lock: one look-up that hangs holds up no other.
    if (!replaced)
        error = GetAddrInfoW(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, found);
    return error;
}

// One look-up and its outcome, shared by the caller and the thread that
// runs it, so that either may be the last to let go of it.
struct PendingLookUp {
    std::wstring host;
    std::wstring service;
    ADDRINFOW hints{};

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;        // guarded by lock
    bool abandoned = false;   // guarded by lock: the caller no longer waits
    int error = 0;            // guarded by lock
    AddressInfo found;        // guarded by lock
};

class LookUpThread final : public TThread {
public:
    explicit LookUpThread(std::shared_ptr<PendingLookUp> lookUp) : lookUp_(std::move(lookUp))
    {
        SetFreeOnTerminate(true);
    }
    ~LookUpThread() override { StopAndWait(); }

protected:
    void Execute() override
    {
        ADDRINFOW* found = nullptr;
        const int error = SystemLookUp(lookUp_->host, lookUp_->service, lookUp_->hints, &found);
        AddressInfo owner(found);
        std::lock_guard<std::mutex> hold(lookUp_->lock);
        if (lookUp_->abandoned)
            return;  // the owner frees what came too late
        lookUp_->error = error;
        lookUp_->found = std::move(owner);
        lookUp_->done = true;
        lookUp_->ended.notify_all();
    }

private:
    std::shared_ptr<PendingLookUp> lookUp_;
};

}  // namespace

AddressInfo LookUpAddresses(const std::wstring& host, const std::wstring& service, const ADDRINFOW& hints,
                            const Deadline& deadline)
{
    if (deadline.None()) {
        ADDRINFOW* found = nullptr;
        const int error = SystemLookUp(host, service, hints, &found);
        AddressInfo owner(found);
        if (error != 0)
            throw EIdSocketError(error);
        return owner;
    }
    const auto lookUp = std::make_shared<PendingLookUp>();
    lookUp->host = host;
    lookUp->service = service;
    lookUp->hints = hints;
    auto thread = std::make_unique<LookUpThread>(lookUp);
    thread->Start();
    thread.release();  // it frees itself when the look-up returns

    std::unique_lock<std::mutex> hold(lookUp->lock);
    if (!lookUp->ended.wait_for(hold, std::chrono::milliseconds(deadline.Left()), [&] { return lookUp->done; })) {
        lookUp->abandoned = true;
        throw EIdSocketError(WSAETIMEDOUT);
    }
    if (lookUp->error != 0)
        throw EIdSocketError(lookUp->error);
    return std::move(lookUp->found);
}

void SetAddressLookupForTest(AddressLookup lookup) { Seam().Set(std::move(lookup)); }
