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

// GetIpErrorString, looked up when first needed. Wine exports it as a stub
// that ends the process when called, so under Wine it is left out.
using GetIpErrorStringFunction = DWORD(WINAPI*)(ULONG status, PWSTR text, PDWORD size);

GetIpErrorStringFunction LookUpGetIpErrorString()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        return nullptr;
    const HMODULE iphlpapi = GetModuleHandleW(L"iphlpapi.dll");
    return iphlpapi ? reinterpret_cast<GetIpErrorStringFunction>(
                          reinterpret_cast<void*>(GetProcAddress(iphlpapi, "GetIpErrorString")))
                    : nullptr;
}

}  // namespace

std::wstring IpStatusText(unsigned long status)
{
    static const GetIpErrorStringFunction getIpErrorString = LookUpGetIpErrorString();
    if (getIpErrorString) {
        wchar_t text[512];
        DWORD size = 512;
        if (getIpErrorString(status, text, &size) == NO_ERROR) {
            std::wstring message(text, wcsnlen(text, 512));
            while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
                message.pop_back();
            if (!message.empty())
                return message;
        }
    }
    return L"IP status " + std::to_wstring(status);
}

void TIdIcmpClient::Ping()
{
    // The name's look-up waits no longer than the echo would.
    const sockaddr_in address = ResolveIPv4(Host, 0, Deadline(ReceiveTimeout));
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
        if (error == IP_REQ_TIMED_OUT) {
            replyStatus_ = {waited, true};
            return;
        }
        // The IP status codes (11000 on) are the ICMP API's own: the
        // system's message table would read them as Winsock errors.
        if (error >= IP_STATUS_BASE)
            throw EOSError(L"IcmpSendEcho: " + IpStatusText(error), error);
        RaiseOSError(L"IcmpSendEcho", error);
    }
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    if (echo->Status != IP_SUCCESS && echo->Status != IP_REQ_TIMED_OUT)
        throw EOSError(L"IcmpSendEcho: " + IpStatusText(echo->Status), echo->Status);
    replyStatus_ = {echo->RoundTripTime, echo->Status == IP_REQ_TIMED_OUT};
}
