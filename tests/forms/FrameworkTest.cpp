// The window framework's own rules that the program relies on.
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Grids.h"
#include "forms/Memo.h"
#include "forms/Timer.h"
#include "rtl/Exception.h"
#include "support/FormFixture.h"

#include <gtest/gtest.h>

namespace {

class FrameworkTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
        form = std::make_unique<TForm>(L"Form", L"framework test", 400, 300);
    }
    void TearDown() override
    {
        form.reset();
        SetMessageBoxAnswerer([](const MessageBoxRequest& request) -> int {
            ADD_FAILURE() << "unexpected message box: " << testing::PrintToString(request.text);
            return IDOK;
        });
    }
    std::unique_ptr<TForm> form;
    std::vector<MessageBoxRequest> boxes;
};

}  // namespace

TEST_F(FrameworkTest, ClickRunsTheHandlerEvenHiddenAndDisabledAndPassesErrorsOn)
{
    TButton* button = form->Make<TButton>(form.get(), L"Button", TRect96{0, 0, 50, 20}, L"b");
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    button->SetVisible(false);
    button->SetEnabled(false);
    button->Click();
    EXPECT_EQ(clicks, 1);

    button->OnClick = [] { throw Exception(L"inner"); };
    EXPECT_THROW(button->Click(), Exception) << "a click from code hands the error to its caller";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FrameworkTest, AnErrorLeavingAPressGetsTheStandardReportAndTheProgramGoesOn)
{
    TButton* button = form->Make<TButton>(form.get(), L"Button", TRect96{0, 0, 50, 20}, L"b");
    Application.SetTitle(L"title of the program");
    int after = 0;
    button->OnClick = [] { throw EConvertError(L"'x' is not a valid integer value"); };
    // A press arrives as the button's notification to its parent.
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button->Handle()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"'x' is not a valid integer value");
    EXPECT_EQ(boxes[0].caption, L"title of the program");
    EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));

    button->OnClick = [&] { ++after; };
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button->Handle()));
    EXPECT_EQ(after, 1);

    button->OnClick = [] { throw 42; };  // of no known kind: an empty message
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button->Handle()));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, L"");
}

TEST_F(FrameworkTest, GridKeepsOneRowAndFewerFixedRowsThanRows)
{
    TStringGrid* grid = form->Make<TStringGrid>(form.get(), L"Grid", TRect96{0, 0, 200, 100}, 3, std::vector<int>{});
    ASSERT_EQ(grid->RowCount(), 5);
    ASSERT_EQ(grid->FixedRows(), 1);
    grid->SetCells(1, 4, L"old");
    grid->SetRowCount(0);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->FixedRows(), 0) << "the fixed row drops";
    grid->SetRowCount(5);
    EXPECT_EQ(grid->FixedRows(), 0) << "and stays dropped";
    EXPECT_EQ(grid->Cells(1, 4), L"") << "a dropped row shows none of its old text";

    // Cells are independent; a middle cell may be blank; out of range reads blank.
    grid->SetCells(2, 1, L"12");
    grid->SetCells(0, 1, L"1");
    EXPECT_EQ(grid->Cells(0, 1), L"1");
    EXPECT_EQ(grid->Cells(1, 1), L"");
    EXPECT_EQ(grid->Cells(2, 1), L"12");
    grid->SetCells(1, 1, L"C:\\a b\\c.txt");
    grid->SetCells(0, 1, L"");
    EXPECT_EQ(grid->Cells(1, 1), L"C:\\a b\\c.txt");
    EXPECT_EQ(grid->Cells(2, 1), L"12");
    EXPECT_EQ(grid->Cells(3, 1), L"");
    EXPECT_EQ(grid->Cells(0, 9), L"");
}

TEST_F(FrameworkTest, MemoLinesSplitAtLineBreaksAndClear)
{
    TMemo* memo = form->Make<TMemo>(form.get(), L"Memo", TRect96{0, 0, 200, 100},
                                    L"first", false);
    memo->Lines().Add(L"");
    memo->Lines().Add(L"a\r\nb\nc");
    EXPECT_EQ(LinesOf(*memo), (std::vector<std::wstring>{L"first", L"", L"a", L"b", L"c"}));
    EXPECT_EQ(memo->Lines().Text(), L"first\r\n\r\na\r\nb\r\nc\r\n");
    wchar_t shown[16] = {};
    EXPECT_EQ(GetWindowTextLengthW(memo->Handle()), 16);
    EXPECT_EQ(GetWindowTextW(memo->Handle(), shown, 6), 5) << "cut to the room given";
    EXPECT_STREQ(shown, L"first");
    memo->Lines().Clear();
    EXPECT_EQ(memo->Lines().Count(), 0);
    memo->Lines().Add(L"after");
    EXPECT_EQ(LinesOf(*memo), std::vector<std::wstring>{L"after"});

    // Many long lines, shown and painted, wrap without losing any.
    form->Show();
    for (int i = 0; i < 2000; ++i)
        memo->Lines().Add(std::wstring(300, L'x') + L" " + std::to_wstring(i));
    UpdateWindow(memo->Handle());
    EXPECT_EQ(memo->Lines().Count(), 2001);
    EXPECT_EQ(memo->Lines()[2000], std::wstring(300, L'x') + L" 1999");
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(memo->Handle(), SB_VERT, &info));
    EXPECT_GT(info.nMax, 2000) << "long lines take several rows";
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage), info.nMax + 1) << "the newest line is in view";
}

TEST_F(FrameworkTest, TimerSwitchedOnWhileOnKeepsItsWaitAndOffStopsIt)
{
    int ticks = 0;
    TTimer timer(150, false, [&] { ++ticks; });
    PumpMessages(250);
    EXPECT_EQ(ticks, 0) << "made switched off";

    timer.SetEnabled(true);
    PumpMessages(100);
    timer.SetEnabled(true);  // must not restart the wait
    PumpMessages(90);
    EXPECT_EQ(ticks, 1);
    timer.SetEnabled(false);
    PumpMessages(400);
    EXPECT_EQ(ticks, 1);
}

TEST_F(FrameworkTest, ATimerTheSystemRefusesRaisesAndStaysOff)
{
    int ticks = 0;
    TTimer timer(50, false, [&] { ++ticks; });
    // With its window gone, the system has nowhere to deliver the timer.
    DestroyWindow(timer.Handle());
    EXPECT_THROW(timer.SetEnabled(true), EOSError);
    EXPECT_FALSE(timer.Enabled());
    PumpMessages(150);
    EXPECT_EQ(ticks, 0);
    EXPECT_NO_THROW(timer.SetEnabled(false));
}

TEST_F(FrameworkTest, AFailedCloseHandlerKeepsTheWindowAndReportsTheError)
{
    form->OnClose = [](TForm*, TCloseAction&) { throw Exception(L"close failed"); };
    form->Show();
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(form->Handle())) << "the system's default would destroy the window";
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"close failed");
}

// A child window the framework did not make is never taken for a control,
// whatever its user data holds (the system's own children use theirs).
TEST_F(FrameworkTest, AWindowIsAControlOnlyWhenTheFrameworkMadeIt)
{
    TButton* button = form->Make<TButton>(form.get(), L"Button", TRect96{0, 0, 50, 20}, L"b");
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    const HWND stranger = CreateWindowExW(0, L"BUTTON", L"s", WS_CHILD, 0, 30, 50, 20, form->Handle(), nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(stranger, nullptr);
    SetWindowLongPtrW(stranger, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(button));

    EXPECT_EQ(TControl::FromHandle(stranger), nullptr);
    EXPECT_EQ(TControl::FromHandle(button->Handle()), button);
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(stranger));
    EXPECT_EQ(clicks, 0);
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button->Handle()));
    EXPECT_EQ(clicks, 1);
    DestroyWindow(stranger);
}
