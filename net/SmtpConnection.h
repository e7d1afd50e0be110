// One SMTP connection, shared by the SMTP client and the direct sender:
// commands out, replies in, every wait for the server bounded by the
// time-out. A reply other than the one a step expects raises
// EIdSMTPReplyError with the server's text.
#pragma once

#include "net/Socket.h"
#include "net/codec/SmtpProtocol.h"

#include <initializer_list>
#include <string>
#include <string_view>

class EIdSMTPReplyError : public Exception {
public:
    explicit EIdSMTPReplyError(const SmtpReply& reply);
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

class SmtpConnection {
public:
    // Connects and reads the greeting. Raises on failure, closed again.
    void Open(const std::wstring& host, unsigned short port, int timeoutMilliseconds);
    bool IsOpen() const { return static_cast<bool>(socket_); }
    void Close() noexcept;

    // EHLO, and HELO when the server refuses EHLO. Returns whether the
    // server offers AUTH LOGIN.
    bool Hello(const std::string& heloName);
    // AUTH LOGIN: the user name, then the password, each in Base64.
    void Login(const std::wstring& userName, const std::wstring& password);
    void MailFrom(const std::wstring& address);
    void RcptTo(const std::wstring& address);
    // DATA, the message with its dots stuffed, and the closing dot.
    void Data(std::string_view message);
    // QUIT, then the close; a server that has already gone is no error.
    void Quit() noexcept;

private:
    void SendLine(std::string_view line);
    SmtpReply ReadReply();
    SmtpReply Command(std::string_view line, std::initializer_list<int> accepted);

    UniqueSocket socket_;
    SmtpReplyReader reader_;
    int timeout_ = 0;
};

// The name that this computer gives in HELO: its DNS host name.
std::string LocalHeloName();
