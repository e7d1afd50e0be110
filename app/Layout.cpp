// The window's layout as data: one row per control, in creation order
// (later controls lie over earlier ones), each with its place at 96 dpi,
// its text, its settings and its click handler.
#include "app/Unit1.h"

#include "watch/CheckInterval.h"

namespace {

constexpr const wchar_t* kCaption = L"Wardkeep Monitor - Gloamridge";

enum class Kind { Button, Edit, Label, Memo, Pages, Grid, StatusBar };
enum class Page { Form, Mail, Tcp, Watch };

enum Option : unsigned {
    None = 0,
    ReadOnly = 1,
    Password = 2,
    Hidden = 4,
    Disabled = 8,
};

struct ControlRow {
    Kind kind;
    const wchar_t* name;
    Page page;
    TRect96 place;
    const wchar_t* text;  // caption, text, or the lines of a memo joined by \n
    unsigned options;
    TButton* TForm1::*button;
    TEdit* TForm1::*edit;
    TLabel* TForm1::*label;
    TMemo* TForm1::*memo;
    void (TForm1::*onClick)();
    TFontSpec font;
};

ControlRow Button(TButton* TForm1::*member, const wchar_t* name, Page page, TRect96 place, const wchar_t* caption,
                  void (TForm1::*onClick)() = nullptr, unsigned options = None, TFontSpec font = {})
{
    return {Kind::Button, name, page, place, caption, options, member, nullptr, nullptr, nullptr, onClick, font};
}

ControlRow Edit(TEdit* TForm1::*member, const wchar_t* name, Page page, TRect96 place, const wchar_t* text,
                unsigned options = None)
{
    return {Kind::Edit, name, page, place, text, options, nullptr, member, nullptr, nullptr, nullptr, {}};
}

ControlRow Label(TLabel* TForm1::*member, const wchar_t* name, Page page, TRect96 place, const wchar_t* caption,
                 TFontSpec font = {})
{
    return {Kind::Label, name, page, place, caption, None, nullptr, nullptr, member, nullptr, nullptr, font};
}

ControlRow Memo(TMemo* TForm1::*member, const wchar_t* name, Page page, TRect96 place, const wchar_t* lines,
                unsigned options = None, TFontSpec font = {})
{
    return {Kind::Memo, name, page, place, lines, options, nullptr, nullptr, nullptr, member, nullptr, font};
}

ControlRow Special(Kind kind, const wchar_t* name, Page page, TRect96 place, const wchar_t* text)
{
    return {kind, name, page, place, text, None, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
}

// The usage text on the file-monitoring tab.
constexpr const wchar_t* kMemo4Lines =
    L"[免責聲明]：\n"
    L"1. 請備份好您的資料，本軟體不保證能避免勒索軟體造成的破壞。\n"
    L"2. 如果您覺得這軟體是有幫助的，請踴躍捐款研發基金給作者，謝謝。\n"
    L"[使用說明]：\n"
    L"一、\"選擇檔案\"<-被選到的檔案必須是你沒有在使用的檔案。\n"
    L"PS.請選擇-> word/Excel/pdf/文字檔/圖片檔/影音檔/音樂檔 等類型的檔案。\n"
    L"二、\"選擇資料夾\" <-被選到的資料夾，裡面的檔案必須是你沒有在使用的檔案。\n"
    L"PS 1.請放入-> word/Excel/pdf/文字檔/圖片檔/影音檔/音樂檔 等檔案到要被監控的資料夾，每\n"
    L"個資料夾內至少要放5個(含)以上的檔案(放愈多檔案愈好)。\n"
    L"PS 2.資料夾的選擇可以分散在C槽或D槽。\n"
    L"PS 3.要建立資料夾，請至少要建立01或A1的資料夾(因為0與A的順序是比較優先的).\n"
    L"三、一旦被監控的資料夾或檔案發生變動(更改檔名或副檔名或刪除檔案)，電腦就會自動關機，\n"
    L"以防止勒索軟體繼續加密電腦的檔案。\n"
    L"四、電腦自動關機後，請勿再打開這台電腦，因為打開電腦使用只會讓檔案繼續被加密，最好\n"
    L"的作法是將電腦內的硬碟拔出來，找一台乾淨的電腦將這顆硬碟內的檔案備份出來，然後將硬\n"
    L"碟格式化、重灌或還原系統。\n"
    L"\n"
    L"Disclaimer:\n"
    L"1. Please backup your data ! This software cannot ensure that it can prevent the damage \n"
    L"caused by ransomware.\n"
    L"2. If you feel that this software is helpful, please donate development fund to the author. \n"
    L"Thanks.";

constexpr const wchar_t* kMemo2Lines =
    L"Body of Mail .\nBody of Mail .\nBody of Mail. Body of Mail .Body of Mail .\n\n-----------\nBR\n\n";

constexpr const wchar_t* kMemo3Lines =
    L"1. 此電腦當 Server 端時：輸入一個沒被其他程式佔用的 port ，按\"啟動TCP Server\" 即可啟動成功，接收來自client \n"
    L"端的訊息會顯示於上方。\n"
    L"\n"
    L"2. 此電腦當 Client 端時：輸入Server、port ，按\"Tcp Client 連線\" 即可連線成功，然後輸入要發送的訊息後按下 \n"
    L"\"Client 傳送訊息-->\" ，將訊息送出給Server，Server 回應的訊息會顯示於上方。\n"
    L"\n"
    L"3. 明碼傳輸的通訊協定例如telnet、FTP、HTTP、SMTP、Pop3...等都適用此介面操作。";

using F = TForm1;
constexpr Page W = Page::Watch;
constexpr Page M = Page::Mail;
constexpr Page T = Page::Tcp;

const TFontSpec kBannerFont{L"Tahoma", 37, clRed};
const TFontSpec kUsageFont{L"Tahoma", 16, clBlue};
const TFontSpec kHelpFont{L"Tahoma", 11, clBlue};
const TFontSpec kLabel1Font{L"新細明體", 15, clBlack};

const ControlRow kLayout[] = {
    // On the window
    Button(&F::結束, L"結束", Page::Form, {8, 8, 73, 25}, L"結束", &F::結束Click),
    Button(&F::Button36, L"Button36", Page::Form, {328, 5, 598, 45}, L"請選檔案和資料夾，即可開始監控",
           &F::Button36Click, Disabled, kBannerFont),
    Memo(&F::Memo1, L"Memo1", Page::Form, {4, 56, 701, 141}, L"Memo1"),
    Special(Kind::Pages, L"PageControl1", Page::Form, {4, 203, 925, 438}, nullptr),  // made by CreateLayout

    // File-monitoring tab: file slots
    Button(&F::Button28, L"Button28", W, {3, 3, 73, 25}, L"選擇檔案", &F::Button28Click),
    Edit(&F::Edit14, L"Edit14", W, {82, 3, 151, 21}, L"", ReadOnly),
    Button(&F::Button8, L"Button8", W, {239, 3, 42, 25}, L"取消", &F::Button8Click),
    Button(&F::Button29, L"Button29", W, {3, 30, 73, 25}, L"選擇檔案", &F::Button29Click),
    Edit(&F::Edit15, L"Edit15", W, {82, 30, 151, 21}, L"", ReadOnly),
    Button(&F::Button57, L"Button57", W, {239, 28, 42, 25}, L"取消", &F::Button57Click),
    Button(&F::Button30, L"Button30", W, {3, 57, 73, 25}, L"選擇檔案", &F::Button30Click),
    Edit(&F::Edit16, L"Edit16", W, {82, 57, 151, 21}, L"", ReadOnly),
    Button(&F::Button58, L"Button58", W, {239, 53, 42, 25}, L"取消", &F::Button58Click),
    Button(&F::Button31, L"Button31", W, {3, 84, 73, 25}, L"選擇檔案", &F::Button31Click),
    Edit(&F::Edit17, L"Edit17", W, {82, 84, 151, 21}, L"", ReadOnly),
    Button(&F::Button59, L"Button59", W, {239, 82, 42, 25}, L"取消", &F::Button59Click),
    Button(&F::Button32, L"Button32", W, {3, 111, 73, 25}, L"選擇檔案", &F::Button32Click),
    Edit(&F::Edit18, L"Edit18", W, {82, 111, 151, 21}, L"", ReadOnly),
    Button(&F::Button60, L"Button60", W, {239, 111, 42, 25}, L"取消", &F::Button60Click),
    Button(&F::Button33, L"Button33", W, {3, 138, 73, 25}, L"選擇檔案", &F::Button33Click),
    Edit(&F::Edit19, L"Edit19", W, {82, 138, 151, 21}, L"", ReadOnly),
    Button(&F::Button61, L"Button61", W, {239, 138, 42, 25}, L"取消", &F::Button61Click),
    Button(&F::Button34, L"Button34", W, {3, 165, 73, 25}, L"選擇檔案", &F::Button34Click),
    Edit(&F::Edit20, L"Edit20", W, {82, 165, 151, 21}, L"", ReadOnly),
    Button(&F::Button62, L"Button62", W, {239, 165, 42, 25}, L"取消", &F::Button62Click),
    Button(&F::Button35, L"Button35", W, {3, 192, 73, 25}, L"選擇檔案", &F::Button35Click),
    Edit(&F::Edit21, L"Edit21", W, {82, 192, 151, 21}, L"", ReadOnly),
    Button(&F::Button63, L"Button63", W, {239, 192, 42, 25}, L"取消", &F::Button63Click),

    // Folder slots
    Button(&F::Button41, L"Button41", W, {306, 5, 72, 21}, L"選擇資料夾", &F::Button41Click),
    Edit(&F::Edit25, L"Edit25", W, {384, 3, 121, 21}, L"", ReadOnly),
    Button(&F::Button10, L"Button10", W, {511, 3, 42, 21}, L"取消", &F::Button10Click),
    Button(&F::Button42, L"Button42", W, {306, 30, 72, 21}, L"選擇資料夾", &F::Button42Click),
    Edit(&F::Edit26, L"Edit26", W, {384, 30, 121, 21}, L"", ReadOnly),
    Button(&F::Button11, L"Button11", W, {511, 30, 42, 21}, L"取消", &F::Button11Click),
    Button(&F::Button43, L"Button43", W, {306, 57, 72, 21}, L"選擇資料夾", &F::Button43Click),
    Edit(&F::Edit27, L"Edit27", W, {384, 57, 121, 21}, L"", ReadOnly),
    Button(&F::Button12, L"Button12", W, {511, 57, 42, 21}, L"取消", &F::Button12Click),
    Button(&F::Button44, L"Button44", W, {306, 84, 72, 21}, L"選擇資料夾", &F::Button44Click),
    Edit(&F::Edit28, L"Edit28", W, {384, 84, 121, 21}, L"", ReadOnly),
    Button(&F::Button13, L"Button13", W, {511, 84, 42, 21}, L"取消", &F::Button13Click),
    Button(&F::Button45, L"Button45", W, {306, 109, 72, 25}, L"選擇資料夾", &F::Button45Click),
    Edit(&F::Edit29, L"Edit29", W, {384, 111, 121, 21}, L"", ReadOnly),
    Button(&F::Button14, L"Button14", W, {511, 111, 42, 21}, L"取消", &F::Button14Click),
    Button(&F::Button46, L"Button46", W, {306, 136, 72, 25}, L"選擇資料夾", &F::Button46Click),
    Edit(&F::Edit30, L"Edit30", W, {384, 138, 121, 21}, L"", ReadOnly),
    Button(&F::Button51, L"Button51", W, {511, 138, 42, 21}, L"取消", &F::Button51Click),
    Button(&F::Button47, L"Button47", W, {306, 165, 72, 25}, L"選擇資料夾", &F::Button47Click),
    Edit(&F::Edit31, L"Edit31", W, {384, 165, 121, 21}, L"", ReadOnly),
    Button(&F::Button52, L"Button52", W, {511, 165, 42, 21}, L"取消", &F::Button52Click),
    Button(&F::Button48, L"Button48", W, {306, 192, 72, 25}, L"選擇資料夾", &F::Button48Click),
    Edit(&F::Edit32, L"Edit32", W, {384, 192, 121, 21}, L"", ReadOnly),
    Button(&F::Button53, L"Button53", W, {511, 192, 42, 21}, L"取消", &F::Button53Click),
    Button(&F::Button49, L"Button49", W, {306, 219, 72, 25}, L"選擇資料夾", &F::Button49Click),
    Edit(&F::Edit33, L"Edit33", W, {384, 219, 121, 21}, L"", ReadOnly),
    Button(&F::Button54, L"Button54", W, {511, 219, 42, 21}, L"取消", &F::Button54Click),
    Button(&F::Button50, L"Button50", W, {306, 244, 72, 24}, L"選擇資料夾", &F::Button50Click),
    Edit(&F::Edit34, L"Edit34", W, {384, 246, 121, 21}, L"", ReadOnly),
    Button(&F::Button55, L"Button55", W, {511, 246, 42, 21}, L"取消", &F::Button55Click),

    // The rest of the file-monitoring tab
    Button(&F::Button38, L"Button38", W, {31, 219, 98, 25}, L"↓ 設定存檔", &F::Button38Click),
    Button(&F::Button39, L"Button39", W, {135, 219, 98, 25}, L"存檔取回 ↑", &F::Button39Click),
    Label(&F::Label2, L"Label2", W, {9, 250, 24, 13}, L"每隔"),
    Edit(&F::Edit22, L"Edit22", W, {39, 245, 27, 21}, L"3"),
    Label(&F::Label3, L"Label3", W, {72, 250, 228, 13}, L"秒監控一次，任一檔案不存在就強制關機！"),
    Button(&F::Button27, L"Button27", W, {9, 269, 75, 25}, L"開始監控", &F::Button27Click),
    Button(&F::Button40, L"Button40", W, {90, 269, 73, 25}, L"停止監控", &F::Button40Click),
    Button(&F::Button56, L"Button56", W, {9, 300, 169, 25}, L"產生檔案清單Button56", &F::Button56Click,
           Hidden | Disabled),
    Memo(&F::Memo4, L"Memo4", W, {3, 300, 702, 99}, kMemo4Lines, ReadOnly, kUsageFont),
    Special(Kind::Grid, L"StringGrid1", W, {559, 3, 355, 267}, nullptr),
    Edit(&F::Edit23, L"Edit23", W, {559, 3, 355, 27}, L"@_@"),

    // Mail test tab
    Label(&F::Label7, L"Label7", M, {8, 3, 48, 13}, L"寄件人："),
    Edit(&F::Edit6, L"Edit6", M, {56, 0, 177, 21}, L"sender@example.com"),
    Label(&F::Label8, L"Label8", M, {258, 3, 48, 13}, L"收件人："),
    Edit(&F::Edit1, L"Edit1", M, {304, 0, 177, 21}, L"recipient@example.com"),
    Label(&F::Label1, L"Label1", M, {8, 27, 175, 15}, L"mail server，帳號，密碼 -->", kLabel1Font),
    Edit(&F::Edit2, L"Edit2", M, {189, 27, 132, 21}, L"smtp.example.net"),
    Edit(&F::Edit3, L"Edit3", M, {331, 27, 86, 21}, L"account"),
    Edit(&F::Edit4, L"Edit4", M, {423, 27, 90, 21}, L"password", Password),
    Label(&F::Label5, L"Label5", M, {8, 58, 36, 13}, L"主旨："),
    Edit(&F::Edit24, L"Edit24", M, {42, 54, 283, 21}, L"Subject of Test Mail"),
    Label(&F::Label6, L"Label6", M, {334, 54, 36, 13}, L"內文："),
    Memo(&F::Memo2, L"Memo2", M, {368, 51, 305, 209}, kMemo2Lines),
    Button(&F::Button2, L"Button2", M, {3, 77, 144, 25}, L"Mail Server 發送郵件", &F::Button2Click),
    Button(&F::Button9, L"Button9", M, {153, 77, 112, 25}, L"本機發送郵件", &F::Button9Click),
    Button(&F::Button7, L"Button7", M, {3, 120, 57, 21}, L"Ping", &F::Button7Click),
    Button(&F::Button6, L"Button6", M, {66, 120, 81, 21}, L"DNS MX查詢", &F::Button6Click),
    Edit(&F::Edit5, L"Edit5", M, {153, 120, 153, 21}, L"example.com"),

    // TCP and utilities tab
    Button(&F::Button22, L"Button22", T, {391, 3, 105, 25}, L"啟動 TCP Server", &F::Button22Click),
    Button(&F::Button23, L"Button23", T, {502, 3, 105, 25}, L"關閉 TCP Server", &F::Button23Click),
    Label(&F::Label4, L"Label4", T, {0, 22, 108, 13}, L"Local ip, Server, Port :"),
    Edit(&F::Edit11, L"Edit11", T, {113, 20, 104, 21}, L"127.0.0.1"),
    Edit(&F::Edit9, L"Edit9", T, {223, 19, 114, 21}, L"192.168.88.88"),
    Edit(&F::Edit10, L"Edit10", T, {343, 19, 42, 21}, L"51688"),
    Button(&F::Button20, L"Button20", T, {391, 33, 105, 25}, L"Tcp Client 連線", &F::Button20Click),
    Button(&F::Button21, L"Button21", T, {502, 34, 114, 24}, L"Tcp Client 中斷連線", &F::Button21Click),
    Button(&F::Button24, L"Button24", T, {0, 58, 144, 25}, L"Client 傳送訊息-->", &F::Button24Click),
    Edit(&F::Edit12, L"Edit12", T, {150, 60, 466, 21}, L"ehlo localhost"),
    Memo(&F::Memo3, L"Memo3", T, {3, 104, 613, 241}, kMemo3Lines, ReadOnly, kHelpFont),
    Button(&F::Button25, L"Button25", T, {8, 137, 156, 25}, L"System Tray Icon 顯示/隱藏", &F::Button25Click),
    Button(&F::Button15, L"Button15", T, {8, 168, 75, 25}, L"執行", &F::Button15Click),
    Edit(&F::Edit8, L"Edit8", T, {89, 171, 184, 21}, L"f:\\index.html"),
    Button(&F::Button4, L"Button4", T, {279, 171, 73, 25}, L"開啟檔案", &F::Button4Click),
    Button(&F::Button16, L"Button16", T, {8, 198, 75, 25}, L"隱藏工作列", &F::Button16Click),
    Button(&F::Button17, L"Button17", T, {89, 199, 75, 25}, L"顯示工作列", &F::Button17Click),
    Button(&F::Button18, L"Button18", T, {170, 198, 87, 25}, L"System Tray", &F::Button18Click),
    Button(&F::Button19, L"Button19", T, {263, 198, 89, 25}, L"No System Tray", &F::Button19Click),
    Button(&F::Button26, L"Button26", T, {15, 229, 93, 25}, L"取得執行參數", &F::Button26Click),
    Edit(&F::Edit13, L"Edit13", T, {114, 231, 121, 21}, L"Edit13"),
    Button(&F::Button1, L"Button1", T, {15, 260, 97, 25}, L"checkip.dyndns.org", &F::Button1Click),
    Button(&F::Button3, L"Button3", T, {118, 260, 97, 25}, L"讀取f:\\myip.html", &F::Button3Click),
    Button(&F::Button5, L"Button5", T, {221, 260, 65, 25}, L"存檔", &F::Button5Click),
    Special(Kind::StatusBar, L"StatusBar1", T, {0, 387, 917, 23}, L"Panels"),
};

}  // namespace

TForm1::TForm1() : TForm(L"Form1", kCaption, 934, 638)
{
    CreateLayout();
    SetMenu(&MainMenu1);
    OnCreate = [this] { FormCreate(); };
    OnClose = [this](TForm* sender, TCloseAction& action) { FormClose(sender, action); };
}

TForm1::~TForm1() = default;

void TForm1::CreateLayout()
{
    for (const ControlRow& row : kLayout) {
        TWinControl* parent = this;
        switch (row.page) {
        case Page::Form: break;
        case Page::Mail: parent = TabSheet1; break;
        case Page::Tcp: parent = TabSheet2; break;
        case Page::Watch: parent = TabSheet5; break;
        }
        TControl* made = nullptr;
        switch (row.kind) {
        case Kind::Button: {
            TButton* button = Make<TButton>(parent, row.name, row.place, row.text);
            if (row.onClick)
                button->OnClick = [this, onClick = row.onClick] { (this->*onClick)(); };
            this->*row.button = button;
            made = button;
            break;
        }
        case Kind::Edit: {
            TEdit* edit = Make<TEdit>(parent, row.name, row.place, row.text, (row.options & ReadOnly) != 0,
                                      (row.options & Password) != 0);
            this->*row.edit = edit;
            made = edit;
            break;
        }
        case Kind::Label:
            made = this->*row.label = Make<TLabel>(parent, row.name, row.place, row.text);
            break;
        case Kind::Memo:
            made = this->*row.memo = Make<TMemo>(parent, row.name, row.place, row.text, (row.options & ReadOnly) != 0);
            break;
        case Kind::Pages:
            // The page control and its three pages, in page order; only the
            // file-monitoring page shows its tab.
            PageControl1 = Make<TPageControl>(this, row.name, row.place);
            TabSheet1 = Make<TTabSheet>(PageControl1, L"TabSheet1", L"郵件測試");
            TabSheet2 = Make<TTabSheet>(PageControl1, L"TabSheet2", L"TCP Server , Client");
            TabSheet5 = Make<TTabSheet>(PageControl1, L"TabSheet5", L"檔案監控");
            TabSheet1->SetTabVisible(false);
            TabSheet1->SetEnabled(false);
            TabSheet2->SetTabVisible(false);
            PageControl1->SetActivePage(TabSheet5);
            continue;
        case Kind::Grid:
            // Three columns, none fixed; rows 24 pixels high.
            StringGrid1 = Make<TStringGrid>(parent, row.name, row.place, 3, std::vector<int>{30, 232, 70});
            continue;
        case Kind::StatusBar:
            StatusBar1 = Make<TStatusBar>(parent, row.name, row.place,
                                          std::vector<TStatusBar::Panel>{{row.text, 50}});
            continue;
        }
        if (row.font.color != clDefault || row.font.height != 11 || row.font.name != L"Tahoma")
            made->SetFont(row.font);
        if (row.options & Hidden)
            made->SetVisible(false);
        if (row.options & Disabled)
            made->SetEnabled(false);
    }

    Timer1 = std::make_unique<TTimer>(kCheckIntervalMilliseconds, false, [this] { Timer1Timer(); });
    Timer2 = std::make_unique<TTimer>(100, true, [this] { Timer2Timer(); });
    OpenDialog1.InitialDir = L"f:\\";
    IdDNSResolver1.Host = PublicDnsServer;

    PM13 = PopupMenu1.Add(L"PM13", L"顯示視窗");
    PM12 = PopupMenu1.Add(L"PM12", L"隱藏視窗");
    N3 = PopupMenu1.Add(L"N3", L"隱藏圖示");
    PM11 = PopupMenu1.Add(L"PM11", L"結束");
    // After the layout's own four, so that theirs keep their commands: a
    // command meant for the exit must never place decoys.
    N4 = PopupMenu1.Add(L"N4", L"放置誘餌檔案");
    N5 = PopupMenu1.Add(L"N5", L"移除誘餌檔案");
    PM13->OnClick = [this] { Button17Click(); };
    PM12->OnClick = [this] { Button16Click(); };
    N3->OnClick = [this] { N3Click(); };
    N4->OnClick = [this] { N4Click(); };
    N5->OnClick = [this] { N5Click(); };
    PM11->OnClick = [this] { EndProgram(EndWay::TrayMenu); };  // 結束Click, named as the menu's

    ConnectTcpConsole();

    CTrayIcon1 = std::make_unique<TCTrayIcon>();
    CTrayIcon1->PopupMenu = &PopupMenu1;
    CTrayIcon1->SetVisible(true);
    ChangeWatcher1 = std::make_unique<TChangeWatcher>(ChangeWatcherCallbacks());
    ChangeWatcher1->SetDeviceNoticeRecipient(NoticesToWindow(Handle()));
}

std::array<TEdit*, 8> TForm1::FileSlots() const
{
    return {Edit14, Edit15, Edit16, Edit17, Edit18, Edit19, Edit20, Edit21};
}

std::array<TEdit*, 10> TForm1::FolderSlots() const
{
    return {Edit25, Edit26, Edit27, Edit28, Edit29, Edit30, Edit31, Edit32, Edit33, Edit34};
}
