#include "net/IdIcmpClient.h"

#include "net/HostAddress.h"
#include "rtl/SysUtils.h"

#include <iphlpapi.h>
#include <icmpapi.h>

#include <vector>

namespace {

struct IcmpHandleTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer h) noexcept { IcmpCloseHandle(h); }
};
using UniqueIcmpHandle = UniqueHandle<IcmpHandleTraits>;

}  // namespace

void TIdIcmpClient::Ping()
{
    const sockaddr_in address = ResolveIPv4(Host, 0);
    UniqueIcmpHandle icmp(IcmpCreateFile());
    if (!icmp)
        RaiseOSError(L"IcmpCreateFile", GetLastError());

    // The payload: the alphabet over and over, as the system's ping sends.
    std::vector<char> request(static_cast<size_t>(PacketSize));
    for (size_t i = 0; i < request.size(); ++i)
        request[i] = static_cast<char>('a' + i % 23);
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + request.size() + 8 + 64);

    const ULONGLONG started = GetTickCount64();
    const DWORD replies = IcmpSendEcho(icmp.get(), address.sin_addr.s_addr, request.data(),
                                       static_cast<WORD>(request.size()), nullptr, reply.data(),
                                       static_cast<DWORD>(reply.size()), static_cast<DWORD>(ReceiveTimeout));
    const DWORD error = GetLastError();
    const auto waited = static_cast<unsigned>(GetTickCount64() - started);
    if (replies == 0) {
        if (error != IP_REQ_TIMED_OUT)
            RaiseOSError(L"IcmpSendEcho", error);
        replyStatus_ = {waited, true};
        return;
    }
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    replyStatus_ = {echo->RoundTripTime, echo->Status == IP_REQ_TIMED_OUT};
}
