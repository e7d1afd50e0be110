// The MX and A look-up against a real DNS server on loopback (dnsmasq,
// started by peers.py), and against a port where nothing answers.
#include "Peers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using DnsLookupTest = PeerFixture;

namespace {

std::vector<std::wstring> TextsOf(const std::vector<MessageBoxRequest>& boxes)
{
    std::vector<std::wstring> texts;
    for (const MessageBoxRequest& box : boxes)
        texts.push_back(box.text);
    return texts;
}

}  // namespace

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
        EXPECT_EQ(TextsOf(boxes), c.boxes);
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

TEST_F(DnsLookupTest, AnEmptyDomainGivesEachPassTheResolversErrorAndNoQuery)
{
    form->Edit5->SetText(L"");
    Press(form->Button6);
    EXPECT_EQ(TextsOf(boxes), (std::vector<std::wstring>{L"Invalid domain name", L"Invalid domain name"}));
    EXPECT_TRUE(LinesOf(*form->Memo1).empty());
}

TEST_F(DnsLookupTest, AnAnswerCutShortOverUdpIsAskedForAgainOverTcp)
{
    // big.test has forty MX records, more than a UDP answer holds.
    form->Edit5->SetText(L"big.test");
    Press(form->Button6);
    std::set<int> preferences;  // of the exchangers' lines; the address lines have dots after the arrow
    for (const std::wstring& line : LinesOf(*form->Memo1)) {
        std::wsmatch match;
        if (std::regex_match(line, match, std::wregex(L"[^>]*-->([0-9]+)")))
            preferences.insert(std::stoi(match[1].str()));
    }
    EXPECT_EQ(preferences.size(), 40u);
    EXPECT_EQ(*preferences.rbegin(), 40);
}

TEST_F(DnsLookupTest, AnErrorAnswerWithoutTheQuestionShowsTheServersError)
{
    // A server that refuses each query with a bare header: its id, and no
    // question repeated.
    LoopbackSocket server(SOCK_DGRAM);
    std::thread refuser([&] {
        for (int query = 0; query < 2; ++query) {
            if (WaitForSocket(server.Get(), SocketDirection::Read, 5000) != SocketWait::Ready)
                return;
            char buffer[512];
            sockaddr_in from{};
            int fromLength = sizeof from;
            const int got = recvfrom(server.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
            if (got < 12)
                return;
            const char answer[12] = {buffer[0], buffer[1], '\x81', '\x85', 0, 0, 0, 0, 0, 0, 0, 0};
            sendto(server.Get(), answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    });
    form->IdDNSResolver1.Port = server.Port();
    form->Edit5->SetText(L"two-mx.test");
    Press(form->Button6);
    refuser.join();
    EXPECT_EQ(TextsOf(boxes), (std::vector<std::wstring>{L"DNS server refused the query", L"DNS server refused the query"}));
    EXPECT_TRUE(LinesOf(*form->Memo1).empty());
}
