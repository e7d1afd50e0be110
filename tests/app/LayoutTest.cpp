// The window as built from its layout, checked against the layout's own
// tables: place, text, visibility and enabled state of every control.
#include "app/Unit1.h"
#include "rtl/Text.h"
#include "support/FormFixture.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

enum Flags : unsigned { Shown = 0, Hidden = 1, Disabled = 2 };

struct Expected {
    const wchar_t* name;
    int left, top, width, height;
    const wchar_t* text;  // nullptr: not checked here (memos, grid, status bar)
    unsigned flags = Shown;
};

// Place is relative to the parent: the window's client area or the page.
const Expected kExpected[] = {
    {L"結束", 8, 8, 73, 25, L"結束"},
    {L"Button36", 328, 5, 598, 45, L"請選檔案和資料夾，即可開始監控", Disabled},
    {L"Memo1", 4, 56, 701, 141, nullptr},
    {L"PageControl1", 4, 203, 925, 438, nullptr},
    // file slots
    {L"Button28", 3, 3, 73, 25, L"選擇檔案"}, {L"Edit14", 82, 3, 151, 21, L""}, {L"Button8", 239, 3, 42, 25, L"取消"},
    {L"Button29", 3, 30, 73, 25, L"選擇檔案"}, {L"Edit15", 82, 30, 151, 21, L""}, {L"Button57", 239, 28, 42, 25, L"取消"},
    {L"Button30", 3, 57, 73, 25, L"選擇檔案"}, {L"Edit16", 82, 57, 151, 21, L""}, {L"Button58", 239, 53, 42, 25, L"取消"},
    {L"Button31", 3, 84, 73, 25, L"選擇檔案"}, {L"Edit17", 82, 84, 151, 21, L""}, {L"Button59", 239, 82, 42, 25, L"取消"},
    {L"Button32", 3, 111, 73, 25, L"選擇檔案"}, {L"Edit18", 82, 111, 151, 21, L""}, {L"Button60", 239, 111, 42, 25, L"取消"},
    {L"Button33", 3, 138, 73, 25, L"選擇檔案"}, {L"Edit19", 82, 138, 151, 21, L""}, {L"Button61", 239, 138, 42, 25, L"取消"},
    {L"Button34", 3, 165, 73, 25, L"選擇檔案"}, {L"Edit20", 82, 165, 151, 21, L""}, {L"Button62", 239, 165, 42, 25, L"取消"},
    {L"Button35", 3, 192, 73, 25, L"選擇檔案"}, {L"Edit21", 82, 192, 151, 21, L""}, {L"Button63", 239, 192, 42, 25, L"取消"},
    // folder slots
    {L"Button41", 306, 5, 72, 21, L"選擇資料夾"}, {L"Edit25", 384, 3, 121, 21, L""}, {L"Button10", 511, 3, 42, 21, L"取消"},
    {L"Button42", 306, 30, 72, 21, L"選擇資料夾"}, {L"Edit26", 384, 30, 121, 21, L""}, {L"Button11", 511, 30, 42, 21, L"取消"},
    {L"Button43", 306, 57, 72, 21, L"選擇資料夾"}, {L"Edit27", 384, 57, 121, 21, L""}, {L"Button12", 511, 57, 42, 21, L"取消"},
    {L"Button44", 306, 84, 72, 21, L"選擇資料夾"}, {L"Edit28", 384, 84, 121, 21, L""}, {L"Button13", 511, 84, 42, 21, L"取消"},
    {L"Button45", 306, 109, 72, 25, L"選擇資料夾"}, {L"Edit29", 384, 111, 121, 21, L""}, {L"Button14", 511, 111, 42, 21, L"取消"},
    {L"Button46", 306, 136, 72, 25, L"選擇資料夾"}, {L"Edit30", 384, 138, 121, 21, L""}, {L"Button51", 511, 138, 42, 21, L"取消"},
    {L"Button47", 306, 165, 72, 25, L"選擇資料夾"}, {L"Edit31", 384, 165, 121, 21, L""}, {L"Button52", 511, 165, 42, 21, L"取消"},
    {L"Button48", 306, 192, 72, 25, L"選擇資料夾"}, {L"Edit32", 384, 192, 121, 21, L""}, {L"Button53", 511, 192, 42, 21, L"取消"},
    {L"Button49", 306, 219, 72, 25, L"選擇資料夾"}, {L"Edit33", 384, 219, 121, 21, L""}, {L"Button54", 511, 219, 42, 21, L"取消"},
    {L"Button50", 306, 244, 72, 24, L"選擇資料夾"}, {L"Edit34", 384, 246, 121, 21, L""}, {L"Button55", 511, 246, 42, 21, L"取消"},
    // the rest of the file-monitoring page
    {L"Button38", 31, 219, 98, 25, L"↓ 設定存檔"},
    {L"Button39", 135, 219, 98, 25, L"存檔取回 ↑"},
    {L"Label2", 9, 250, 24, 13, L"每隔"},
    {L"Edit22", 39, 245, 27, 21, L"3"},
    {L"Label3", 72, 250, 228, 13, L"秒監控一次，任一檔案不存在就強制關機！"},
    {L"Button27", 9, 269, 75, 25, L"開始監控"},
    {L"Button40", 90, 269, 73, 25, L"停止監控"},
    {L"Button56", 9, 300, 169, 25, L"產生檔案清單Button56", Hidden | Disabled},
    {L"Memo4", 3, 300, 702, 99, nullptr},
    {L"StringGrid1", 559, 3, 355, 267, nullptr},
    {L"Edit23", 559, 3, 355, 27, L"@_@"},
    // mail test page
    {L"Label7", 8, 3, 48, 13, L"寄件人："}, {L"Edit6", 56, 0, 177, 21, nullptr},
    {L"Label8", 258, 3, 48, 13, L"收件人："}, {L"Edit1", 304, 0, 177, 21, nullptr},
    {L"Label1", 8, 27, 175, 15, L"mail server，帳號，密碼 -->"}, {L"Edit2", 189, 27, 132, 21, nullptr},
    {L"Edit3", 331, 27, 86, 21, L"account"}, {L"Edit4", 423, 27, 90, 21, nullptr},
    {L"Label5", 8, 58, 36, 13, L"主旨："}, {L"Edit24", 42, 54, 283, 21, L"Subject of Test Mail"},
    {L"Label6", 334, 54, 36, 13, L"內文："}, {L"Memo2", 368, 51, 305, 209, nullptr},
    {L"Button2", 3, 77, 144, 25, L"Mail Server 發送郵件"}, {L"Button9", 153, 77, 112, 25, L"本機發送郵件"},
    {L"Button7", 3, 120, 57, 21, L"Ping"}, {L"Button6", 66, 120, 81, 21, L"DNS MX查詢"},
    {L"Edit5", 153, 120, 153, 21, nullptr},
    // TCP and utilities page
    {L"Button22", 391, 3, 105, 25, L"啟動 TCP Server"}, {L"Button23", 502, 3, 105, 25, L"關閉 TCP Server"},
    {L"Label4", 0, 22, 108, 13, L"Local ip, Server, Port :"}, {L"Edit11", 113, 20, 104, 21, L"127.0.0.1"},
    {L"Edit9", 223, 19, 114, 21, L"192.168.88.88"}, {L"Edit10", 343, 19, 42, 21, L"51688"},
    {L"Button20", 391, 33, 105, 25, L"Tcp Client 連線"}, {L"Button21", 502, 34, 114, 24, L"Tcp Client 中斷連線"},
    {L"Button24", 0, 58, 144, 25, L"Client 傳送訊息-->"}, {L"Edit12", 150, 60, 466, 21, L"ehlo localhost"},
    {L"Memo3", 3, 104, 613, 241, nullptr}, {L"Button25", 8, 137, 156, 25, L"System Tray Icon 顯示/隱藏"},
    {L"Button15", 8, 168, 75, 25, L"執行"}, {L"Edit8", 89, 171, 184, 21, L"f:\\index.html"},
    {L"Button4", 279, 171, 73, 25, L"開啟檔案"}, {L"Button16", 8, 198, 75, 25, L"隱藏工作列"},
    {L"Button17", 89, 199, 75, 25, L"顯示工作列"}, {L"Button18", 170, 198, 87, 25, L"System Tray"},
    {L"Button19", 263, 198, 89, 25, L"No System Tray"}, {L"Button26", 15, 229, 93, 25, L"取得執行參數"},
    {L"Edit13", 114, 231, 121, 21, L"Edit13"}, {L"Button1", 15, 260, 97, 25, nullptr},
    {L"Button3", 118, 260, 97, 25, L"讀取f:\\myip.html"}, {L"Button5", 221, 260, 65, 25, L"存檔"},
    {L"StatusBar1", 0, 387, 917, 23, nullptr},
};

std::wstring TextOf(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The layout alone, without the start-up sequence.
class LayoutTest : public testing::Test {
protected:
    void SetUp() override { form = std::make_unique<TForm1>(); }
    std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(LayoutTest, EveryControlHasItsPlaceTextAndState)
{
    ASSERT_EQ(form->Dpi(), 96u) << "the expected places are at 96 dpi";
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(WideToUtf8(expected.name));
        const TControl* control = form->FindControl(expected.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Left(), expected.left);
        EXPECT_EQ(control->Top(), expected.top);
        EXPECT_EQ(control->Width(), expected.width);
        EXPECT_EQ(control->Height(), expected.height);
        if (expected.text) {
            EXPECT_EQ(WideToUtf8(TextOf(control->Handle())), WideToUtf8(expected.text));
        }
        EXPECT_EQ(control->Visible(), (expected.flags & Hidden) == 0);
        EXPECT_EQ(control->Enabled(), (expected.flags & Disabled) == 0);
    }
}

TEST_F(LayoutTest, WindowSettings)
{
    EXPECT_EQ(form->Caption(), L"Wardkeep Monitor - Gloamridge");
    EXPECT_EQ(form->ClientWidth(), 934);
    EXPECT_EQ(form->ClientHeight(), 638);
    EXPECT_EQ(GetMenu(form->Handle()), nullptr) << "a main menu with no items shows no menu bar";
    EXPECT_EQ(form->MainMenu1.Count(), 0);
    const LONG_PTR style = GetWindowLongPtrW(form->Handle(), GWL_STYLE);
    EXPECT_TRUE((style & WS_THICKFRAME) && (style & WS_SYSMENU) && (style & WS_MINIMIZEBOX) && (style & WS_MAXIMIZEBOX));
    EXPECT_FALSE(IsWindowVisible(form->Handle())) << "shown only by the message loop's start";
}

TEST_F(LayoutTest, OnlyTheFileMonitoringPageShowsATab)
{
    const HWND tabs = form->PageControl1->TabHandle();
    ASSERT_EQ(TabCtrl_GetItemCount(tabs), 1);
    wchar_t caption[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = 64;
    ASSERT_TRUE(TabCtrl_GetItem(tabs, 0, &item));
    EXPECT_STREQ(caption, L"檔案監控");

    EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet5);
    EXPECT_EQ(form->PageControl1->PageCount(), 3);
    const struct {
        TTabSheet* page;
        const wchar_t* caption;
        bool tab, shown, enabled;
    } pages[] = {{form->TabSheet1, L"郵件測試", false, false, false},
                 {form->TabSheet2, L"TCP Server , Client", false, false, true},
                 {form->TabSheet5, L"檔案監控", true, true, true}};
    for (const auto& page : pages) {
        SCOPED_TRACE(WideToUtf8(page.caption));
        EXPECT_EQ(page.page->Caption(), page.caption);
        EXPECT_EQ(page.page->TabVisible(), page.tab);
        EXPECT_EQ(page.page->Visible(), page.shown);
        EXPECT_EQ(page.page->Enabled(), page.enabled);
    }
}

TEST_F(LayoutTest, FontsOfTheirOwn)
{
    const struct {
        TControl* control;
        const wchar_t* face;
        int height;
        COLORREF color;
    } fonts[] = {{form->Button36, L"Tahoma", 37, clRed},    {form->Memo4, L"Tahoma", 16, clBlue},
                 {form->Label1, L"新細明體", 15, clBlack}, {form->Memo3, L"Tahoma", 11, clBlue},
                 {form->Memo1, L"Tahoma", 11, clDefault},  {form->Edit14, L"Tahoma", 11, clDefault}};
    for (const auto& font : fonts) {
        SCOPED_TRACE(WideToUtf8(font.control->Name()));
        EXPECT_EQ(font.control->Font().name, font.face);
        EXPECT_EQ(font.control->Font().height, font.height);
        EXPECT_EQ(font.control->Font().color, font.color);
    }
    // The banner draws its own caption, in red.
    EXPECT_EQ(GetWindowLongPtrW(form->Button36->Handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST_F(LayoutTest, TextsOfTheMemos)
{
    EXPECT_EQ(LinesOf(*form->Memo1), std::vector<std::wstring>{L"Memo1"});
    const auto usage = LinesOf(*form->Memo4);
    ASSERT_EQ(usage.size(), 22u);
    EXPECT_EQ(usage[0], L"[免責聲明]：");
    EXPECT_EQ(usage[4], L"一、\"選擇檔案\"<-被選到的檔案必須是你沒有在使用的檔案。");
    EXPECT_EQ(usage[6], L"二、\"選擇資料夾\" <-被選到的資料夾，裡面的檔案必須是你沒有在使用的檔案。");
    EXPECT_EQ(usage[15], L"碟格式化、重灌或還原系統。");
    EXPECT_EQ(usage[16], L"");
    EXPECT_EQ(usage[18], L"1. Please backup your data ! This software cannot ensure that it can prevent the damage ");
    EXPECT_EQ(usage[20], L"2. If you feel that this software is helpful, please donate development fund to the author. ");
    EXPECT_EQ(usage[21], L"Thanks.");
    EXPECT_TRUE(form->Memo4->ReadOnly());
    EXPECT_FALSE(form->Memo1->ReadOnly());
    // The mail body and the console's help, line by line as the window
    // shows them: blanks at the ends and the empty lines count.
    EXPECT_EQ(LinesOf(*form->Memo2),
              (std::vector<std::wstring>{L"Body of Mail .", L"Body of Mail .", L"Body of Mail. Body of Mail .Body of Mail .",
                                         L"", L"-----------", L"BR", L"", L""}));
    EXPECT_EQ(LinesOf(*form->Memo3),
              (std::vector<std::wstring>{
                  L"1. 此電腦當 Server 端時：輸入一個沒被其他程式佔用的 port ，按\"啟動TCP Server\" 即可啟動成功，接收來自client ",
                  L"端的訊息會顯示於上方。",
                  L"",
                  L"2. 此電腦當 Client 端時：輸入Server、port ，按\"Tcp Client 連線\" 即可連線成功，然後輸入要發送的訊息後按下 ",
                  L"\"Client 傳送訊息-->\" ，將訊息送出給Server，Server 回應的訊息會顯示於上方。",
                  L"",
                  L"3. 明碼傳輸的通訊協定例如telnet、FTP、HTTP、SMTP、Pop3...等都適用此介面操作。",
              }));
    EXPECT_EQ(form->StatusBar1->PanelText(0), L"Panels");
}

TEST_F(LayoutTest, GridStartsWithFiveBlankRowsAndEdit23LiesOverItsTopRow)
{
    TStringGrid& grid = *form->StringGrid1;
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.FixedCols(), 0);
    EXPECT_EQ(grid.ColWidths(0), 30);
    EXPECT_EQ(grid.ColWidths(1), 232);
    EXPECT_EQ(grid.ColWidths(2), 70);
    EXPECT_EQ(grid.DefaultRowHeight(), 24);
    // Edit23 is above the grid among the page's children (the first child is the topmost).
    int edit = -1, gridIndex = -1, index = 0;
    for (HWND child = GetWindow(form->TabSheet5->Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
        if (child == form->Edit23->Handle())
            edit = index;
        if (child == grid.Handle())
            gridIndex = index;
    }
    EXPECT_LT(edit, gridIndex);
    EXPECT_GE(edit, 0);
}

TEST_F(LayoutTest, ComponentsAndTrayMenu)
{
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 3000u);
    EXPECT_TRUE(form->Timer2->Enabled());
    EXPECT_EQ(form->Timer2->Interval(), 100u);
    EXPECT_EQ(form->OpenDialog1.InitialDir, L"f:\\");
    EXPECT_EQ(form->CTrayIcon1->PopupMenu, &form->PopupMenu1);

    const struct {
        const wchar_t* name;
        const wchar_t* caption;
    } items[] = {{L"PM13", L"顯示視窗"}, {L"PM12", L"隱藏視窗"},     {L"N3", L"隱藏圖示"},
                 {L"PM11", L"結束"},     {L"N4", L"放置誘餌檔案"}, {L"N5", L"移除誘餌檔案"}};
    ASSERT_EQ(form->PopupMenu1.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(WideToUtf8(items[i].name));
        EXPECT_EQ(form->PopupMenu1.Items(i)->Name(), items[i].name);
        EXPECT_EQ(form->PopupMenu1.Items(i)->Caption(), items[i].caption);
        wchar_t shown[32] = {};
        GetMenuStringW(form->PopupMenu1.Handle(), static_cast<UINT>(i), shown, 32, MF_BYPOSITION);
        EXPECT_STREQ(shown, items[i].caption);
    }
}
