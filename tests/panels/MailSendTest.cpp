// The two mail tools against a real SMTP server on loopback (aiosmtpd,
// started by peers.py), which decodes what it got with Python's email
// package, and a real DNS server (dnsmasq) for the direct send.
#include "Peers.h"

#include "support/ScriptedSmtpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Works on its own copy, so the caller's text stays as it was. The memo and the received mail may
// end lines as CR LF or as LF, and with every CR gone "a\r\nb" and "a\nb" compare equal.
std::wstring WithoutCr(std::wstring text)
{
    std::erase(text, L'\r');
    return text;
}

// Fills the form with a complete mail that the real server accepts, so a test changes only the
// field it is about. A test then presses Button2 (send through the server in Edit2) or Button9
// (direct send to each domain's exchanger) and compares up to three traces of the click: the error
// boxes, the lines added to Memo1, and the events the real server recorded.
class MailSendTest : public PeerFixture {
protected:
    void SetUp() override
    {
        PeerFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this check the
        // lines below would go on to use a form that was not set up.
        if (HasFatalFailure())
            return;
        form->Edit2->SetText(L"127.0.0.1");
        form->Edit3->SetText(PeerSetting(L"WK_SMTP_USER"));
        form->Edit4->SetText(PeerSetting(L"WK_SMTP_PASSWORD"));
        form->Edit6->SetText(L"監控程式 <monitor@sender.test>");
        form->Edit1->SetText(L"someone@relay.test");
        form->Edit24->SetText(L"測試郵件 Subject of Test Mail");
        SetMemo2({L"第一行：監控中", L"Body of Mail .", L".a line that starts with a dot", L""});
        // The events file also holds what earlier tests caused, so a test starts counting from its
        // present length.
        firstEvent = ReadPeerEvents().size();
    }

    // Clears first, because a second call in one test must replace the mail text and not add to
    // it.
    void SetMemo2(const std::vector<std::wstring>& lines)
    {
        form->Memo2->Lines().Clear();
        for (const std::wstring& line : lines)
            form->Memo2->Lines().Add(line);
    }

    // The events of the click just made, once its connection has closed.
    std::vector<PeerEvent> EventsOfClick()
    {
        // At least one connect is required, since an empty list has 0 closes for 0 connects and
        // would end the wait before the server wrote anything. If the time runs out, the events so
        // far come back and the caller's count fails.
        std::vector<PeerEvent> events = WaitForPeerEvents(firstEvent, [](const std::vector<PeerEvent>& e) {
            return CountOf(e, "connect") > 0 && CountOf(e, "close") == CountOf(e, "connect");
        });
        // Moves past the events just read, so the next call sees only those of the next click. A
        // test with two clicks has to call this between them.
        firstEvent += events.size();
        return events;
    }

    // Keeps the order of the file, so index 0 is the mail that the server recorded first.
    static std::vector<PeerEvent> Messages(const std::vector<PeerEvent>& events)
    {
        std::vector<PeerEvent> messages;
        for (const PeerEvent& event : events)
            if (event.kind == "message")
                messages.push_back(event);
        return messages;
    }

    // The argument is a line count taken before the click. It must not exceed the present count,
    // so this holds only while the log has not been cleared in between.
    std::vector<std::wstring> LogAfter(size_t lines)
    {
        std::vector<std::wstring> all = LinesOf(*form->Memo1);
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end());
    }

    // Index of the first event not yet looked at. EventsOfClick advances it; the tests that expect
    // no connection compare it with the length of the whole file instead.
    size_t firstEvent = 0;
};

}  // namespace

TEST_F(MailSendTest, SendLogsInAndTheServerReadsTheBig5MailBack)
{
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button2);
    EXPECT_EQ(LogAfter(before),
              (std::vector<std::wstring>{L"已連接伺服器：127.0.0.1", L"發送郵件成功。", L"已中斷連接伺服器。"}));
    EXPECT_FALSE(form->IdSMTP1.Connected());

    const std::vector<PeerEvent> events = EventsOfClick();
    // Without this the loop below would pass on no auth event at all.
    ASSERT_EQ(CountOf(events, "auth"), 1u);
    for (const PeerEvent& event : events)
        if (event.kind == "auth") {
            EXPECT_EQ(event["mechanism"], L"LOGIN");
            EXPECT_EQ(event["login"], L"account");
            EXPECT_EQ(event["success"], L"1");
        }
    const std::vector<PeerEvent> messages = Messages(events);
    ASSERT_EQ(messages.size(), 1u);
    const PeerEvent& mail = messages[0];
    EXPECT_EQ(mail["logged_in"], L"1");
    // The envelope holds the bare address, while the From header checked below keeps the display
    // name, decoded from its encoded form.
    EXPECT_EQ(mail["mail_from"], L"monitor@sender.test");
    EXPECT_EQ(mail["rcpt_tos"], L"someone@relay.test");
    EXPECT_EQ(mail["sender"], L"監控程式 <monitor@sender.test>");
    EXPECT_EQ(mail["subject"], L"測試郵件 Subject of Test Mail");
    EXPECT_EQ(mail["content_type"], L"text/plain");
    EXPECT_EQ(mail["charset"], L"big5");
    EXPECT_EQ(mail["transfer_encoding"], L"base64");
    EXPECT_EQ(mail["has_date"], L"1");
    EXPECT_EQ(mail["has_message_id"], L"1");
    // The memo has Chinese text, a line that starts with a dot and an empty last line. All three
    // must come back, as a leading dot has a meaning of its own in SMTP.
    EXPECT_EQ(WithoutCr(mail["body"]), WithoutCr(form->Memo2->Lines().Text()));
}

TEST_F(MailSendTest, EachSendCarriesTheMemoOnceToEveryRecipientWithoutALoginWhenNoUserIsSet)
{
    // This first mail is there to show that nothing of it is left over in the second one.
    Press(form->Button2);
    const std::vector<PeerEvent> first = Messages(EventsOfClick());

    // An empty user name is what turns the login off; the password is still in Edit4.
    form->Edit3->SetText(L"");
    // The comma inside the quotes belongs to the name. A split at every comma would give three
    // recipients where there are two.
    form->Edit1->SetText(L"one@relay.test, \"Two, Second\" <two@other.test>");
    SetMemo2({L"第二封信", L""});
    Press(form->Button2);
    const std::vector<PeerEvent> events = EventsOfClick();

    EXPECT_EQ(CountOf(events, "auth"), 0u);
    const std::vector<PeerEvent> second = Messages(events);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["logged_in"], L"0");
    // Two memo lines, the second one empty, give two line ends. Text left from the first mail
    // would show up here too.
    EXPECT_EQ(WithoutCr(second[0]["body"]), L"第二封信\n\n");
    EXPECT_EQ(second[0]["rcpt_tos"], L"one@relay.test,two@other.test");
    EXPECT_EQ(second[0]["to"], L"one@relay.test, \"Two, Second\" <two@other.test>");
}

TEST_F(MailSendTest, RefusedLoginClosesTheConnectionAndTheNextSendWorks)
{
    // Taken once for both clicks, so the last check of the log looks at the lines of the refused
    // send and of the good one together.
    const size_t before = LinesOf(*form->Memo1).size();
    form->Edit4->SetText(L"wrong-password");
    Press(form->Button2);
    ASSERT_EQ(boxes.size(), 1u);
    // The box starts with the server's own reply code; 535 is SMTP's answer to failed credentials.
    EXPECT_EQ(boxes[0].text.rfind(L"535", 0), 0u) << WideToUtf8(boxes[0].text);
    EXPECT_EQ(boxes[0].text.find(L"wrong-password"), std::wstring::npos);
    // The connect line is there because the login comes after it. The success and disconnect lines
    // are not, because the error ends the handler.
    EXPECT_EQ(LogAfter(before), std::vector<std::wstring>{L"已連接伺服器：127.0.0.1"});
    EXPECT_FALSE(form->IdSMTP1.Connected());
    // Read before the second click, or the counts would mix the two connections.
    const std::vector<PeerEvent> refused = EventsOfClick();
    EXPECT_EQ(CountOf(refused, "close"), 1u) << "the connection stays open";
    EXPECT_EQ(CountOf(refused, "message"), 0u);

    form->Edit4->SetText(PeerSetting(L"WK_SMTP_PASSWORD"));
    Press(form->Button2);
    // Still the one box of the refused login, so the second send brought no error.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(LogAfter(before).back(), L"已中斷連接伺服器。");
    EXPECT_EQ(Messages(EventsOfClick()).size(), 1u);
}

TEST_F(MailSendTest, AServerThatNeverAnswersEndsTheSendWithinTheTimeOut)
{
    LoopbackSocket silent(SOCK_STREAM);  // never accepts: the system completes the connect
    form->IdSMTP1.Port = silent.Port();
    // Shortened so that the test ends soon. The lower bound of 900 ms leaves room for the coarse
    // steps of GetTickCount64.
    form->IdSMTP1.ReadTimeout = 1000;
    const size_t before = LinesOf(*form->Memo1).size();
    const ULONGLONG started = GetTickCount64();
    Press(form->Button2);
    const ULONGLONG took = GetTickCount64() - started;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Read timed out.");
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 5000u);
    // The TCP connect succeeded, yet no connect line is logged: it has to wait for the server's
    // greeting, which never came.
    EXPECT_TRUE(LogAfter(before).empty());
    EXPECT_FALSE(form->IdSMTP1.Connected());
}

TEST_F(MailSendTest, DirectSendDeliversToEachDomainsExchangerOnLoopback)
{
    // relay.test has an MX record for this computer; no-mx.test has only an
    // address; fallback.test's preferred exchanger refuses the connection.
    form->Edit1->SetText(L"a@relay.test; b@No-MX.test, c@relay.test, d@fallback.test");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button9);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LogAfter(before), std::vector<std::wstring>{L"本機發送郵件成功。"});
    const std::vector<PeerEvent> messages = Messages(EventsOfClick());
    // Four recipients give three mails, because a and c share a domain and so one connection. The
    // mails follow the order in which the domains first appear.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]["rcpt_tos"], L"a@relay.test,c@relay.test");
    // The address keeps its capitals as typed, although the domain was looked up to find its
    // exchanger.
    EXPECT_EQ(messages[1]["rcpt_tos"], L"b@No-MX.test");
    // The preferred exchanger refused the connection, so this mail got here through the next one,
    // and the refusal is neither logged nor shown.
    EXPECT_EQ(messages[2]["rcpt_tos"], L"d@fallback.test");
    for (const PeerEvent& mail : messages) {
        EXPECT_EQ(mail["helo"], L"smtp.example.net");
        EXPECT_EQ(mail["subject"], L"測試郵件 Subject of Test Mail");
    }
}

TEST_F(MailSendTest, DirectSendLogsEachFailedRecipientAndStillDeliversTheOthers)
{
    form->Edit1->SetText(L"nobody@missing.test, a@relay.test, x@two-mx.test");
    form->IdSMTPRelay1.ReadTimeout = 2000;
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button9);
    EXPECT_TRUE(boxes.empty());
    const std::vector<std::wstring> log = LogAfter(before);
    // One line for each recipient that failed, in the order of Edit1. The success line is missing
    // because it stands for a send without failures.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], L"nobody@missing.test：Domain name does not exist");
    // two-mx.test's exchangers have no address at all.
    EXPECT_EQ(log[1].rfind(L"x@two-mx.test：", 0), 0u) << WideToUtf8(log[1]);
    EXPECT_EQ(Messages(EventsOfClick()).size(), 1u);
}

TEST_F(MailSendTest, DirectSendWithNoRecipientsSucceedsWithoutAConnection)
{
    form->Edit1->SetText(L"");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button9);
    EXPECT_EQ(LogAfter(before), std::vector<std::wstring>{L"本機發送郵件成功。"});
    // Compares the file's length directly. EventsOfClick waits for a connect, and here none comes,
    // so it would use up its whole time limit.
    EXPECT_TRUE(ReadPeerEvents().size() == firstEvent);
}

TEST_F(MailSendTest, SendWithNoRecipientIsRefusedAndClosesTheConnection)
{
    form->Edit1->SetText(L"");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button2);
    ASSERT_EQ(boxes.size(), 1u);
    // Unlike the direct send, this one connects first and leaves the refusal to the server: 503 is
    // SMTP's code for commands out of order, here a mail without a recipient.
    EXPECT_EQ(boxes[0].text.rfind(L"503", 0), 0u) << WideToUtf8(boxes[0].text);
    EXPECT_EQ(LogAfter(before), std::vector<std::wstring>{L"已連接伺服器：127.0.0.1"});
    EXPECT_FALSE(form->IdSMTP1.Connected());
    EXPECT_EQ(Messages(EventsOfClick()).size(), 0u);
}

TEST_F(MailSendTest, DirectSendTriesEachAddressOfAnExchangerAndNamesANullMx)
{
    // turns.test's one exchanger has a dead address first; nomail.test has
    // the null MX.
    form->Edit1->SetText(L"a@turns.test, b@nomail.test");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button9);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LogAfter(before),
              std::vector<std::wstring>{L"b@nomail.test：The domain nomail.test accepts no mail (null MX)"});
    const std::vector<PeerEvent> messages = Messages(EventsOfClick());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt_tos"], L"a@turns.test");
}

TEST_F(MailSendTest, DirectSendTakesTheWholeAnswerWhenUdpCutsItShort)
{
    // big.test's forty exchangers do not fit a UDP answer; the one with an
    // address comes last.
    form->Edit1->SetText(L"z@big.test");
    const size_t before = LinesOf(*form->Memo1).size();
    Press(form->Button9);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LogAfter(before), std::vector<std::wstring>{L"本機發送郵件成功。"});
    const std::vector<PeerEvent> messages = Messages(EventsOfClick());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt_tos"], L"z@big.test");
}

TEST_F(MailSendTest, DirectSendLeavesWhatAnExchangerRefusesForNowToTheNext)
{
    // scripted.test's preferred exchanger is a scripted server on 127.0.0.3;
    // the next one is the real server. A lasting refusal (5xx) is final, one
    // for now (4xx) goes on to the next exchanger.
    const std::vector<std::string> hello{"220 scripted ready\r\n"}, ehlo{"250 scripted\r\n"}, ok{"250 ok\r\n"},
        go{"354 go\r\n"}, bye{"221 bye\r\n"};
    // Each script lists the replies in order: greeting, EHLO, MAIL, RCPT for x, RCPT for y, DATA,
    // message text, QUIT. In the third case the 550 is the fifth reply, so it hits y, while x goes
    // on to "250 queued".
    const struct {
        const char* name;
        ScriptedSmtpServer::Script script;
        std::vector<std::wstring> log;
        const wchar_t* deliveredByTheNext;  // the real server's recipients, if any
    } cases[] = {
        {"a greeting that refuses for now", {{"421 4.3.2 busy\r\n"}}, {L"本機發送郵件成功。"},
         L"x@scripted.test,y@scripted.test"},
        {"MAIL refused for now", {hello, ehlo, {"451 4.3.0 try later\r\n"}, bye}, {L"本機發送郵件成功。"},
         L"x@scripted.test,y@scripted.test"},
        {"a refused RCPT beside an accepted one",
         {hello, ehlo, ok, ok, {"550 5.1.1 no such user\r\n"}, go, {"250 queued\r\n"}, bye},
         {L"y@scripted.test：550 5.1.1 no such user"}, nullptr},
        {"an RCPT refused for now beside an accepted one",
         {hello, ehlo, ok, ok, {"451 4.7.1 greylisted\r\n"}, go, {"250 queued\r\n"}, bye}, {L"本機發送郵件成功。"},
         L"y@scripted.test"},
        {"the message refused", {hello, ehlo, ok, ok, ok, go, {"554 5.7.1 rejected\r\n"}, bye},
         {L"x@scripted.test：554 5.7.1 rejected", L"y@scripted.test：554 5.7.1 rejected"}, nullptr},
        {"DATA refused", {hello, ehlo, ok, ok, ok, {"554 5.5.1 no valid recipients\r\n"}, bye},
         {L"x@scripted.test：554 5.5.1 no valid recipients", L"y@scripted.test：554 5.5.1 no valid recipients"},
         nullptr},
        {"the message refused for now", {hello, ehlo, ok, ok, ok, go, {"452 4.3.1 out of room\r\n"}, bye},
         {L"本機發送郵件成功。"}, L"x@scripted.test,y@scripted.test"},
    };
    form->Edit1->SetText(L"x@scripted.test, y@scripted.test");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The form is shared by all cases, so boxes of one case must not count in the next.
        boxes.clear();
        const size_t before = LinesOf(*form->Memo1).size();
        // Listens on the real server's port number but at another loopback address, because the
        // relay uses one port for every exchanger.
        ScriptedSmtpServer exchanger(c.script, "127.0.0.3", smtpPort);
        Press(form->Button9);
        // The script must have run to its end before its received lines are read.
        exchanger.Join();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(LogAfter(before), c.log);
        // A client turned away by the greeting never gets as far as EHLO, so the first case has no
        // such line to check.
        if (exchanger.Received().size() > 1) {
            EXPECT_EQ(exchanger.Received()[0], "EHLO smtp.example.net");
        }
        if (c.deliveredByTheNext) {
            const std::vector<PeerEvent> messages = Messages(EventsOfClick());
            ASSERT_EQ(messages.size(), 1u);
            // In the greylisting case this is y alone: x was already accepted by the first
            // exchanger and must not get the mail twice.
            EXPECT_EQ(messages[0]["rcpt_tos"], c.deliveredByTheNext);
        } else {
            // No connect is expected, so the stored index is compared with the file's length and
            // nothing is waited for.
            EXPECT_EQ(ReadPeerEvents().size(), firstEvent) << "the real server was not asked";
        }
    }
}

TEST_F(MailSendTest, DirectSendEndsAtItsOverallDeadlineWithTheErrorReport)
{
    // Checks the value the form comes with, before the test lowers it.
    EXPECT_EQ(form->IdSMTPRelay1.OverallTimeout, 120000);
    // The scripted exchanger answers every command just in time, in pieces
    // 20 ms apart; the whole send may take 300 ms.
    ScriptedSmtpServer::Script script;
    // Six pieces 20 ms apart make a reply of about 100 ms, so 300 ms run out around the third
    // reply. No single wait is long, so a time limit on each read would never end this send.
    for (int i = 0; i < 12; ++i)
        script.push_back({"2", "5", "0", " ", "ok", "\r\n"});
    // The first reply is the greeting, which needs code 220 where the others have 250.
    script.front() = {"2", "2", "0", " ", "slow", "\r\n"};
    ScriptedSmtpServer exchanger(script, "127.0.0.3", smtpPort);
    form->Edit1->SetText(L"x@scripted.test");
    form->IdSMTPRelay1.OverallTimeout = 300;
    const size_t before = LinesOf(*form->Memo1).size();
    const ULONGLONG started = GetTickCount64();
    Press(form->Button9);
    const ULONGLONG took = GetTickCount64() - started;
    exchanger.Join();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The operation did not finish within 300 ms.");
    EXPECT_TRUE(LogAfter(before).empty());
    EXPECT_GE(took, 280u);
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(ReadPeerEvents().size(), firstEvent) << "the next exchanger is not tried after the deadline";
}
