// The TCP test console: a server that logs each line a client sends and
// answers it with a greeting naming the client's address, and a client that
// sends a typed line and logs whatever comes back through its reader.
#include "app/Unit1.h"
#include "panels/ReadThread.h"
#include "panels/TcpPort.h"
#include "rtl/SysUtils.h"

namespace {

// How long the stop may spend on the shutdown notices, all clients together.
constexpr int kShutdownNoticeMilliseconds = 2000;

}  // namespace

void TForm1::ConnectTcpConsole()
{
    IdTCPClient1.SetConnectTimeout(0);
    IdTCPClient1.SetReadTimeout(-1);
    IdTCPClient1.SetIPVersion(TIdIPVersion::Id_IPv4);
    IdTCPClient1.SetPort(0);
    IdTCPClient1.OnConnected = [this] { IdTCPClient1Connected(); };
    IdTCPClient1.OnDisconnected = [this] { IdTCPClient1Disconnected(); };
    IdTCPServer1.SetDefaultPort(1025);
    IdTCPServer1.OnConnect = [this](TIdContext& context) { IdTCPServer1Connect(context); };
    IdTCPServer1.OnExecute = [this](TIdContext& context) { IdTCPServer1Execute(context); };
    IdTCPServer1.OnDisconnect = [this](TIdContext& context) { IdTCPServer1Disconnect(context); };
}

void TForm1::LogFromThread(const std::wstring& line)
{
    Queue()->Post([this, line] { Memo1->Lines().Add(line); });
}

// --- client ---------------------------------------------------------------------

void TForm1::Button20Click()
{
    StatusBar1->SetPanelText(0, L"未連接伺服器");
    const std::wstring localAddress = IdIPWatch1.LocalIP();
    Edit11->SetText(localAddress);
    IdTCPClient1.SetHost(Edit9->Text());
    IdTCPClient1.SetPort(PortFromText(Edit10->Text()));
    if (!IdTCPClient1.Connected()) {
        // A reader of an earlier connection may still be finishing its last
        // pass; the new connection's reader must have the client to itself.
        readers_.TerminateAndWait();
        try {
            IdTCPClient1.Connect();
            IdTCPClient1.IOHandler().SetDefStringEncoding(IndyTextEncoding_UTF8());
        } catch (const std::exception&) {
            ShowMessage(L"無法與伺服器連線");
        }
    }
    if (!IdTCPClient1.Connected())
        return;
    IdTCPClient1.IOHandler().SetDefStringEncoding(IndyTextEncoding_UTF8());
    Memo1->Lines().Add(L"已連接伺服器");
    StatusBar1->SetPanelText(0, L"已連接伺服器");
    Memo1->Lines().Add(L">" + DateText() + TimeText() + L" " + localAddress + L":" +
                       std::to_wstring(IdTCPClient1.BoundPort()) + L"-->" + IdTCPClient1.Host() + L":" +
                       std::to_wstring(IdTCPClient1.Port()));
}

void TForm1::IdTCPClient1Connected()
{
    Memo1->Lines().Add(L"已連上伺服器");
    auto* reader = new TReadThread();
    reader_ = reader;
    reader->SetClient(&IdTCPClient1);
    reader->SetLog([this](const std::wstring& text) { LogFromThread(text); });
    reader->SetFreeOnTerminate(true);
    reader->SetGroup(&readers_);
    reader->Start();
}

void TForm1::Button24Click()
{
    IdTCPClient1.IOHandler().SetDefStringEncoding(IndyTextEncoding_UTF8());
    IdTCPClient1.IOHandler().WriteLn(Edit12->Text(), IndyTextEncoding_UTF8());
}

void TForm1::Button21Click()
{
    if (!IdTCPClient1.Connected())
        return;
    readers_.Terminate(reader_);  // harmless if that reader has already gone
    IdTCPClient1.Disconnect();
    Memo1->Lines().Add(L"Client斷線，" + TimeText() + L"，" + DateText());
}

void TForm1::IdTCPClient1Disconnected() { Memo1->Lines().Add(L"伺服器已斷線"); }

// --- server ---------------------------------------------------------------------

void TForm1::Button22Click()
{
    if (serverRunning_) {
        ShowMessage(L"伺服器已經啟動");
        return;
    }
    IdTCPServer1.SetDefaultPort(PortFromText(Edit10->Text()));
    IdTCPServer1.SetActive(true);
    Memo1->Lines().Add(L">" + DateText() + TimeText() + L"，" + L"啟動伺服器：");
    serverRunning_ = true;
}

void TForm1::IdTCPServer1Connect(TIdContext& context)
{
    const std::wstring& peer = context.Binding().PeerIP();
    LogFromThread(peer + L" 連線: " + TimeText() + L"，" + DateText());
    context.Connection().IOHandler().WriteLn(L"chinese中文" + peer + L"連線", IndyTextEncoding_UTF8());
}

void TForm1::IdTCPServer1Execute(TIdContext& context)
{
    if (!serverRunning_)
        return;
    const std::wstring line = context.Connection().IOHandler().ReadLn(IndyTextEncoding_UTF8());
    LogFromThread(line);
    context.Connection().IOHandler().WriteLn(L"Welcome歡迎" + context.Binding().PeerIP() + L" 連線",
                                             IndyTextEncoding_UTF8());
}

void TForm1::IdTCPServer1Disconnect(TIdContext& context)
{
    if (!IdTCPServer1.Active())
        return;
    LogFromThread(context.Binding().PeerIP() + L" 斷線: " + TimeText() + L"，" + DateText());
}

void TForm1::Button23Click()
{
    if (!serverRunning_) {
        ShowMessage(L"伺服器已經關閉");
        return;
    }
    // The notices share one short deadline: a client that reads nothing, or
    // whose connection is busy writing to it, holds the window's thread no
    // longer than that, and misses its notice. Its connection closes below
    // all the same.
    const Deadline deadline = Deadline::After(kShutdownNoticeMilliseconds);
    {
        TIdContextListLock locked(IdTCPServer1.Contexts());
        for (TIdContext* context : locked.List()) {
            TIdIOHandler& io = context->Connection().IOHandler();
            try {
                io.WriteLn(L"Attention! Server going to shutdown!", io.DefStringEncoding(), deadline);
            } catch (const EIdSocketError& error) {
                if (error.LastError() != WSAETIMEDOUT)
                    throw;
            }
        }
    }
    serverRunning_ = false;
    Sleep(1000);
    IdTCPServer1.SetActive(false);
    Memo1->Lines().Add(L"關閉伺服器：" + TimeText() + L"，" + DateText());
}
