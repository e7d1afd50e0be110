// One SMTP connection, shared by the SMTP client and the direct sender:
// commands out, replies in, every wait for the server bounded by the
// time-out and the whole conversation by its deadline. A reply other than
// the one a step expects raises EIdSMTPReplyError with the server's text.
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
    // A 4xx reply: the server may take the mail later, or another may now.
    bool Temporary() const noexcept { return code_ >= 400 && code_ <= 499; }

private:
    int code_;
};

class SmtpConnection {
public:
    // Connects and reads the greeting. Raises on failure, closed again.
    // Every later wait on this connection, up to the QUIT, also ends at the
    // deadline (EIdDeadlinePassed).
    void Open(const std::wstring& host, unsigned short port, int timeoutMilliseconds, const Deadline& deadline);
    bool IsOpen() const { return static_cast<bool>(socket_); }
    void Close() noexcept;

    // The name this computer gives in EHLO: its fully qualified name, or
    // this connection's own address as a literal (GreetingName).
    std::string OwnGreetingName() const;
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
    Deadline deadline_;
};
