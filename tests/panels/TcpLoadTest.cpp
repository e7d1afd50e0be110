// The TCP console's server under load: 100 loopback clients at once, 100
// lines each. Every line is logged exactly once, every client gets every
// answer, the window's thread is never held longer than the stop's pause,
// and after the stop the threads are gone and the memory is given back.
#include "panels/TcpFixture.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace {

constexpr int kClients = 100;
constexpr int kLines = 100;

size_t ThreadCount()
{
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    return count;
}

// The memory the process has committed. Wine reports no PrivateUsage (0);
// its PagefileUsage is the same commit charge.
size_t CommittedBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

struct RoundResult {
    int answered = 0;       // answers received, all clients together
    int noticed = 0;        // clients that got the stop's notice
    int failures = 0;       // clients whose reads or writes failed
    ULONGLONG longestHold = 0;  // the longest message dispatch, in milliseconds
    ULONGLONG stopHold = 0;
    size_t peakThreads = 0;
    double linesPerSecond = 0;
    std::map<std::wstring, int> logged;  // each client line and how often it is in the log
};

class TcpLoadTest : public TcpFixture {
protected:
    RoundResult RunRound()
    {
        RoundResult result;
        const int port = FreePort();
        StartServer(port);
        const size_t mark = Log().size();

        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<RawClient>(port));

        std::atomic<int> answered{0}, failures{0}, finished{0}, noticed{0};
        std::atomic<bool> stopped{false};
        std::vector<std::thread> threads;
        const ULONGLONG start = GetTickCount64();
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] {
                RawClient& client = *clients[static_cast<size_t>(i)];
                try {
                    client.ReadLine();  // the greeting
                    for (int j = 0; j < kLines; ++j) {
                        client.Send("client " + std::to_string(i) + " line " + std::to_string(j) + "\r\n");
                        if (client.ReadLine() == L"Welcome歡迎127.0.0.1 連線")
                            ++answered;
                    }
                    ++finished;
                    while (!stopped)
                        Sleep(5);
                    if (client.ReadLine() == L"Attention! Server going to shutdown!")
                        ++noticed;
                } catch (const std::exception&) {
                    ++failures;
                    ++finished;
                }
            });

        // The window's thread runs its messages meanwhile, as the program's
        // loop would, and notes how long each one holds it.
        const size_t expected = static_cast<size_t>(kClients) * (kLines + 1);  // lines and connect lines
        const ULONGLONG end = start + 120000;
        while ((finished < kClients || Log().size() < mark + expected) && GetTickCount64() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                const ULONGLONG before = GetTickCount64();
                TranslateMessage(&message);
                DispatchMessageW(&message);
                result.longestHold = std::max(result.longestHold, GetTickCount64() - before);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            if (Log().size() > mark + static_cast<size_t>(kClients) && result.peakThreads == 0)
                result.peakThreads = ThreadCount();  // every connection has its thread by now
        }
        const ULONGLONG spent = std::max<ULONGLONG>(GetTickCount64() - start, 1);
        result.linesPerSecond = kClients * kLines * 1000.0 / static_cast<double>(spent);

        const ULONGLONG stopStart = GetTickCount64();
        Press(form->Button23);
        result.stopHold = GetTickCount64() - stopStart;
        stopped = true;
        for (std::thread& thread : threads)
            thread.join();
        clients.clear();
        PumpMessages(100);

        result.answered = answered;
        result.noticed = noticed;
        result.failures = failures;
        for (const std::wstring& line : LogSince(mark))
            if (StartsWith(line, L"client "))
                ++result.logged[line];
        return result;
    }
};

}  // namespace

TEST_F(TcpLoadTest, HundredClientsOfHundredLinesEach)
{
    const size_t threadsAtStart = ThreadCount();
    RoundResult rounds[2];
    size_t memoryAfter[2] = {};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rounds[round] = RunRound();
        const RoundResult& r = rounds[round];
        EXPECT_EQ(r.failures, 0);
        EXPECT_EQ(r.answered, kClients * kLines);
        EXPECT_EQ(r.noticed, kClients);
        ASSERT_EQ(r.logged.size(), static_cast<size_t>(kClients * kLines)) << "every line logged";
        for (const auto& [line, count] : r.logged)
            ASSERT_EQ(count, 1) << testing::PrintToString(line) << " logged once";
        EXPECT_LT(r.longestHold, 1000u) << "no message holds the window's thread as long as the stop's pause";
        EXPECT_LT(r.stopHold, 2000u) << "the stop: its pause and the closing of 100 connections";
        EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threadsAtStart; }, 5000))
            << ThreadCount() << " threads, " << threadsAtStart << " at the start";
        memoryAfter[round] = CommittedBytes();
        EXPECT_GT(r.peakThreads, threadsAtStart + kClients) << "the count sees the connections' threads";
        std::printf("load round %d: %.0f lines/s, longest hold %llu ms, stop %llu ms, threads %zu at the start, "
                    "%zu under load, %zu after; committed memory %zu KiB after\n",
                    round + 1, r.linesPerSecond, r.longestHold, r.stopHold, threadsAtStart, r.peakThreads,
                    ThreadCount(), memoryAfter[round] / 1024);
    }
    // The second round leaves only its 10,100 log lines behind, not what the
    // connections used.
    ASSERT_GT(memoryAfter[0], 0u);
    EXPECT_LT(memoryAfter[1], memoryAfter[0] + 6u * 1024 * 1024)
        << memoryAfter[0] / 1024 << " KiB after the first round, " << memoryAfter[1] / 1024 << " after the second";
}
