#include "net/Deadline.h"

#include <algorithm>
#include <climits>

EIdDeadlinePassed::EIdDeadlinePassed(int milliseconds)
    : Exception(L"The operation did not finish within " + std::to_wstring(milliseconds) + L" ms.")
{
}

Deadline::Deadline(int milliseconds)
{
    if (milliseconds > 0) {
        end_ = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
        milliseconds_ = milliseconds;
    }
}

Deadline Deadline::Sooner(int milliseconds) const
{
    const Deadline other(milliseconds);
    if (other.end_ == 0 || (end_ != 0 && end_ <= other.end_))
        return *this;
    return other;
}

bool Deadline::Passed() const { return end_ != 0 && GetTickCount64() >= end_; }

void Deadline::Check() const
{
    if (Passed())
        throw EIdDeadlinePassed(milliseconds_);
}

int Deadline::Limit(int timeoutMilliseconds) const
{
    if (end_ == 0)
        return timeoutMilliseconds;
    const ULONGLONG now = GetTickCount64();
    const int left = now >= end_ ? 0 : static_cast<int>(std::min<ULONGLONG>(end_ - now, INT_MAX));
    return timeoutMilliseconds <= 0 ? left : std::min(timeoutMilliseconds, left);
}

StopRequested Deadline::Stop() const
{
    if (end_ == 0)
        return {};
    return [end = end_] { return GetTickCount64() >= end; };
}

UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const Deadline& deadline)
{
    deadline.Check();
    try {
        return ConnectTcp(host, port, family, deadline.Limit(timeoutMilliseconds), deadline.Stop());
    } catch (const EIdSocketError&) {
        deadline.Check();
        throw;
    }
}

void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds, const Deadline& deadline)
{
    deadline.Check();
    try {
        SendAll(socket, bytes, deadline.Limit(timeoutMilliseconds), deadline.Stop());
    } catch (const EIdSocketError&) {
        deadline.Check();
        throw;
    }
}

bool WaitToRead(SOCKET socket, int timeoutMilliseconds, const Deadline& deadline)
{
    deadline.Check();
    if (WaitForSocket(socket, SocketDirection::Read, deadline.Limit(timeoutMilliseconds)) == SocketWait::Ready)
        return true;
    deadline.Check();
    return false;
}
