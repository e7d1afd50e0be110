// The ping of 127.0.0.1 through the system's ICMP API: six lines, host and
// time run together, half a second after each attempt.
#include "Peers.h"

#include "net/IdIcmpClient.h"

#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

using PingTest = FormFixture;

TEST_F(PingTest, SixAttemptsOfLoopback)
{
    form->Edit5->SetText(L"127.0.0.1");
    const size_t before = LinesOf(*form->Memo1).size();
    const ULONGLONG started = GetTickCount64();
    Press(form->Button7);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_TRUE(boxes.empty());
    const std::vector<std::wstring> log = LinesOf(*form->Memo1);
    ASSERT_EQ(log.size(), before + 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::wstring& line = log[before + static_cast<size_t>(i)];
        EXPECT_TRUE(std::regex_match(line, std::wregex(std::to_wstring(i) + L" 127\\.0\\.0\\.1[0-9]+ ms")))
            << WideToUtf8(line);
    }
    EXPECT_FALSE(form->IdIcmpClient1.ReplyStatus().TimedOut);
    EXPECT_GE(took, 3000u);  // six pauses of 500 ms
    EXPECT_LT(took, 10000u);
    EXPECT_EQ(form->IdIcmpClient1.Host, L"127.0.0.1");
}

TEST_F(PingTest, AHostWithoutAnAddressEndsTheClickWithTheErrorReport)
{
    // A label longer than DNS allows: the resolver refuses the name without
    // asking any server, so nothing leaves this machine.
    form->Edit5->SetText(std::wstring(70, L'a') + L".invalid");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button7);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(LinesOf(*form->Memo1).size(), before);
}

TEST_F(PingTest, AnEmptyHostEndsTheClickAsOneThatCannotBeResolved)
{
    // The system's resolver would take the empty name for this computer.
    form->Edit5->SetText(L"");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, EIdSocketError(WSAHOST_NOT_FOUND).Message());
    EXPECT_EQ(LinesOf(*form->Memo1).size(), before);
}

TEST(IpStatusText, GivesTheSystemsTextForAnIpStatusCode)
{
    const std::wstring text = IpStatusText(IP_DEST_HOST_UNREACHABLE);
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        // Wine's GetIpErrorString is a stub that ends the process when
        // called, so under Wine the program does not call it.
        EXPECT_EQ(text, L"IP status 11003");
    } else {
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(L"IP status"), std::wstring::npos) << WideToUtf8(text);
    }
}
