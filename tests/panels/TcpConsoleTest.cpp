// The TCP console with real loopback sockets: the program's client against
// its own server, raw clients of the test's against the server, the stop,
// the restart, a taken port, a line over the bound, and the reader that
// ends with its connection.
#include "panels/TcpFixture.h"

#include "net/IdIPWatch.h"
#include "panels/TcpPort.h"
#include "rtl/Text.h"

#include <cstdlib>
#include <thread>

namespace {

// Drives the console through the form's buttons: 22 starts the server and 23 stops it, 20 connects
// the program's client, 24 sends its line and 21 disconnects. Each test notes the log's length,
// acts, and compares the lines added since. Lines from connections can arrive after the click has
// returned, so the tests pump messages until a line is there, and pump a little longer where they
// must show that no further line comes. It adds nothing to TcpFixture but a suite name of its own.
class TcpConsoleTest : public TcpFixture {};

}  // namespace

TEST_F(TcpConsoleTest, ClientTalksToTheProgramsOwnServer)
{
    const int port = FreePort();
    StartServer(port);
    const std::vector<std::wstring> started = Log();
    ASSERT_TRUE(StartsWith(started.back(), L">") && EndsWith(started.back(), L"，啟動伺服器："))
        << testing::PrintToString(started.back());

    form->Edit9->SetText(L"127.0.0.1");
    size_t mark = Log().size();
    Press(form->Button20);
    std::vector<std::wstring> lines = LogSince(mark);
    // At least three, not exactly three: the server's connect line and the greeting may already
    // have followed.
    ASSERT_GE(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], L"已連上伺服器");
    EXPECT_EQ(lines[1], L"已連接伺服器");
    const std::wstring local = TIdIPWatch().LocalIP();
    EXPECT_TRUE(StartsWith(lines[2], L">"));
    EXPECT_TRUE(EndsWith(lines[2], L" " + local + L":0-->127.0.0.1:" + std::to_wstring(port)))
        << testing::PrintToString(lines[2]);
    EXPECT_EQ(form->StatusBar1->PanelText(0), L"已連接伺服器");
    // The click also fills in this computer's address, the same one that the log line shows.
    EXPECT_EQ(form->Edit11->Text(), local);

    // The server's connect line, then the greeting through the reader; the
    // greeting ends in CR LF, which the log shows as an empty line after it.
    ASSERT_TRUE(WaitForLine(L"chinese中文127.0.0.1連線")) << testing::PrintToString(LogSince(mark));
    // Skips the three lines of the click itself, so index 0 is the server's connect line.
    lines = LogSince(mark + 3);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0], L"127.0.0.1 連線: ")) << testing::PrintToString(lines[0]);
    EXPECT_NE(lines[0].find(L"，"), std::wstring::npos);
    EXPECT_EQ(lines[1], L"chinese中文127.0.0.1連線");

    mark = Log().size();
    Press(form->Button24);  // "ehlo localhost"
    ASSERT_TRUE(WaitForLine(L"Welcome歡迎127.0.0.1 連線")) << testing::PrintToString(LogSince(mark));
    lines = LogSince(mark);
    // The server logs the line it has read before the client's reader logs the answer, so the
    // order is fixed.
    EXPECT_EQ(lines[0], L"ehlo localhost");
    EXPECT_EQ(lines[1], L"Welcome歡迎127.0.0.1 連線");

    // A second connect click opens nothing new: no second greeting comes.
    mark = Log().size();
    Press(form->Button20);
    // Gives a second greeting time to arrive, so that the exact count of two lines below means
    // something.
    PumpMessages(300);
    lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], L"已連接伺服器");
    EXPECT_TRUE(EndsWith(lines[1], L":0-->127.0.0.1:" + std::to_wstring(port)));

    mark = Log().size();
    Press(form->Button21);
    lines = LogSince(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"伺服器已斷線");
    EXPECT_TRUE(StartsWith(lines[1], L"Client斷線，")) << testing::PrintToString(lines[1]);
    EXPECT_EQ(form->StatusBar1->PanelText(0), L"已連接伺服器") << "a disconnect leaves the panel";
    // Waited for, because the server notices the disconnect on its own side and may log it after
    // the click has returned.
    EXPECT_TRUE(WaitForLinesWith(L"127.0.0.1 斷線: ", 1)) << "the server logs the client's leaving";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TcpConsoleTest, ServerReadsLinesEndedEitherWayAndAnswersEachClientByItsAddress)
{
    const int port = FreePort();
    StartServer(port);

    // Two source addresses within the loopback range let the answers and the log tell the clients
    // apart.
    RawClient first(port, "127.0.0.1");
    RawClient second(port, "127.0.0.2");
    EXPECT_EQ(first.ReadLine(), L"chinese中文127.0.0.1連線");
    EXPECT_EQ(second.ReadLine(), L"chinese中文127.0.0.2連線");
    // Both connect lines have to be in the log first. One that came later would be taken for a
    // line of the first case.
    ASSERT_TRUE(WaitForLinesWith(L" 連線: ", 2));

    struct Case {
        const char* name;
        // A reference, so the cases take turns on the same two connections and also show that a
        // connection serves more than one line.
        RawClient& client;
        std::string sent;
        std::wstring logged;
        std::wstring answer;
    } cases[] = {
        {"CR LF", first, "line one\r\n", L"line one", L"Welcome歡迎127.0.0.1 連線"},
        {"LF alone", second, "line two\n", L"line two", L"Welcome歡迎127.0.0.2 連線"},
        {"empty line", first, "\r\n", L"", L"Welcome歡迎127.0.0.1 連線"},
        {"UTF-8 text", second, "中文行\r\n", L"中文行", L"Welcome歡迎127.0.0.2 連線"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = Log().size();
        c.client.Send(c.sent);
        EXPECT_EQ(c.client.ReadLine(), c.answer);
        // The answer can reach the client before the log line reaches the window, so the log is
        // waited for separately.
        ASSERT_TRUE(PumpUntil([&] { return Log().size() > mark; }));
        // Exactly one line for each line sent. An empty line is logged and answered like the
        // others.
        EXPECT_EQ(LogSince(mark), std::vector<std::wstring>{c.logged});
    }

    // Both at once, from two threads: each line once, each its own answer.
    std::wstring answers[2];
    // Each thread uses its own client and its own array element, so the two need no lock.
    std::thread one([&] { first.Send("from one\r\n"), answers[0] = first.ReadLine(); });
    std::thread two([&] { second.Send("from two\r\n"), answers[1] = second.ReadLine(); });
    // Joining holds the window's thread without pumping messages, so the server has to answer
    // without waiting for the window. The log lines are collected afterwards.
    one.join();
    two.join();
    EXPECT_EQ(answers[0], L"Welcome歡迎127.0.0.1 連線");
    EXPECT_EQ(answers[1], L"Welcome歡迎127.0.0.2 連線");
    ASSERT_TRUE(WaitForLine(L"from one") && WaitForLine(L"from two"));
    const std::vector<std::wstring> all = Log();
    // A count, because waiting for a line shows only that it is there, not that it is there once.
    EXPECT_EQ(std::count(all.begin(), all.end(), L"from one"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), L"from two"), 1);
}

TEST_F(TcpConsoleTest, StopNotifiesEveryClientClosesThemSilentlyAndLogsLast)
{
    const int port = FreePort();
    StartServer(port);
    RawClient first(port, "127.0.0.1");
    RawClient second(port, "127.0.0.3");
    first.ReadLine();
    second.ReadLine();
    // Both clients have to be connected before the mark, or a late connect line would spoil the
    // count of one below.
    ASSERT_TRUE(WaitForLinesWith(L" 連線: ", 2));

    const size_t mark = Log().size();
    const ULONGLONG start = GetTickCount64();
    Press(form->Button23);
    const ULONGLONG held = GetTickCount64() - start;
    // The click itself holds the pause, so it returns no sooner than a second after the press.
    EXPECT_GE(held, 1000u);
    EXPECT_LT(held, 1500u) << "the pause and the closing, no more";
    EXPECT_FALSE(form->IdTCPServer1.Active());

    // Read only after the click: the notice was sent before the close, so it still waits in the
    // client's socket.
    EXPECT_EQ(first.ReadLine(), kShutdownNotice);
    EXPECT_EQ(second.ReadLine(), kShutdownNotice);
    EXPECT_TRUE(first.ClosedWithin(2000));
    EXPECT_TRUE(second.ClosedWithin(2000));
    // Time for disconnect lines that should not come. Without it they could arrive after the count
    // and go unseen.
    PumpMessages(200);
    const std::vector<std::wstring> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 1u) << "no disconnect lines: " << testing::PrintToString(lines);
    EXPECT_TRUE(StartsWith(lines[0], L"關閉伺服器：")) << testing::PrintToString(lines[0]);
    EXPECT_NE(lines[0].find(L"，"), std::wstring::npos);

    // A second stop finds the server inactive and only says so.
    Press(form->Button23);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"伺服器已經關閉");
}

TEST_F(TcpConsoleTest, ClientLeavingOnItsOwnIsLogged)
{
    const int port = FreePort();
    StartServer(port);
    {
        // Its destructor closes the connection at the end of the block. Here the server is running
        // on, so the leaving is logged, unlike in a stop.
        RawClient client(port, "127.0.0.4");
        client.ReadLine();
    }
    EXPECT_TRUE(WaitForLinesWith(L"127.0.0.4 斷線: ", 1)) << testing::PrintToString(Log());
}

TEST_F(TcpConsoleTest, RestartListensAtThePortThatEdit10HoldsThen)
{
    const int first = FreePort();
    StartServer(first);
    {
        RawClient client(first);  // leaves a closed connection behind on that port
        client.ReadLine();
    }
    Press(form->Button23);
    // The port has just been used by a connection that is now closed, and that must not keep the
    // server from listening there again.
    StartServer(first);
    ASSERT_TRUE(form->IdTCPServer1.Active()) << "the same port again";
    Press(form->Button23);

    const int second = FreePort();
    StartServer(second);
    const std::vector<std::wstring> lines = Log();
    // Three starts: twice on the first port and once on the second.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::wstring& l) { return EndsWith(l, L"啟動伺服器："); }), 3);
    RawClient client(second);
    EXPECT_EQ(client.ReadLine(), L"chinese中文127.0.0.1連線");
    // The connect is expected to throw. Coming back from it means that something still listens on
    // the first port.
    try {
        ConnectTcp(L"127.0.0.1", static_cast<unsigned short>(first), AF_INET, 2000);
        ADD_FAILURE() << "the old port still accepts";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.LastError(), WSAECONNREFUSED);
    }

    // A start while the server runs leaves it alone and shows a box.
    Press(form->Button22);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"伺服器已經啟動");
}

TEST_F(TcpConsoleTest, TakenPortIsReportedAndTheStartCanBeTriedAgain)
{
    // Winsock has to be started before the plain socket call below.
    StartWinsock();
    UniqueSocket holder(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // All zero but the family: any local address, and port 0, for which bind picks a free port.
    // LocalPort then reads which one it was.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(holder.get(), 1), 0);
    const int port = LocalPort(holder.get());

    form->Edit10->SetText(std::to_wstring(port));
    const size_t mark = Log().size();
    Press(form->Button22);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"Socket Error # " + std::to_wstring(WSAEADDRINUSE)), std::wstring::npos)
        << testing::PrintToString(boxes[0].text);
    // The mask looks at the icon bits alone, whatever other flags the box has.
    EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR)) << "the standard error report";
    EXPECT_EQ(Log().size(), mark);
    // The failed start must not leave the server marked active, or the next press would only
    // report that it is already running.
    EXPECT_FALSE(form->IdTCPServer1.Active());

    // Frees the port, so the same text in Edit10 now works.
    holder.reset();
    StartServer(port);
    EXPECT_EQ(Log().size(), mark + 1);
}

TEST_F(TcpConsoleTest, LineOverTheBoundEndsThatConnection)
{
    const int port = FreePort();
    StartServer(port);
    RawClient client(port);
    client.ReadLine();
    // Without this wait the connect line could come after the mark and be counted with the
    // disconnect line.
    ASSERT_TRUE(WaitForLinesWith(L" 連線: ", 1));
    const size_t mark = Log().size();
    // One byte more than the bound and no line end, so only the length can end the connection.
    client.Send(std::string(kMaxLineBytes + 1, 'x'));  // and never an end
    EXPECT_TRUE(client.ClosedWithin(5000));
    ASSERT_TRUE(PumpUntil([&] { return Log().size() > mark; }));
    const std::vector<std::wstring> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 1u) << "nothing of the line is logged";
    EXPECT_TRUE(StartsWith(lines[0], L"127.0.0.1 斷線: "));

    RawClient next(port);
    EXPECT_EQ(next.ReadLine(), L"chinese中文127.0.0.1連線") << "the server goes on";
}

TEST_F(TcpConsoleTest, PortTextsThatAreNoPortAreRefusedWithTheErrorReport)
{
    struct Case {
        const wchar_t* text;
        // The valid texts mark the edges of the range, 1 and 65535. They go to PortFromText
        // directly, so the test does not have to listen on those ports.
        bool valid;
    } cases[] = {{L"abc", false}, {L"0", false}, {L"-1", false}, {L"65536", false}, {L"1", true}, {L"65535", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        if (c.valid) {
            EXPECT_NO_THROW(PortFromText(c.text));
            continue;
        }
        // Each refused text must bring exactly two boxes, one for the connect and one for the
        // start.
        boxes.clear();
        form->Edit10->SetText(c.text);
        // Emptied so that the check below proves the click filled it in again, although the port
        // was refused.
        form->Edit11->SetText(L"");
        const size_t mark = Log().size();
        Press(form->Button20);
        Press(form->Button22);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].text.find(c.text), std::wstring::npos) << testing::PrintToString(boxes[0].text);
        EXPECT_EQ(form->StatusBar1->PanelText(0), L"未連接伺服器");
        EXPECT_EQ(form->Edit11->Text(), TIdIPWatch().LocalIP());
        EXPECT_EQ(Log().size(), mark);
        EXPECT_FALSE(form->IdTCPServer1.Active());
    }
}

TEST_F(TcpConsoleTest, FailuresWhereNothingListensOrNothingIsConnected)
{
    form->Edit9->SetText(L"127.0.0.1");
    form->Edit10->SetText(std::to_wstring(FreePort()));
    const size_t mark = Log().size();

    // The order matters: this press has to come before any connect attempt. It leaves neither a
    // box nor a line.
    Press(form->Button21);  // never connected: nothing
    EXPECT_TRUE(boxes.empty());
    Press(form->Button20);  // refused
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"無法與伺服器連線");
    EXPECT_EQ(form->StatusBar1->PanelText(0), L"未連接伺服器");
    // The refused connect left nothing to send on, so this ends in the standard error report,
    // unlike the plain message before it.
    Press(form->Button24);  // no connection to send on
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    Press(form->Button23);  // never started
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, L"伺服器已經關閉");
    // None of the four presses adds a line to the log.
    EXPECT_EQ(Log().size(), mark);
}

TEST_F(TcpConsoleTest, ReaderEndsWhenTheServerClosesAndANewConnectGetsOneReader)
{
    const int port = FreePort();
    StartServer(port);
    form->Edit9->SetText(L"127.0.0.1");
    Press(form->Button20);
    ASSERT_TRUE(WaitForLine(L"chinese中文127.0.0.1連線"));

    // Idle but connected, the reader waits instead of spinning a core.
    EXPECT_LT(CpuWhilePumping(1000), 300u) << "milliseconds of CPU in one idle second";

    Press(form->Button23);  // the server closes the client's connection
    ASSERT_TRUE(WaitForLine(kShutdownNotice));
    // The client learns of the close only when its reader meets it, so this is waited for before
    // the disconnect press.
    ASSERT_TRUE(PumpUntil([&] { return !form->IdTCPClient1.Connected(); }));
    const size_t mark = Log().size();
    Press(form->Button21);
    EXPECT_EQ(Log().size(), mark) << "the client no longer counts as connected";

    StartServer(port);
    Press(form->Button20);
    // Looks only past the mark, because the first connection's greeting has the same text and is
    // still in the log.
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::wstring> lines = LogSince(mark);
        return std::count(lines.begin(), lines.end(), L"chinese中文127.0.0.1連線") >= 1;
    }));
    Press(form->Button24);
    ASSERT_TRUE(WaitForLine(L"Welcome歡迎127.0.0.1 連線"));
    // A second reader, if one were left, gets this time to log its copy before the lines are
    // counted.
    PumpMessages(200);
    const std::vector<std::wstring> lines = LogSince(mark);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"chinese中文127.0.0.1連線"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Welcome歡迎127.0.0.1 連線"), 1) << "one reader, not two";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TcpConsoleTest, ClientTalksToARealSmtpServer)
{
    const char* port = std::getenv("WK_SMTP_PORT");
    // Skipped, not failed, without the variable, so the other tests here can run without the
    // peers.
    if (port == nullptr)
        GTEST_SKIP() << "needs the SMTP server that tests/panels/peers.py starts";
    form->Edit9->SetText(L"127.0.0.1");
    form->Edit10->SetText(Utf8ToWide(port));
    Press(form->Button20);
    ASSERT_TRUE(PumpUntil([&] { return !Log().empty() && HasLine(*form->Memo1, L"已連接伺服器"); }));
    // Compares only the start of a line, since the text after the code is the server's own choice.
    const auto hasLineStarting = [&](const std::wstring& start, size_t from) {
        const std::vector<std::wstring> lines = LogSince(from);
        return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return StartsWith(l, start); });
    };
    ASSERT_TRUE(PumpUntil([&] { return hasLineStarting(L"220 ", 0); })) << "the greeting: " << testing::PrintToString(Log());

    const size_t mark = Log().size();
    Press(form->Button24);  // "ehlo localhost"
    // In SMTP a space after the code marks the last line of an answer and a hyphen one that
    // continues. Once "250 " is there, the "250-" lines have come before it, so the next check
    // need not wait.
    ASSERT_TRUE(PumpUntil([&] { return hasLineStarting(L"250 ", mark); })) << testing::PrintToString(LogSince(mark));
    EXPECT_TRUE(hasLineStarting(L"250-", mark)) << "the first lines of the answer";
    Press(form->Button21);
    EXPECT_TRUE(boxes.empty());
}
