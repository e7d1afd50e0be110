#include "net/IdIPWatch.h"

#include "net/Socket.h"

#include <iphlpapi.h>

#include <vector>

std::wstring TIdIPWatch::LocalIP() const
{
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16 * 1024);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        const ULONG result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, adapters, &size);
        if (result == ERROR_BUFFER_OVERFLOW) {
            buffer.resize(size);
            continue;
        }
        if (result != NO_ERROR)
            break;
        for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter; adapter = adapter->Next) {
            if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
                continue;
            for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
                 unicast = unicast->Next) {
                const sockaddr* address = unicast->Address.lpSockaddr;
                if (address->sa_family != AF_INET)
                    continue;
                const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
                if ((ntohl(ipv4->sin_addr.s_addr) >> 24) == 127)
                    continue;
                return AddressText(address);
            }
        }
        break;
    }
    return L"127.0.0.1";
}
