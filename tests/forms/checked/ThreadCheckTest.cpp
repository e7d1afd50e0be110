// The forms layer built with its debug checks: a control used from a thread
// other than its window's is caught before it is touched.
#include "forms/ComCtrls.h"
#include "forms/Form.h"
#include "forms/Grids.h"
#include "forms/Memo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Thrown by the test's handler so that the wrong-thread call stops there
// and never waits on the window's thread, which is waiting for it.
struct WrongThread {
    std::wstring control;
};

void ThrowWrongThread(const TControl& control) { throw WrongThread{control.Name()}; }

// Runs the touch on a thread of its own; returns the control the check
// caught, or empty when the check let it through.
std::wstring CaughtOnAnotherThread(const std::function<void()>& touch)
{
    std::wstring caught;
    std::thread worker([&] {
        try {
            touch();
        } catch (const WrongThread& error) {
            caught = error.control;
        }
    });
    worker.join();
    return caught;
}

class ThreadCheckTest : public testing::Test {
protected:
    void SetUp() override { previous = SetWrongThreadHandler(ThrowWrongThread); }
    void TearDown() override { SetWrongThreadHandler(previous); }

    TWrongThreadHandler previous = nullptr;
    TForm form{L"Form", L"thread check", 400, 300};
};

}  // namespace

TEST_F(ThreadCheckTest, EveryKindOfControlIsCaughtOnAnotherThreadAndFreeOnItsOwn)
{
    auto* button = form.Make<TButton>(&form, L"Button", TRect96{0, 0, 50, 20}, L"b");
    auto* edit = form.Make<TEdit>(&form, L"Edit", TRect96{0, 30, 50, 20}, L"e");
    auto* label = form.Make<TLabel>(&form, L"Label", TRect96{0, 60, 50, 20}, L"l");
    auto* grid = form.Make<TStringGrid>(&form, L"Grid", TRect96{60, 0, 200, 100}, 2, std::vector<int>{64, 64});
    auto* status = form.Make<TStatusBar>(&form, L"Status", TRect96{0, 280, 400, 20},
                                         std::vector<TStatusBar::Panel>{{L"p", 100}});
    auto* memo = form.Make<TMemo>(&form, L"Memo", TRect96{60, 110, 200, 100}, L"", true);
    const struct {
        const wchar_t* control;
        std::function<void()> touch;
    } cases[] = {
        {L"Button", [&] { button->SetCaption(L"x"); }},
        {L"Button", [&] { button->SetEnabled(false); }},
        {L"Edit", [&] { (void)edit->Text(); }},
        {L"Edit", [&] { edit->SetText(L"x"); }},
        {L"Label", [&] { label->SetVisible(false); }},
        {L"Grid", [&] { grid->SetCells(0, 0, L"x"); }},
        {L"Grid", [&] { (void)grid->Cells(0, 0); }},
        {L"Status", [&] { status->SetPanelText(0, L"x"); }},
        {L"Memo", [&] { memo->Lines().Add(L"x"); }},
        {L"Memo", [&] { memo->Lines().Clear(); }},
        {L"Form", [&] { form.SetCaption(L"x"); }},
        {L"Form", [&] { form.Show(); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(each.control)));
        EXPECT_EQ(CaughtOnAnotherThread(each.touch), each.control);
        EXPECT_NO_THROW(each.touch()) << "the window's own thread may use it";
    }
}
