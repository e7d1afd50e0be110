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

void SmtpConnection::Open(const std::wstring& host, unsigned short port, int timeoutMilliseconds)
{
    Close();
    timeout_ = timeoutMilliseconds;
    socket_ = ConnectTcp(host, port, AF_INET, timeoutMilliseconds);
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
    SendAll(socket_.get(), DotStuff(message), timeout_);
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
    SendAll(socket_.get(), bytes, timeout_);
}

SmtpReply SmtpConnection::ReadReply()
{
    // The time-out holds for the whole reply, however slowly it trickles in.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_);
    for (;;) {
        if (auto reply = reader_.Next())
            return *reply;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            WaitForSocket(socket_.get(), SocketDirection::Read, static_cast<int>(deadline - now)) != SocketWait::Ready)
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

std::string LocalHeloName()
{
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0)
        return "localhost";
    const std::string text = WideToUtf8(std::wstring_view(name, size));
    // Only a name that can travel in the command as it is.
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return "localhost";
    return text;
}
