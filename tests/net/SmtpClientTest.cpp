// TIdSMTP against a scripted server of the test's own on loopback: the
// forms of EHLO reply that aiosmtpd never sends (a refusal, a reply cut
// into odd pieces, AUTH without LOGIN), what the client says to each, and
// the name it gives.
#include "net/IdSMTP.h"
#include "net/SmtpConnection.h"

#include "support/ScriptedSmtpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TIdMessage TestMessage()
{
    TIdMessage message;
    message.Subject = L"Subject of Test Mail";
    message.Body.Add(L"Body of Mail .\r\n");
    message.From.SetText(L"monitor@sender.test");
    message.Recipients.SetEMailAddresses(L"a@relay.test, b@relay.test");
    return message;
}

}  // namespace

TEST(SmtpClient, IntroducesItselfAsTheServerAllowsAndLogsInOnlyWithLogin)
{
    const std::string greeting = "220 scripted ready\r\n";
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> hello;  // the replies to EHLO (and HELO)
        bool login;
    } cases[] = {
        {"EHLO refused, HELO taken", {{"502 5.5.1 ", "EHLO not here\r\n"}, {"250 hello\r\n"}}, false},
        {"AUTH without LOGIN", {{"250-scripted\r", "\n250-AUTH PLA", "IN CRAM-MD5\r\n250 8BITMIME\r\n"}}, false},
        {"AUTH LOGIN offered", {{"250-scripted\r\n25", "0 AUTH LOGIN PLAIN\r\n"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> script{{greeting}};
        script.insert(script.end(), c.hello.begin(), c.hello.end());
        if (c.login)
            script.insert(script.end(), {{"334 VXNlcm5hbWU6\r\n"}, {"334 UGFzc3dvcmQ6\r\n"}, {"235 ok\r\n"}});
        script.insert(script.end(), {{"250 ok\r\n"}, {"250 ok\r\n"}, {"251 ok\r\n"}, {"354 go\r\n"}, {"250 queued\r\n"},
                                     {"221 bye\r\n"}});
        ScriptedSmtpServer server(script);

        TIdSMTP smtp;
        smtp.Host = L"127.0.0.1";
        smtp.Port = server.Port();
        smtp.Username = L"user";
        smtp.Password = L"secret";
        smtp.ReadTimeout = 5000;
        smtp.Connect();
        smtp.Send(TestMessage());
        smtp.Disconnect();
        EXPECT_FALSE(smtp.Connected());
        server.Join();

        // RFC 5321 asks for a fully qualified name or an address literal;
        // a bare computer name is refused by many servers.
        ASSERT_FALSE(server.Received().empty());
        const std::string greetingName = server.Received()[0].substr(5);
        EXPECT_TRUE(greetingName == "[127.0.0.1]" ||
                    (greetingName.find('.') != std::string::npos && greetingName.front() != '['))
            << greetingName;
        std::vector<std::string> expected{"EHLO " + greetingName};
        if (c.hello.size() == 2)
            expected.push_back("HELO " + greetingName);
        if (c.login)
            expected.insert(expected.end(), {"AUTH LOGIN", "dXNlcg==", "c2VjcmV0"});
        expected.insert(expected.end(), {"MAIL FROM:<monitor@sender.test>", "RCPT TO:<a@relay.test>",
                                         "RCPT TO:<b@relay.test>", "DATA"});
        ASSERT_EQ(server.Received().size(), expected.size() + 2);
        EXPECT_EQ(std::vector<std::string>(server.Received().begin(), server.Received().begin() + expected.size()),
                  expected);
        EXPECT_NE(server.Received()[expected.size()].find("Content-Transfer-Encoding: base64"), std::string::npos);
        EXPECT_EQ(server.Received().back(), "QUIT");
    }
}

TEST(SmtpClient, AServerThatAnswersJustInTimeEveryTimeEndsAtTheOverallDeadline)
{
    // Every reply comes in five pieces, 20 ms apart: each within the read
    // time-out, the whole conversation far beyond the overall one.
    ScriptedSmtpServer::Script script;
    for (const char* reply : {"220 slow\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
                              "354 go\r\n", "250 queued\r\n", "221 bye\r\n"}) {
        const std::string text = reply;
        script.push_back({text.substr(0, 2), text.substr(2, 2), text.substr(4, 2), text.substr(6, 2), text.substr(8)});
    }
    ScriptedSmtpServer server(script);
    TIdSMTP smtp;
    smtp.Host = L"127.0.0.1";
    smtp.Port = server.Port();
    smtp.ReadTimeout = 5000;
    smtp.OverallTimeout = 300;
    const ULONGLONG started = GetTickCount64();
    try {
        smtp.Connect();
        smtp.Send(TestMessage());
        ADD_FAILURE() << "the send ended on its own";
    } catch (const EIdDeadlinePassed& passed) {
        EXPECT_EQ(passed.Message(), L"The operation did not finish within 300 ms.");
    }
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_GE(took, 280u);
    EXPECT_LT(took, 1500u);
    EXPECT_FALSE(smtp.Connected());
}
