// The fetch into f:\myip.html against a loopback HTTP server of the test's
// own, and the address reader on files the test writes there. The test
// prefix maps drive F: to a folder of its own, so the fixed path is real.
// No test contacts the site the button names: each points the button at
// the loopback server first.
#include "support/FormFixture.h"

#include "net/Socket.h"
#include "rtl/Text.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

constexpr const wchar_t* kPage = L"f:\\myip.html";

std::string ReadFileBytes(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

// An HTTP server on 127.0.0.1 and a port of the system's choosing. For each
// connection it records the request's head, then sends its answer in
// pieces of `pieceSize` bytes, `pause` apart, and closes; with no answer it
// stays silent until it is stopped.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string answer, bool answers = true, size_t pieceSize = 64,
                                std::chrono::milliseconds pause = std::chrono::milliseconds(2))
        : answer_(std::move(answer)), answers_(answers), pieceSize_(pieceSize), pause_(pause)
    {
        StartWinsock();
        listener_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (!listener_ || bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener_.get(), 4) != 0)
            ADD_FAILURE() << "the loopback server could not listen: " << WSAGetLastError();
        port_ = LocalPort(listener_.get());
        thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackHttpServer()
    {
        stop_ = true;
        thread_.join();
    }

    unsigned short Port() const { return port_; }

    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Waits for the socket to be readable, a tenth of a second at a time,
    // until the server is stopped.
    bool WaitReadable(SOCKET s)
    {
        while (!stop_) {
            if (WaitForSocket(s, SocketDirection::Read, 100) == SocketWait::Ready)
                return true;
        }
        return false;
    }

    void Serve()
    {
        while (WaitReadable(listener_.get())) {
            UniqueSocket client(accept(listener_.get(), nullptr, nullptr));
            if (!client)
                continue;
            u_long blocking = 0;
            ioctlsocket(client.get(), FIONBIO, &blocking);
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && WaitReadable(client.get())) {
                const int got = recv(client.get(), buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
            }
            if (!answers_) {
                while (WaitReadable(client.get()) && recv(client.get(), buffer, sizeof(buffer), 0) > 0) {
                }
                continue;
            }
            for (size_t sent = 0; sent < answer_.size() && !stop_; sent += pieceSize_) {
                const std::string piece = answer_.substr(sent, pieceSize_);
                send(client.get(), piece.data(), static_cast<int>(piece.size()), 0);
                std::this_thread::sleep_for(pause_);
            }
            shutdown(client.get(), SD_SEND);
        }
    }

    std::string answer_;
    bool answers_;
    size_t pieceSize_;
    std::chrono::milliseconds pause_;
    UniqueSocket listener_;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

class WebFetchTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        RemoveDirectoryW(kPage);
        DeleteFileW(kPage);
    }

    void TearDown() override
    {
        RemoveDirectoryW(kPage);
        DeleteFileW(kPage);
        FormFixture::TearDown();
    }

    // Presses Button1 aimed at the port, through the framework's guard;
    // returns the lines it logged.
    std::vector<std::wstring> Fetch(unsigned short port)
    {
        form->Button1->SetCaption(L"127.0.0.1:" + std::to_wstring(port));
        const int before = form->Memo1->Lines().Count();
        RunGuarded([&] { form->Button1->Click(); });
        const std::vector<std::wstring> all = LinesOf(*form->Memo1);
        return std::vector<std::wstring>(all.begin() + before, all.end());
    }

    std::wstring GetLine(unsigned short port) const
    {
        return L"Get 127.0.0.1:" + std::to_wstring(port) + L" to f:\\myip.html";
    }

    std::vector<std::wstring> BoxTexts() const
    {
        std::vector<std::wstring> texts;
        for (const MessageBoxRequest& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

}  // namespace

TEST_F(WebFetchTest, SendsExactlyTheFieldsOverHttp11AndStoresTheBody)
{
    const std::string page = "<td><font color=green>203.0.113.7</font></td>\r\n";
    LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);

    EXPECT_EQ(Fetch(server.Port()), std::vector<std::wstring>{GetLine(server.Port())});

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxTexts());
    const std::string expected =
        "GET / HTTP/1.1\r\n"
        "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
        "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 6.0; pt-BR; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2 "
        "(.NET CLR 3.5.30729)\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: pt-br,pt;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
        "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
        "Content-Encoding: gzip,deflate\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Keep-Alive: 300\r\n"
        "\r\n";
    EXPECT_EQ(server.Requests(), std::vector<std::string>{expected});
    EXPECT_EQ(ReadFileBytes(kPage), page);

    // And the reader finds the address in what was stored.
    form->Button3->Click();
    EXPECT_EQ(form->Memo1->Lines()[form->Memo1->Lines().Count() - 1], L"我的IP：203.0.113.7");
}

TEST_F(WebFetchTest, BodiesAreStoredByteForByte)
{
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36"
                           "\x05\x00\x00\x00",
                           25);
    std::string large;
    for (int i = 0; i < 5000; ++i)
        large += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        std::string answer;
        std::string stored;
    } cases[] = {
        {"content length, large", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(large.size()) +
                                      "\r\n\r\n" + large,
         large},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<html\r\n1;x=y\r\n>\r\n0\r\n\r\n",
         "<html>"},
        {"gzip not decoded", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 25\r\n\r\n" + gzip, gzip},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        LoopbackHttpServer server(c.answer, true, 1000);
        EXPECT_EQ(Fetch(server.Port()), std::vector<std::wstring>{GetLine(server.Port())});
        EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxTexts());
        EXPECT_EQ(ReadFileBytes(kPage), c.stored);
    }
}

TEST_F(WebFetchTest, ErrorsAreReportedWithNoLogLine)
{
    // A port where nothing listens: bound once, then closed.
    unsigned short refusedPort = 0;
    {
        LoopbackHttpServer closed("");
        refusedPort = closed.Port();
    }
    struct Case {
        const char* name;
        std::string answer;
        std::wstring box;     // the start of the report
        std::string stored;  // what the file holds after
    } cases[] = {
        {"redirect not followed", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
         L"HTTP/1.1 302 Found", ""},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", L"HTTP/1.1 404 Not Found", ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart of a page",
         L"the server closed the connection before the response was complete", "part of a page"},
        // The body goes to the file as it comes: what came before the fault stays.
        {"a field where the next chunk size belongs",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\nX: y\r\n\r\n",
         L"not a chunk size: X: y", "Wikipedia"},
        {"refused", "", L"Socket Error # 10061", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        WriteFileBytes(kPage, "the page of an earlier fetch");
        LoopbackHttpServer server(c.answer);
        const unsigned short port = c.answer.empty() ? refusedPort : server.Port();

        EXPECT_EQ(Fetch(port), std::vector<std::wstring>{}) << "no log line";

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.substr(0, c.box.size()), c.box) << WideToUtf8(boxes[0].text);
        EXPECT_EQ(ReadFileBytes(kPage), c.stored) << "the earlier page is gone";
        if (!c.answer.empty()) {
            EXPECT_EQ(server.Requests().size(), 1u) << "one request, no redirect followed";
        }
    }
}

TEST_F(WebFetchTest, AServerThatNeverAnswersEndsInABoundedError)
{
    EXPECT_EQ(form->IdHTTP1.ConnectTimeout, 60000);
    EXPECT_EQ(form->IdHTTP1.ReadTimeout, 60000);
    form->IdHTTP1.ReadTimeout = 500;  // the same path as the 60 s, sooner
    LoopbackHttpServer server("", false);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Port()), std::vector<std::wstring>{});
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Read timed out."});
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(ReadFileBytes(kPage), "");
}

TEST_F(WebFetchTest, AServerThatTricklesEndsTheFetchAtItsOverallDeadline)
{
    EXPECT_EQ(form->IdHTTP1.OverallTimeout, 120000);
    // One byte every 100 ms never trips the read time-out, as one every
    // 59 s would not with the 60 s one; the whole answer would take 17 s.
    const std::string body(100, 'x');
    LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, true, 1,
                              std::chrono::milliseconds(100));
    form->IdHTTP1.ReadTimeout = 1000;
    form->IdHTTP1.OverallTimeout = 1500;  // the same path as the 120 s, sooner

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Port()), std::vector<std::wstring>{});
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"The operation did not finish within 1500 ms."});
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::milliseconds(3500));
    EXPECT_LT(ReadFileBytes(kPage).size(), body.size()) << "the page holds at most a part";
}

TEST_F(WebFetchTest, AConnectThatIsNeverAcceptedEndsInABoundedError)
{
    // A listener that never accepts, its queue filled: the system leaves
    // further connects waiting, as an unreachable host would.
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener.get(), 0), 0);
    const unsigned short port = LocalPort(listener.get());
    std::vector<UniqueSocket> queued;
    for (int i = 0; i < 4; ++i) {
        try {
            queued.push_back(ConnectTcp(L"127.0.0.1", port, AF_INET, 300));
        } catch (const EIdSocketError&) {
            break;  // the queue is full
        }
    }
    form->IdHTTP1.ConnectTimeout = 500;  // the same path as the 60 s, sooner
    form->IdHTTP1.ReadTimeout = 500;     // should the system take the connect after all

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(port), std::vector<std::wstring>{});
    const auto waited = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(L"Socket Error # 10060", 0), 0u) << WideToUtf8(boxes[0].text);
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(WebFetchTest, ASecondFetchReplacesTheFirstPage)
{
    {
        LoopbackHttpServer first("HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\nthe first and longer page.");
        Fetch(first.Port());
    }
    LoopbackHttpServer second("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond");
    Fetch(second.Port());
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxTexts());
    EXPECT_EQ(ReadFileBytes(kPage), "second");
}

TEST_F(WebFetchTest, AFileThatCannotBeCreatedStopsTheFetchBeforeTheRequest)
{
    ASSERT_TRUE(CreateDirectoryW(kPage, nullptr)) << "a folder in the file's place";
    LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

    EXPECT_EQ(Fetch(server.Port()), std::vector<std::wstring>{});

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(L"Cannot create file \"f:\\myip.html\". ", 0), 0u) << WideToUtf8(boxes[0].text);
    EXPECT_TRUE(server.Requests().empty()) << "no request was sent";
}

TEST_F(WebFetchTest, TheReaderDecodesByByteOrderMarkAndLogsEachGreenLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> logged;
    } cases[] = {
        {"UTF-8 mark, two green lines and others",
         "\xEF\xBB\xBF<p>\xE6\x88\x91</p>\r\n<font color=green>198.51.100.1</font>\rplain\n"
         "<font color=\"green\">198.51.100.2</font>",
         {L"我的IP：198.51.100.1", L"我的IP：>198.51.100.2"}},
        {"UTF-16 LE mark", std::string("\xFF\xFEg\0r\0e\0e\0n\0>\0" "1\0<\0/\0f\0o\0n\0", 26), {L"我的IP：1"}},
        {"no mark, plain ASCII", "x\r\n<font color=green>192.0.2.9</font>\r\n", {L"我的IP：192.0.2.9"}},
        {"no green at all", "<font color=GREEN>192.0.2.9</font>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(kPage, c.bytes);
        const int before = form->Memo1->Lines().Count();
        form->Button3->Click();
        const std::vector<std::wstring> all = LinesOf(*form->Memo1);
        EXPECT_EQ(std::vector<std::wstring>(all.begin() + before, all.end()), c.logged);
    }

    // A missing file: the standard error report, nothing logged.
    DeleteFileW(kPage);
    const int before = form->Memo1->Lines().Count();
    EXPECT_FALSE(RunGuarded([&] { form->Button3->Click(); }));
    EXPECT_EQ(form->Memo1->Lines().Count(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(L"Cannot open file \"f:\\myip.html\". ", 0), 0u) << WideToUtf8(boxes[0].text);
}
