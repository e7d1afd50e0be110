#include "net/IdSMTPRelay.h"

#include "net/IdDNSResolver.h"
#include "net/SmtpConnection.h"
#include "rtl/Text.h"

#include <algorithm>
#include <map>

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool IsDottedIPv4(const std::wstring& host)
{
    int dots = 0;
    for (wchar_t c : host) {
        if (c == L'.')
            ++dots;
        else if (c < L'0' || c > L'9')
            return false;
    }
    return dots == 3;
}

}  // namespace

TIdSMTPRelay::TIdSMTPRelay() { StartWinsock(); }

void TIdSMTPRelay::Send(const TIdMessage& message)
{
    statusList_.clear();
    // Domains in the order of their first recipient.
    std::vector<std::wstring> domains;
    std::map<std::wstring, std::vector<size_t>> recipientsOf;
    for (const MailAddress& recipient : message.Recipients.Items()) {
        const std::wstring domain = Lower(recipient.Domain());
        if (recipientsOf.find(domain) == recipientsOf.end())
            domains.push_back(domain);
        recipientsOf[domain].push_back(statusList_.size());
        statusList_.push_back({recipient.address, false, {}});
    }
    if (domains.empty())
        return;
    const std::string data = message.Encode();
    for (const std::wstring& domain : domains) {
        try {
            if (domain.empty())
                throw Exception(L"The address has no domain");
            DeliverToDomain(domain, recipientsOf[domain], message, data);
        } catch (const Exception& error) {
            for (size_t index : recipientsOf[domain])
                if (!statusList_[index].Sent && statusList_[index].ExceptionMessage.empty())
                    statusList_[index].ExceptionMessage = error.Message();
        }
    }
}

std::vector<std::wstring> TIdSMTPRelay::ExchangersOf(const std::wstring& domain) const
{
    const std::string name = WideToUtf8(domain);
    const dns::Response response = QueryDnsServer(DNSServer, DNSPort, DNSWaitingTime, name, dns::kTypeMX, true);
    if (response.responseCode != 0)
        dns::CheckAnswer(response, response.id, name, dns::kTypeMX);  // raises with the server's error
    std::vector<const dns::Record*> exchangers;
    for (const dns::Record& record : response.records)
        if (record.section == dns::Section::Answer && record.type == dns::kTypeMX)
            exchangers.push_back(&record);
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const dns::Record* a, const dns::Record* b) { return a->preference < b->preference; });
    std::vector<std::wstring> names;
    for (const dns::Record* record : exchangers)
        names.push_back(Utf8ToWide(record->exchange));
    if (names.empty())
        names.push_back(domain);  // no MX records: the domain receives its own mail
    return names;
}

std::wstring TIdSMTPRelay::AddressOf(const std::wstring& exchanger) const
{
    if (IsDottedIPv4(exchanger))
        return exchanger;
    const std::string name = WideToUtf8(exchanger);
    const dns::Response response = QueryDnsServer(DNSServer, DNSPort, DNSWaitingTime, name, dns::kTypeA, true);
    dns::CheckAnswer(response, response.id, name, dns::kTypeA);
    for (const dns::Record& record : response.records)
        if (record.section == dns::Section::Answer && record.type == dns::kTypeA)
            return Utf8ToWide(dns::FormatIPv4(record.address));
    throw EIdDnsResolverError(L"No address for the mail exchanger " + exchanger);
}

void TIdSMTPRelay::DeliverToDomain(const std::wstring& domain, const std::vector<size_t>& recipients,
                                   const TIdMessage& message, const std::string& data)
{
    const std::vector<std::wstring> exchangers = ExchangersOf(domain);
    const std::string heloName = HeloName.empty() ? LocalHeloName() : WideToUtf8(HeloName);
    for (size_t i = 0; i < exchangers.size(); ++i) {
        const bool last = i + 1 == exchangers.size();
        SmtpConnection connection;
        try {
            connection.Open(AddressOf(exchangers[i]), Port, ReadTimeout);
            connection.Hello(heloName);
        } catch (const Exception&) {
            if (last)
                throw;
            continue;  // this exchanger cannot be reached: the next one may be
        }
        // From here the exchanger has taken part: its answers are final.
        try {
            connection.MailFrom(message.From.Address().address);
            bool anyAccepted = false;
            for (size_t index : recipients) {
                try {
                    connection.RcptTo(statusList_[index].EmailAddress);
                    anyAccepted = true;
                } catch (const EIdSMTPReplyError& refused) {
                    statusList_[index].ExceptionMessage = refused.Message();
                }
            }
            if (anyAccepted) {
                connection.Data(data);
                for (size_t index : recipients)
                    statusList_[index].Sent = statusList_[index].ExceptionMessage.empty();
            }
        } catch (...) {
            connection.Close();
            throw;
        }
        connection.Quit();
        return;
    }
}
