// TIdIcmpClient: one ICMP echo at a time, through the system's ICMP API.
#pragma once

#include <string>

struct TReplyStatus {
    // The reply's round trip; after an unanswered request, the time waited.
    unsigned MsRoundTripTime = 0;
    bool TimedOut = false;
};

class TIdIcmpClient {
public:
    std::wstring Host;
    int ReceiveTimeout = 5000;  // ms
    int PacketSize = 32;        // bytes of data in the request

    // Sends one echo request and waits for its reply up to ReceiveTimeout;
    // the host's name is looked up within ReceiveTimeout as well.
    // Raises EIdSocketError when the host has no address (or is empty), and
    // EOSError with the system's text when the system refuses the request or
    // the reply reports an error other than a time-out.
    void Ping();
    const TReplyStatus& ReplyStatus() const { return replyStatus_; }

private:
    TReplyStatus replyStatus_;
};

// The system's text for an IP status code of the ICMP API (IP_DEST_HOST_
// UNREACHABLE ...), from GetIpErrorString; "IP status N" where the system
// offers none.
std::wstring IpStatusText(unsigned long status);
