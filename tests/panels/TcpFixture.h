// What the TCP console's tests share: free loopback ports, raw clients of
// the test's own, and waiting for log lines that other threads queue.
#pragma once

#include "support/FormFixture.h"

#include "net/IdIOHandler.h"
#include "net/Socket.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the server tells each client when it stops.
constexpr const wchar_t* kShutdownNotice = L"Attention! Server going to shutdown!";

// A port that nothing listens on just now: the system picks it.
inline int FreePort()
{
    StartWinsock();
    UniqueSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return LocalPort(probe.get());
}

// A client of the test's own, from a given loopback address, reading with
// a time-out so that no test can hang on the server.
class RawClient {
public:
    explicit RawClient(int port, const char* from = "127.0.0.1")
    {
        UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<u_short>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(socket.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ADD_FAILURE() << "raw client could not connect: " << WSAGetLastError();
            return;
        }
        u_long on = 1;
        ioctlsocket(socket.get(), FIONBIO, &on);
        raw_ = socket.get();
        io.Open(std::move(socket));
        io.SetReadTimeout(5000);
    }
    // Bytes as they are, with whatever line end the test gives them.
    void Send(const std::string& bytes, int timeoutMilliseconds = 5000) { SendAll(raw_, bytes, timeoutMilliseconds); }
    // One byte of out-of-band ("urgent") data.
    void SendUrgent(char byte) { EXPECT_EQ(send(raw_, &byte, 1, MSG_OOB), 1) << WSAGetLastError(); }
    std::wstring ReadLine() { return io.ReadLn(TIdTextEncoding::UTF8); }
    // Whether the server closed the connection within the time.
    bool ClosedWithin(int milliseconds)
    {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (GetTickCount64() < end) {
            if (!io.Connected())
                return true;
            io.CheckForDataOnSource(20);
        }
        return false;
    }
    void Close() { io.Close(); }

    TIdIOHandler io;

private:
    SOCKET raw_ = INVALID_SOCKET;  // owned by io
};

// Runs the window's messages until the log satisfies the test, or the
// time is up; returns whether it did.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 5000)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        if (GetTickCount64() >= end)
            return false;
        PumpMessages(10);
    }
    return true;
}

// Milliseconds of CPU that the whole process has used so far.
inline ULONGLONG ProcessCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

// Milliseconds of CPU the process uses while the window's thread runs its
// messages for the given time.
inline ULONGLONG CpuWhilePumping(DWORD milliseconds)
{
    const ULONGLONG before = ProcessCpuMilliseconds();
    PumpMessages(milliseconds);
    return ProcessCpuMilliseconds() - before;
}

inline bool HasLine(const TMemo& memo, const std::wstring& line)
{
    const std::vector<std::wstring> lines = LinesOf(memo);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }
inline bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class TcpFixture : public FormFixture {
protected:
    void TearDown() override
    {
        if (form) {
            // The server and readers go with the form; nothing waits here.
            form->IdTCPServer1.SetActive(false);
        }
        FormFixture::TearDown();
    }

    // Presses a button as a user would: an error ends in the standard report.
    void Press(TButton* button) { RunGuarded([button] { button->Click(); }); }

    std::vector<std::wstring> Log() const { return LinesOf(*form->Memo1); }
    std::vector<std::wstring> LogSince(size_t count) const
    {
        const std::vector<std::wstring> all = Log();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())),
                                         all.end());
    }
    bool WaitForLine(const std::wstring& line, DWORD milliseconds = 5000)
    {
        return PumpUntil([&] { return HasLine(*form->Memo1, line); }, milliseconds);
    }

    // Waits until count log lines have the given part in them.
    bool WaitForLinesWith(const std::wstring& part, long count, DWORD milliseconds = 5000)
    {
        return PumpUntil(
            [&] {
                const std::vector<std::wstring> lines = Log();
                return std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
                           return line.find(part) != std::wstring::npos;
                       }) >= count;
            },
            milliseconds);
    }

    void StartServer(int port)
    {
        form->Edit10->SetText(std::to_wstring(port));
        Press(form->Button22);
        ASSERT_TRUE(form->IdTCPServer1.Active());
    }
};
