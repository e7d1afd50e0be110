// Name look-ups within the deadline of the operation they belong to. A
// resolver that does not answer is played by a look-up in the system's
// place that waits until the test lets it go: no test asks a real resolver,
// and nothing leaves loopback. Once let go it answers with 127.0.0.1.
#include "net/AddressLookup.h"
#include "net/HostAddress.h"
#include "net/IdDNSResolver.h"
#include "net/IdHTTP.h"
#include "net/IdIcmpClient.h"
#include "net/IdSMTP.h"
#include "net/IdTCPClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace {

struct NoBody : TStream {
    void WriteBuffer(const void*, size_t) override {}
};

class AddressLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        StartWinsock();
        release_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(release_);
        SetAddressLookupForTest([this](const std::wstring&, const std::wstring& service, const ADDRINFOW& hints,
                                       ADDRINFOW** found) {
            ++started_;
            // At most 10 s, so that a look-up nobody lets go still ends.
            WaitForSingleObject(release_.get(), 10000);
            const int error = GetAddrInfoW(L"127.0.0.1", service.empty() ? nullptr : service.c_str(), &hints, found);
            ++ended_;
            return error;
        });
    }

    void TearDown() override
    {
        SetEvent(release_.get());
        SetAddressLookupForTest({});  // waits for the look-ups let go
    }

    UniqueKernelHandle release_;
    std::atomic<int> started_{0};
    std::atomic<int> ended_{0};
};

TEST_F(AddressLookupTest, EveryToolEndsItsLookUpWithinItsDeadline)
{
    constexpr int kLimit = 300;  // ms, each tool's own time-out or deadline
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"TCP client, connect time-out",
         [] {
             TIdTCPClient client;
             client.SetHost(L"resolver.does.not.answer");
             client.SetPort(25);
             client.SetConnectTimeout(kLimit);
             client.Connect();
         }},
        {"web fetch, overall time-out",
         [] {
             TIdHTTP http;
             http.OverallTimeout = kLimit;
             NoBody body;
             http.Get(L"http://resolver.does.not.answer/", body);
         }},
        {"web fetch, connect time-out",
         [] {
             TIdHTTP http;
             http.ConnectTimeout = kLimit;
             NoBody body;
             http.Get(L"http://resolver.does.not.answer/", body);
         }},
        {"mail client, overall time-out",
         [] {
             TIdSMTP smtp;
             smtp.Host = L"resolver.does.not.answer";
             smtp.OverallTimeout = kLimit;
             smtp.Connect();
         }},
        {"DNS query, the server's name",
         [] {
             TIdDNSResolver resolver;
             resolver.Host = L"resolver.does.not.answer";
             resolver.WaitingTime = kLimit;
             resolver.Resolve(L"example.com");
         }},
        {"ping, receive time-out",
         [] {
             TIdIcmpClient icmp;
             icmp.Host = L"resolver.does.not.answer";
             icmp.ReceiveTimeout = kLimit;
             icmp.Ping();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int startedBefore = started_;
        const ULONGLONG start = GetTickCount64();
        bool raised = false;
        try {
            c.run();
        } catch (const Exception& error) {
            raised = true;
            std::wstring message = error.Message();
            EXPECT_TRUE(message.find(L"10060") != std::wstring::npos ||
                        message.find(L"did not finish within") != std::wstring::npos)
                << testing::PrintToString(message);
        }
        const ULONGLONG spent = GetTickCount64() - start;
        EXPECT_TRUE(raised) << "the tool went on without an address";
        EXPECT_EQ(started_ - startedBefore, 1) << "one look-up";
        EXPECT_GE(spent, kLimit - 50u);
        EXPECT_LT(spent, kLimit + 1000u) << "milliseconds spent on a look-up that does not answer";

        // The look-up left behind finishes on its own once answered.
        SetEvent(release_.get());
        for (int i = 0; i < 100 && ended_ < started_; ++i)
            Sleep(20);
        EXPECT_EQ(ended_, started_);
        ResetEvent(release_.get());
    }
}

TEST_F(AddressLookupTest, AnAnswerWithinTheDeadlineIsUsed)
{
    SetEvent(release_.get());
    const sockaddr_in address = ResolveIPv4(L"answers.in.time", 53, Deadline(5000));
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(address.sin_port), 53);
    EXPECT_EQ(started_, 1);
}

TEST_F(AddressLookupTest, WithoutADeadlineTheLookUpIsTheSystemsOwn)
{
    // No time-out: the caller's thread makes the call and waits as long as
    // it takes.
    const DWORD caller = GetCurrentThreadId();
    std::atomic<DWORD> lookedUpOn{0};
    SetAddressLookupForTest([&](const std::wstring&, const std::wstring&, const ADDRINFOW& hints, ADDRINFOW** found) {
        lookedUpOn = GetCurrentThreadId();
        Sleep(400);
        return GetAddrInfoW(L"127.0.0.1", nullptr, &hints, found);
    });
    const ULONGLONG start = GetTickCount64();
    const sockaddr_in address = ResolveIPv4(L"slow.but.answers", 0, Deadline());
    EXPECT_GE(GetTickCount64() - start, 350u);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(lookedUpOn, caller);
}

}  // namespace
