#include "net/IdSMTP.h"

#include "net/SmtpConnection.h"

TIdSMTP::TIdSMTP() : connection_(std::make_unique<SmtpConnection>()) { StartWinsock(); }

TIdSMTP::~TIdSMTP() = default;

bool TIdSMTP::Connected() const { return connection_->IsOpen(); }

void TIdSMTP::Disconnect() noexcept { connection_->Quit(); }

void TIdSMTP::Connect()
{
    if (Connected())
        throw Exception(L"Already connected.");
    connection_->Open(Host, Port, ReadTimeout, Deadline(OverallTimeout));
    try {
        offersLogin_ = connection_->Hello(connection_->OwnGreetingName());
    } catch (...) {
        connection_->Close();
        throw;
    }
}

void TIdSMTP::Send(const TIdMessage& message)
{
    if (!Connected())
        throw Exception(L"Not connected.");
    try {
        if (!Username.empty() && offersLogin_)
            connection_->Login(Username, Password);
        connection_->MailFrom(message.From.Address().address);
        for (const MailAddress& recipient : message.Recipients.Items())
            connection_->RcptTo(recipient.address);
        connection_->Data(message.Encode());
    } catch (...) {
        connection_->Close();
        throw;
    }
}
