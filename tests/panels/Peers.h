// The loopback peers that peers.py starts around this test program: their
// ports, the one login the SMTP server accepts, and the events it records.
#pragma once

#include "rtl/Text.h"
#include "support/FormFixture.h"
#include "support/LoopbackSocket.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline std::wstring PeerSetting(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

inline unsigned short PeerPort(const wchar_t* name)
{
    return static_cast<unsigned short>(_wtoi(PeerSetting(name).c_str()));
}

struct PeerEvent {
    std::string kind;  // connect, close, auth, message
    std::map<std::string, std::wstring> fields;

    const std::wstring& operator[](const std::string& name) const
    {
        static const std::wstring none;
        const auto found = fields.find(name);
        return found == fields.end() ? none : found->second;
    }
};

inline std::vector<PeerEvent> ReadPeerEvents()
{
    std::vector<PeerEvent> events;
    std::ifstream file(std::filesystem::path(PeerSetting(L"WK_PEER_EVENTS")));
    std::string line;
    while (std::getline(file, line)) {
        PeerEvent event;
        size_t start = 0;
        for (bool first = true;; first = false) {
            const size_t end = line.find('\t', start);
            const std::string part = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (first) {
                event.kind = part;
            } else {
                const size_t equals = part.find('=');
                std::string bytes;
                for (size_t i = equals + 1; i + 1 < part.size(); i += 2)
                    bytes.push_back(static_cast<char>(std::stoi(part.substr(i, 2), nullptr, 16)));
                event.fields[part.substr(0, equals)] = Utf8ToWide(bytes);
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        events.push_back(std::move(event));
    }
    return events;
}

// The events after the first `from`, once the predicate holds for them or
// the time is up.
inline std::vector<PeerEvent> WaitForPeerEvents(size_t from, const std::function<bool(const std::vector<PeerEvent>&)>& done,
                                                DWORD milliseconds = 5000)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        std::vector<PeerEvent> events = ReadPeerEvents();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(std::min(from, events.size())));
        if (done(events) || GetTickCount64() >= end)
            return events;
        Sleep(20);
    }
}

inline size_t CountOf(const std::vector<PeerEvent>& events, const std::string& kind)
{
    size_t count = 0;
    for (const PeerEvent& event : events)
        count += event.kind == kind;
    return count;
}

// The main window, with the peers' settings at hand. A run without
// peers.py around it fails at once rather than reach for real hosts.
class PeerFixture : public FormFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PeerSetting(L"WK_PEER_EVENTS").empty()) << "run this program through tests/panels/peers.py";
        FormFixture::SetUp();
        smtpPort = PeerPort(L"WK_SMTP_PORT");
        dnsPort = PeerPort(L"WK_DNS_PORT");
        form->PublicDnsServer = L"127.0.0.1";
        form->IdDNSResolver1.Port = dnsPort;
        form->IdSMTPRelay1.DNSPort = dnsPort;
        form->IdSMTPRelay1.Port = smtpPort;
        form->IdSMTP1.Port = smtpPort;
    }

    unsigned short smtpPort = 0;
    unsigned short dnsPort = 0;
};

// A press as the user makes it: an error that ends the handler gets the
// standard error report. False when it did.
inline bool Press(TButton* button)
{
    return RunGuarded([button] { button->Click(); });
}
