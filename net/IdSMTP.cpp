#include "net/IdSMTP.h"

void TIdSMTP::Connect()
{
    if (Connected())
        throw Exception(L"Already connected.");
    connection_.Open(Host, Port, ReadTimeout);
    try {
        offersLogin_ = connection_.Hello(LocalHeloName());
    } catch (...) {
        connection_.Close();
        throw;
    }
}

void TIdSMTP::Send(const TIdMessage& message)
{
    if (!Connected())
        throw Exception(L"Not connected.");
    try {
        if (!Username.empty() && offersLogin_)
            connection_.Login(Username, Password);
        connection_.MailFrom(message.From.Address().address);
        for (const MailAddress& recipient : message.Recipients.Items())
            connection_.RcptTo(recipient.address);
        connection_.Data(message.Encode());
    } catch (...) {
        connection_.Close();
        throw;
    }
}
