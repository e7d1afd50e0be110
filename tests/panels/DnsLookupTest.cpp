// The MX and A look-up against a real DNS server on loopback (dnsmasq,
// started by peers.py), and against a port where nothing answers.
#include "Peers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using DnsLookupTest = PeerFixture;

TEST_F(DnsLookupTest, ClearsTheLogAndListsTheMxPassThenTheAPass)
{
    const struct {
        const wchar_t* domain;
        std::vector<std::wstring> log;
        std::vector<std::wstring> boxes;
    } cases[] = {
        // Two exchangers and no extra records; the domain has no address.
        {L"two-mx.test",
         {L"", L"mx1.two-mx.test-->10", L"", L"mx2.two-mx.test-->20"},
         {L"The DNS answer holds no records"}},
        // The server adds its exchanger's address to the MX answer.
        {L"relay.test", {L"", L"mx.relay.test-->5", L"", L"mx.relay.test-->127.0.0.1"},
         {L"The DNS answer holds no records"}},
        // An address and no MX record.
        {L"no-mx.test", {L"", L"no-mx.test-->127.0.0.1"}, {L"The DNS answer holds no records"}},
        {L"missing.test", {}, {L"Domain name does not exist", L"Domain name does not exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.domain));
        boxes.clear();
        form->Memo1->Lines().Add(L"a line of the file watch");
        form->Edit5->SetText(c.domain);
        Press(form->Button6);
        EXPECT_EQ(LinesOf(*form->Memo1), c.log);
        std::vector<std::wstring> shown;
        for (const MessageBoxRequest& box : boxes)
            shown.push_back(box.text);
        EXPECT_EQ(shown, c.boxes);
    }
    EXPECT_EQ(form->IdDNSResolver1.QueryType, std::set<TQueryType>{qtA});
}

TEST_F(DnsLookupTest, AServerThatNeverAnswersGivesTheTimeOutOfEachPass)
{
    LoopbackSocket silent(SOCK_DGRAM);  // never reads
    form->IdDNSResolver1.Port = silent.Port();
    form->IdDNSResolver1.WaitingTime = 500;
    form->Edit5->SetText(L"two-mx.test");
    const ULONGLONG started = GetTickCount64();
    Press(form->Button6);
    const ULONGLONG took = GetTickCount64() - started;
    ASSERT_EQ(boxes.size(), 2u);
    for (const MessageBoxRequest& box : boxes)
        EXPECT_EQ(box.text, L"No answer from the DNS server within 500 ms");
    EXPECT_TRUE(LinesOf(*form->Memo1).empty());
    EXPECT_GE(took, 950u);
    EXPECT_LT(took, 4000u);
}
