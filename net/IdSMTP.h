// TIdSMTP: sends a message through one mail server, with a login when the
// user name is set and the server offers AUTH LOGIN.
#pragma once

#include "net/IdMessage.h"

#include <memory>
#include <string>

class SmtpConnection;

class TIdSMTP {
public:
    TIdSMTP();
    ~TIdSMTP();

    std::wstring Host;
    unsigned short Port = 25;
    std::wstring Username;
    std::wstring Password;  // sent in AUTH only, never shown
    // Every wait for the server ends with EIdReadTimeout after this long.
    int ReadTimeout = 60000;
    // The whole conversation, from the connect to the QUIT, ends with
    // EIdDeadlinePassed after this long, however the server paces it.
    int OverallTimeout = 120000;

    // Connects, reads the greeting and introduces this computer by its
    // fully qualified name or its address. Any failure leaves the client
    // disconnected.
    void Connect();
    bool Connected() const;
    // Logs in when asked and offered, then hands the message over. A refusal
    // raises EIdSMTPReplyError and closes the connection, so that the next
    // Connect starts afresh.
    void Send(const TIdMessage& message);
    void Disconnect() noexcept;

private:
    std::unique_ptr<SmtpConnection> connection_;
    bool offersLogin_ = false;
};
