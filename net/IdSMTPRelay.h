// TIdSMTPRelay: delivers a message from this computer straight to the mail
// exchangers of each recipient's domain, found through a DNS server. It
// keeps the outcome per recipient; a failed delivery does not raise.
#pragma once

#include "net/IdMessage.h"

#include <string>
#include <vector>

struct TIdSMTPRelayStatusItem {
    std::wstring EmailAddress;
    bool Sent = false;
    std::wstring ExceptionMessage;  // why the delivery failed
};

class TIdSMTPRelay {
public:
    TIdSMTPRelay();

    std::wstring DNSServer;
    unsigned short DNSPort = 53;
    int DNSWaitingTime = 5000;  // ms, for each query
    std::wstring HeloName;
    unsigned short Port = 25;  // of the exchangers
    int ReadTimeout = 60000;   // ms, for each wait on an exchanger

    // Groups the recipients by domain and delivers to each domain's
    // exchangers, by preference; a domain without MX records is its own
    // exchanger. Fills StatusList, one entry per recipient.
    void Send(const TIdMessage& message);
    const std::vector<TIdSMTPRelayStatusItem>& StatusList() const { return statusList_; }

private:
    std::vector<std::wstring> ExchangersOf(const std::wstring& domain) const;
    std::wstring AddressOf(const std::wstring& exchanger) const;
    void DeliverToDomain(const std::wstring& domain, const std::vector<size_t>& recipients, const TIdMessage& message,
                         const std::string& data);

    std::vector<TIdSMTPRelayStatusItem> statusList_;
};
