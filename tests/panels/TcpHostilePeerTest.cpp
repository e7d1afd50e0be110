// The TCP console against peers that mean it harm or behave oddly: urgent
// bytes, clients that stop reading, a server that closes in the middle of
// a character, thousands of connections at once, and a flood of pipelined
// lines. No thread may spin, and the window's thread is held only briefly.
#include "panels/TcpFixture.h"

#include "net/codec/TextEncoding.h"
#include "support/LoopbackSocket.h"

#include <atomic>
#include <thread>

namespace {

// Log lines with this ending come from the cycle, not from a connection. The reader test drops
// them before it joins the received text, and the flood test counts them to see that the cycle
// still runs.
constexpr const wchar_t* kCycleEnd = L"  恭喜，檔案都還在！";

class TcpHostilePeerTest : public TcpFixture {};

}  // namespace

TEST_F(TcpHostilePeerTest, UrgentByteLeavesTheServerIdleAndItsClientServed)
{
    const int port = FreePort();
    StartServer(port);
    RawClient client(port);
    ASSERT_EQ(client.ReadLine(), L"chinese中文127.0.0.1連線");
    // The greeting has been read by now, so the byte reaches a connection that is already being
    // served, not one still being accepted.
    client.SendUrgent('!');

    // A single spinning thread would use close to 1000 ms of CPU in this second; the bound of 300
    // tells that from a process that waits, with room for ordinary work.
    EXPECT_LT(CpuWhilePumping(1000), 300u) << "milliseconds of CPU in the second after an urgent byte";
    client.Send("after it\r\n");
    EXPECT_EQ(client.ReadLine(), L"Welcome歡迎127.0.0.1 連線");
    // WaitForLine compares whole log lines, so an urgent byte that slipped into the text, as in
    // "!after it", would fail here.
    EXPECT_TRUE(WaitForLine(L"after it"));

    const ULONGLONG start = GetTickCount64();
    Press(form->Button23);
    EXPECT_LT(GetTickCount64() - start, 1500u) << "the stop's pause and the closing, no more";
    // The notice is sent before the connection closes, so it can still be read here after the stop
    // has returned.
    EXPECT_EQ(client.ReadLine(), kShutdownNotice);
    EXPECT_TRUE(client.ClosedWithin(2000));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TcpHostilePeerTest, WriterStuckOnAClientThatReadsNothingHoldsTheStopOnlyToItsDeadline)
{
    const int port = FreePort();
    StartServer(port);
    RawClient reading(port, "127.0.0.1");
    // The second loopback address is what tells the two connections apart in the server's list
    // below.
    RawClient stalled(port, "127.0.0.2");
    reading.ReadLine();
    stalled.ReadLine();
    ASSERT_TRUE(WaitForLinesWith(L" 連線: ", 2));

    // A write to the client that reads nothing fills every buffer on the
    // way and then waits for room, holding that connection's writing, as a
    // connection thread does that answers a flood of lines.
    TIdIOHandler* stalledIO = nullptr;
    {
        // The list is locked for the search only. The block ends before the writer starts, so the
        // lock is not held during a write that may wait for seconds.
        TIdContextListLock locked(form->IdTCPServer1.Contexts());
        for (TIdContext* context : locked.List())
            if (context->Binding().PeerIP() == L"127.0.0.2")
                stalledIO = &context->Connection().IOHandler();
    }
    ASSERT_NE(stalledIO, nullptr);
    // True before the thread starts, so the check after the pumping cannot mistake a thread that
    // has not run yet for a finished write.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        try {
            // 16 << 20 is 16,777,216 characters. When the connection goes, the write may end in an
            // exception; it has to be caught here, as one that leaves a thread's function ends the
            // process.
            stalledIO->WriteLn(std::wstring(16 << 20, L'x'));
        } catch (const std::exception&) {
        }
        writing = false;
    });
    PumpMessages(1000);
    ASSERT_TRUE(writing) << "the write waits for room";
    stalled.SendUrgent('!');
    EXPECT_LT(CpuWhilePumping(1000), 300u) << "milliseconds of CPU in one second of a waiting write";

    // Should the stop hang, the stalled client goes after 15 s, which ends it.
    std::atomic<bool> stopEnded{false};
    // The loop also ends once stopEnded is set, so after a prompt stop the client closes within
    // about one 10 ms sleep. The close happens either way.
    std::thread watchdog([&] {
        for (int i = 0; i < 1500 && !stopEnded; ++i)
            Sleep(10);
        stalled.Close();
    });
    const size_t mark = Log().size();
    const ULONGLONG start = GetTickCount64();
    Press(form->Button23);
    const ULONGLONG held = GetTickCount64() - start;
    // The order matters: the flag releases the watchdog, the watchdog closes the stalled client,
    // and only then is the writer joined, so that its write has no open peer left to wait for.
    stopEnded = true;
    watchdog.join();
    writer.join();
    std::printf("the stop held the window's thread %llu ms\n", held);
    EXPECT_LT(held, 3500u) << "the notices' deadline, the pause and the closing";
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes.empty() ? std::wstring() : boxes[0].text);
    EXPECT_FALSE(form->IdTCPServer1.Active());
    EXPECT_EQ(reading.ReadLine(), kShutdownNotice) << "the client that reads gets its notice";
    EXPECT_TRUE(reading.ClosedWithin(2000));
    const std::vector<std::wstring> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_TRUE(StartsWith(lines[0], L"關閉伺服器：")) << testing::PrintToString(lines[0]);
}

TEST_F(TcpHostilePeerTest, ServerClosingInTheMiddleOfACharacterEndsTheReader)
{
    LoopbackSocket server(SOCK_STREAM);
    const std::string sent = "ab\xE4\xB8";  // and the last byte of 中 never comes
    std::thread peer([&] {
        UniqueSocket accepted = server.Accept(5000);
        ::send(accepted.get(), sent.data(), static_cast<int>(sent.size()), 0);
        // Ends the sending side behind the four bytes already queued, so the client reads them and
        // then an orderly end of the stream. The socket itself stays open a little longer.
        shutdown(accepted.get(), SD_SEND);
        Sleep(200);
    });
    form->Edit9->SetText(L"127.0.0.1");
    form->Edit10->SetText(std::to_wstring(server.Port()));
    const size_t mark = Log().size();
    Press(form->Button20);
    peer.join();
    ASSERT_TRUE(HasLine(*form->Memo1, L"已連接伺服器"));

    // What was held, the cut character too, reaches the log.
    const std::wstring expected = DecodeText(sent, TIdTextEncoding::UTF8);
    std::wstring received;
    PumpUntil([&] {
        received.clear();
        // The first three lines after the mark are skipped as the connect's own. The rest are
        // joined, since the text may be spread over several lines, and each pass starts again from
        // an empty string so that nothing is added twice.
        for (const std::wstring& line : LogSince(mark + 3))
            if (!EndsWith(line, kCycleEnd))
                received += line;
        return received == expected;
    });
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(PumpUntil([&] { return !form->IdTCPClient1.Connected(); })) << "the connection counts as gone";
    EXPECT_LT(CpuWhilePumping(1000), 300u) << "milliseconds of CPU in the second after the close";

    const size_t before = Log().size();
    Press(form->Button21);
    EXPECT_EQ(Log().size(), before) << "nothing to disconnect";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TcpHostilePeerTest, ConnectionsBeyondTheCapAreRefusedAndTheServerGoesOn)
{
    constexpr size_t kCap = 32;
    constexpr size_t kAttempts = 2500;
    form->IdTCPServer1.SetMaxConnections(static_cast<int>(kCap));
    const int port = FreePort();
    StartServer(port);

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<u_short>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Holds every socket open until all outcomes are known. A greeted client that left early would
    // free its place, and more than kCap could then be greeted.
    std::vector<UniqueSocket> clients;
    for (size_t i = 0; i < kAttempts; ++i) {
        UniqueSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(client) << i << ": " << WSAGetLastError();
        u_long on = 1;
        // Non-blocking, so connect returns at once and all the attempts can be under way together.
        // Its result is not looked at; the recv loop below finds out how each attempt ended.
        ioctlsocket(client.get(), FIONBIO, &on);
        connect(client.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
        clients.push_back(std::move(client));
    }

    // Each attempt ends greeted (and stays open) or closed by the server.
    enum class Outcome { Pending, Greeted, Closed };
    std::vector<Outcome> outcomes(kAttempts, Outcome::Pending);
    size_t greeted = 0, closed = 0;
    const ULONGLONG end = GetTickCount64() + 60000;
    while (greeted + closed < kAttempts && GetTickCount64() < end) {
        for (size_t i = 0; i < kAttempts; ++i) {
            if (outcomes[i] != Outcome::Pending)
                continue;
            char bytes[256];
            const int got = recv(clients[i].get(), bytes, sizeof bytes, 0);
            const int error = got < 0 ? WSAGetLastError() : 0;
            if (got > 0) {
                outcomes[i] = Outcome::Greeted;
                ++greeted;
            } else if (got == 0 || (error != WSAEWOULDBLOCK && error != WSAENOTCONN)) {
                // Zero is an orderly close, and an error such as a reset counts as closed too.
                // WSAEWOULDBLOCK (nothing to read yet) and WSAENOTCONN (still connecting) leave
                // the attempt pending for the next pass.
                outcomes[i] = Outcome::Closed;
                ++closed;
            }
        }
        PumpMessages(20);
    }
    std::printf("%zu connections greeted, %zu refused, %zu still pending\n", greeted, closed,
                kAttempts - greeted - closed);
    EXPECT_EQ(greeted, kCap);
    // 2500 attempts less the 32 greeted leaves 2468 closed; an attempt still pending at the
    // deadline would make this fail.
    EXPECT_EQ(closed, kAttempts - kCap);

    clients.clear();
    // Without this wait the next client could arrive while the 32 greeted ones still count against
    // the cap.
    ASSERT_TRUE(WaitForLinesWith(L" 斷線: ", static_cast<long>(kCap), 10000)) << "the server sees its clients go";
    RawClient next(port);
    EXPECT_EQ(next.ReadLine(), L"chinese中文127.0.0.1連線") << "the server answers the next client";
    next.Close();
    const ULONGLONG start = GetTickCount64();
    Press(form->Button23);
    EXPECT_LT(GetTickCount64() - start, 1500u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TcpHostilePeerTest, PipelinedFloodLeavesTheWindowsThreadFreeAndTheCycleRunning)
{
    // Longer than the cycle's interval, so that Timer1 is due meanwhile.
    constexpr ULONGLONG kFloodMilliseconds = 4500;
    constexpr int kBatch = 500;
    // Checked before each batch, so the sender can run further ahead than this: with 1999 lines
    // unanswered it still sends 500 more, which makes 2499.
    constexpr int kAhead = 4 * kBatch;
    const int port = FreePort();
    StartServer(port);
    RawClient client(port);
    client.ReadLine();
    ASSERT_TRUE(WaitForLinesWith(L" 連線: ", 1));

    // One thread sends batches of lines without waiting for their answers,
    // up to a few thousand ahead, another reads the answers as they come.
    std::atomic<int> sent{0}, answered{0};
    std::atomic<bool> sending{true}, failed{false};
    std::thread sender([&] {
        try {
            const ULONGLONG end = GetTickCount64() + kFloodMilliseconds;
            while (GetTickCount64() < end) {
                if (sent - answered >= kAhead) {
                    Sleep(1);
                    continue;
                }
                std::string batch;
                for (int i = 0; i < kBatch; ++i)
                    batch += "flood " + std::to_string(sent + i) + "\r\n";
                client.Send(batch, 10000);
                // Raised only after the whole batch is sent, so answers may be counted before
                // their lines are, and the difference tested above can be negative for a moment.
                sent += kBatch;
            }
        } catch (const std::exception&) {
            failed = true;
        }
        // Cleared after the last addition to sent, so a thread that sees false here also reads the
        // final count.
        sending = false;
    });
    const std::wstring answer = L"Welcome歡迎127.0.0.1 連線";
    std::thread reader([&] {
        try {
            while (sending || answered < sent)
                if (client.ReadLine() == answer)
                    ++answered;
        } catch (const std::exception&) {
            failed = true;
        }
    });
    const auto cycles = [&] {
        const std::vector<std::wstring> lines = Log();
        return std::count_if(lines.begin(), lines.end(), [](const std::wstring& l) { return EndsWith(l, kCycleEnd); });
    };
    const long cyclesBefore = cycles();

    // The window's thread runs its messages as the program's loop would,
    // and notes how long each one holds it.
    ULONGLONG longestHold = 0;
    const ULONGLONG start = GetTickCount64();
    // Looks only at the lines added since it last looked.
    int seen = form->Memo1->Lines().Count();
    bool lastSeen = false;
    const auto allLogged = [&] {
        if (sending)
            return false;
        // Lines are numbered from 0, so after 500 lines the last one is "flood 499". The number is
        // known only once sending is over.
        const std::wstring last = L"flood " + std::to_wstring(sent - 1);
        for (; seen < form->Memo1->Lines().Count() && !lastSeen; ++seen)
            lastSeen = form->Memo1->Lines()[seen] == last;
        return lastSeen;
    };
    while (!allLogged() && GetTickCount64() < start + 120000) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Each dispatch is timed by itself, so the waits between messages do not count as
            // holding the thread.
            const ULONGLONG before = GetTickCount64();
            TranslateMessage(&message);
            DispatchMessageW(&message);
            longestHold = std::max(longestHold, GetTickCount64() - before);
        }
        // Sleeps until a message arrives, or 10 ms at most, so that this loop does not spin and
        // allLogged is still asked again when no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    const ULONGLONG spent = GetTickCount64() - start;
    sender.join();
    reader.join();
    const long cyclesDuring = cycles() - cyclesBefore;
    std::printf("flood of %d lines: logged in %llu ms, longest hold %llu ms, %ld cycles meanwhile\n", sent.load(),
                spent, longestHold, cyclesDuring);
    EXPECT_FALSE(failed);
    EXPECT_EQ(answered, sent);
    EXPECT_TRUE(lastSeen) << "every line logged";
    EXPECT_LT(longestHold, 100u) << "milliseconds that one message held the window's thread";
    EXPECT_GE(cyclesDuring, 1) << "Timer1 still runs its cycles";
}
