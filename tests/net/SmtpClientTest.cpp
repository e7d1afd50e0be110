// TIdSMTP against a scripted server of the test's own on loopback: the
// forms of EHLO reply that aiosmtpd never sends (a refusal, a reply cut
// into odd pieces, AUTH without LOGIN) and what the client says to each.
#include "net/IdSMTP.h"
#include "net/SmtpConnection.h"

#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Sends the greeting and then, for each line the client sends, the next
// reply of the script (each reply a list of pieces sent one by one); DATA's
// text up to its closing dot counts as one line. Records what it read.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::vector<std::string>> replies)
        : listener_(SOCK_STREAM), thread_([this, replies = std::move(replies)] { Serve(replies); })
    {
    }
    ~ScriptedServer() { Join(); }

    unsigned short Port() const { return listener_.Port(); }
    const std::vector<std::string>& Received() const { return received_; }  // after Join
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Serve(const std::vector<std::vector<std::string>>& replies)
    {
        UniqueSocket peer = listener_.Accept(10000);
        if (!peer)
            return;
        std::string pending;
        bool inData = false;
        for (const std::vector<std::string>& reply : replies) {
            for (const std::string& piece : reply) {
                SendAll(peer.get(), piece, 5000);
                Sleep(20);  // so that the client reads the pieces apart
            }
            if (&reply == &replies.back())
                break;
            const std::string end = inData ? "\r\n.\r\n" : "\r\n";
            while (pending.find(end) == std::string::npos) {
                if (WaitForSocket(peer.get(), SocketDirection::Read, 5000) != SocketWait::Ready)
                    return;
                char buffer[4096];
                bool wouldBlock = false;
                const size_t count = ReceiveSome(peer.get(), buffer, sizeof buffer, wouldBlock);
                if (count == 0 && !wouldBlock)
                    return;
                pending.append(buffer, count);
            }
            const size_t at = pending.find(end);
            received_.push_back(pending.substr(0, at));
            pending.erase(0, at + end.size());
            inData = received_.back() == "DATA";
        }
    }

    LoopbackSocket listener_;
    std::vector<std::string> received_;
    std::thread thread_;
};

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
        ScriptedServer server(script);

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

        std::vector<std::string> expected{"EHLO " + LocalHeloName()};
        if (c.hello.size() == 2)
            expected.push_back("HELO " + LocalHeloName());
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
