#include "net/SmtpConnection.h"

#include "net/codec/Mime.h"
#include "rtl/Text.h"

#include <algorithm>

namespace {

bool Accepted(int code, std::initializer_list<int> accepted)
{
    return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

}  // namespace

EIdSMTPReplyError::EIdSMTPReplyError(const SmtpReply& reply)
    : Exception(Utf8ToWide(reply.Text())), code_(reply.code)
{
}

void SmtpConnection::Open(const std::wstring& host, unsigned short port, int timeoutMilliseconds,
                          const Deadline& deadline)
{
    Close();
    timeout_ = timeoutMilliseconds;
    deadline_ = deadline;
    socket_ = ConnectTcp(host, port, AF_INET, timeoutMilliseconds, deadline_);
    try {
        const SmtpReply greeting = ReadReply();
        if (greeting.code != 220)
            throw EIdSMTPReplyError(greeting);
    } catch (...) {
        Close();
        throw;
    }
}

void SmtpConnection::Close() noexcept
{
    socket_.reset();
    reader_ = SmtpReplyReader();
}

bool SmtpConnection::Hello(const std::string& heloName)
{
    SendLine("EHLO " + heloName);
    const SmtpReply reply = ReadReply();
    if (reply.code == 250)
        return OffersAuthLogin(reply);
    Command("HELO " + heloName, {250});
    return false;
}

void SmtpConnection::Login(const std::wstring& userName, const std::wstring& password)
{
    Command("AUTH LOGIN", {334});
    Command(Base64Encode(WideToUtf8(userName)), {334});
    Command(Base64Encode(WideToUtf8(password)), {235});
}

void SmtpConnection::MailFrom(const std::wstring& address)
{
    Command("MAIL FROM:<" + WideToUtf8(address) + ">", {250});
}

void SmtpConnection::RcptTo(const std::wstring& address)
{
    Command("RCPT TO:<" + WideToUtf8(address) + ">", {250, 251});
}

void SmtpConnection::Data(std::string_view message)
{
    Command("DATA", {354});
    SendAll(socket_.get(), DotStuff(message), timeout_, deadline_);
    const SmtpReply reply = ReadReply();
    if (reply.code != 250)
        throw EIdSMTPReplyError(reply);
}

void SmtpConnection::Quit() noexcept
{
    try {
        if (IsOpen()) {
            SendLine("QUIT");
            ReadReply();
        }
    } catch (const Exception&) {
    }
    Close();
}

void SmtpConnection::SendLine(std::string_view line)
{
    std::string bytes(line);
    bytes += "\r\n";
    SendAll(socket_.get(), bytes, timeout_, deadline_);
}

SmtpReply SmtpConnection::ReadReply()
{
    // The time-out holds for the whole reply, however slowly it trickles in.
    const Deadline reply = deadline_.Sooner(timeout_);
    for (;;) {
        if (auto complete = reader_.Next())
            return *complete;
        if (!WaitToRead(socket_.get(), reply.Limit(timeout_), deadline_))
            throw EIdReadTimeout();
        char buffer[4096];
        bool wouldBlock = false;
        const size_t received = ReceiveSome(socket_.get(), buffer, sizeof buffer, wouldBlock);
        if (received == 0 && !wouldBlock)
            throw EIdConnClosedGracefully();
        reader_.Feed(std::string_view(buffer, received));
    }
}

SmtpReply SmtpConnection::Command(std::string_view line, std::initializer_list<int> accepted)
{
    SendLine(line);
    SmtpReply reply = ReadReply();
    if (!Accepted(reply.code, accepted))
        throw EIdSMTPReplyError(reply);
    return reply;
}

std::string SmtpConnection::OwnGreetingName() const
{
    // The name comes from the system's own settings and the address from
    // the socket: no resolver is asked, so the greeting waits on nothing.
    wchar_t name[256];
    DWORD size = 256;
    std::string fullyQualified;
    if (GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size))
        fullyQualified = WideToUtf8(std::wstring_view(name, size));
    sockaddr_storage own{};
    int length = sizeof own;
    if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&own), &length) == SOCKET_ERROR)
        throw EIdSocketError(WSAGetLastError());
    return GreetingName(fullyQualified, WideToUtf8(AddressText(reinterpret_cast<const sockaddr*>(&own))));
}
