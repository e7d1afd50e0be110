// The two mail tools of the mail test tab: through a mail server with a
// login, and from this computer straight to the recipients' exchangers.
#include "app/Unit1.h"

namespace {

// The direct send introduces itself with the host name that the mail
// server box starts with.
constexpr const wchar_t* kHeloName = L"smtp.example.net";

// A server's text on one log line.
std::wstring OneLine(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return text;
}

}  // namespace

void TForm1::FillTestMessage()
{
    IdMessage1.Subject = Edit24->Text();
    // The memo's text once: the body starts empty at every send.
    IdMessage1.Body.Clear();
    IdMessage1.Body.Add(Memo2->Lines().Text());
    IdMessage1.From.SetText(Edit6->Text());
    IdMessage1.Recipients.SetEMailAddresses(Edit1->Text());
    IdMessage1.CharSet = "big5";
}

void TForm1::Button2Click()
{
    FillTestMessage();
    IdSMTP1.Host = Edit2->Text();
    IdSMTP1.Username = Edit3->Text();
    IdSMTP1.Password = Edit4->Text();
    IdSMTP1.Connect();
    if (!IdSMTP1.Connected())
        return;
    Memo1->Lines().Add(L"已連接伺服器：" + Edit2->Text());
    IdSMTP1.Send(IdMessage1);
    Memo1->Lines().Add(L"發送郵件成功。");
    IdSMTP1.Disconnect();
    Memo1->Lines().Add(L"已中斷連接伺服器。");
}

void TForm1::Button9Click()
{
    FillTestMessage();
    IdSMTPRelay1.DNSServer = PublicDnsServer;
    IdSMTPRelay1.HeloName = kHeloName;
    IdSMTPRelay1.Send(IdMessage1);
    bool allSent = true;
    for (const TIdSMTPRelayStatusItem& status : IdSMTPRelay1.StatusList()) {
        if (status.Sent)
            continue;
        allSent = false;
        Memo1->Lines().Add(status.EmailAddress + L"：" + OneLine(status.ExceptionMessage));
    }
    if (allSent)
        Memo1->Lines().Add(L"本機發送郵件成功。");
}
