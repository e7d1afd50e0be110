// The system's name look-up (GetAddrInfoW) within a deadline. Windows gives
// the call no time-out of its own (GetAddrInfoExW takes one only from
// Windows 8 on, and only for an overlapped call), and a resolver that does
// not answer holds it for as long as the system waits. So where there is a
// deadline the look-up runs on a thread of its own, and the caller waits for
// it only until the deadline; a look-up that outlasts it finishes on its own
// thread and frees what it found.
#pragma once

#include "net/Socket.h"

#include <functional>
#include <memory>
#include <string>

struct AddressInfoDeleter {
    void operator()(ADDRINFOW* info) const noexcept { FreeAddrInfoW(info); }
};
using AddressInfo = std::unique_ptr<ADDRINFOW, AddressInfoDeleter>;

// The addresses of the host (a name or a literal address) for the service
// (a port's digits, or empty for none), as the hints ask. Raises
// EIdSocketError with the look-up's error, and with WSAETIMEDOUT when the
// deadline passes before the look-up ends. With no deadline it is the
// system's call as it is, on the caller's thread.
AddressInfo LookUpAddresses(const std::wstring& host, const std::wstring& service, const ADDRINFOW& hints,
                            const Deadline& deadline);

// For tests: a look-up in the place of the system's (one that does not
// answer, say), which must free nothing and hand out only what
// GetAddrInfoW found; empty puts the system's back. Setting waits for a
// replacement's call in progress, and a replacement's calls come one at a
// time.
using AddressLookup = std::function<int(const std::wstring& host, const std::wstring& service,
                                        const ADDRINFOW& hints, ADDRINFOW** found)>;
void SetAddressLookupForTest(AddressLookup lookup);
