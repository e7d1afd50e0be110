// The window at another DPI: when the system tells it that its DPI has
// changed, it takes the rectangle the system suggests, every control is
// placed again from its 96-dpi layout and every font is made anew. The
// fonts are read from the windows themselves (WM_GETFONT), at 96 dpi and
// at 144.
#include "app/Unit1.h"
#include "forms/Form.h"
#include "rtl/Text.h"
#include "support/FormFixture.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNewDpi = 144;

int At(int pixels96, int dpi) { return MulDiv(pixels96, dpi, 96); }

RECT PlaceInParent(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The font a window really has.
struct WindowFont {
    HFONT handle = nullptr;
    std::wstring face;
    LONG height = 0;
};

WindowFont FontOf(HWND window)
{
    WindowFont font;
    font.handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    if (font.handle && GetObjectW(font.handle, sizeof(description), &description) == sizeof(description)) {
        font.face = description.lfFaceName;
        font.height = description.lfHeight;
    }
    return font;
}

// The layout's fonts: Tahoma of 11 pixels at 96 dpi, but for these.
struct LayoutFont {
    const wchar_t* face;
    int height;
};

LayoutFont LayoutFontOf(const std::wstring& name)
{
    const struct {
        const wchar_t* name;
        LayoutFont font;
    } own[] = {{L"Button36", {L"Tahoma", 37}}, {L"Memo4", {L"Tahoma", 16}}, {L"Label1", {L"新細明體", 15}}};
    for (const auto& entry : own)
        if (name == entry.name)
            return entry.font;
    return {L"Tahoma", 11};
}

// Every control with a place of its own in the layout; the pages fill the
// display area of their page control instead.
std::vector<TControl*> PlacedControls(const TForm& form)
{
    std::vector<TControl*> placed;
    for (const auto& control : form.Controls())
        if (!dynamic_cast<TTabSheet*>(control.get()))
            placed.push_back(control.get());
    return placed;
}

// Rows of text a memo shows at once, from its scroll bar.
int RowsInView(const TMemo& memo)
{
    UpdateWindow(memo.Handle());
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    GetScrollInfo(memo.Handle(), SB_VERT, &info);
    return static_cast<int>(info.nPage);
}

class DpiTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        ASSERT_EQ(form->Dpi(), 96u) << "the layout is at 96 dpi";
        form->Show();
    }

    // What the system sends when the window moves to a screen of 144 dpi.
    void ChangeTo144(const RECT& suggested)
    {
        SendMessageW(form->Handle(), kDpiChangedMessage, MAKEWPARAM(kNewDpi, kNewDpi),
                     reinterpret_cast<LPARAM>(&suggested));
    }

    // A rectangle of another place and size than the window's, within the
    // screen, which no window may outgrow.
    static RECT Suggested() { return RECT{37, 29, 37 + 811, 29 + 577}; }

    std::unique_ptr<TForm1> form;
};

void ExpectLayoutFonts(const TForm1& form, int dpi)
{
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    for (const auto& control : form.Controls()) {
        SCOPED_TRACE(WideToUtf8(control->Name()));
        const LayoutFont expected = LayoutFontOf(control->Name());
        const WindowFont font = FontOf(control->Handle());
        ASSERT_NE(font.handle, nullptr) << "every window has a font of the form's";
        EXPECT_EQ(WideToUtf8(font.face), WideToUtf8(expected.face));
        EXPECT_EQ(font.height, -At(expected.height, dpi)) << "a character height in pixels";
    }
    const WindowFont tabs = FontOf(form.PageControl1->TabHandle());
    EXPECT_EQ(WideToUtf8(tabs.face), "Tahoma") << "the tab strip";
    EXPECT_EQ(tabs.height, -At(11, dpi)) << "the tab strip";
    const WindowFont own = FontOf(form.Handle());
    EXPECT_EQ(WideToUtf8(own.face), "Tahoma") << "the window";
    EXPECT_EQ(own.height, -At(11, dpi)) << "the window";
}

}  // namespace

TEST_F(DpiTest, EveryControlHasTheLayoutsFontAt96DpiAndAfterTheChangeTo144)
{
    ExpectLayoutFonts(*form, 96);
    const HFONT old = reinterpret_cast<HFONT>(SendMessageW(form->Edit14->Handle(), WM_GETFONT, 0, 0));
    ChangeTo144(Suggested());
    ExpectLayoutFonts(*form, kNewDpi);
    LOGFONTW gone{};
    EXPECT_EQ(GetObjectW(old, sizeof(gone), &gone), 0) << "the fonts made for 96 dpi are deleted";
}

TEST_F(DpiTest, TheWindowTakesTheSuggestedRectangleAndTheLayoutScalesByExactlyOneAndAHalf)
{
    const std::vector<TControl*> placed = PlacedControls(*form);
    std::vector<RECT> at96;
    for (TControl* control : placed)
        at96.push_back(PlaceInParent(control->Handle()));
    const int memoRows96 = RowsInView(*form->Memo1);
    const int usageRows96 = RowsInView(*form->Memo4);

    const RECT suggested = Suggested();
    ChangeTo144(suggested);
    EXPECT_EQ(form->Dpi(), static_cast<UINT>(kNewDpi));

    RECT window{};
    GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(window.left, suggested.left);
    EXPECT_EQ(window.top, suggested.top);
    EXPECT_EQ(window.right, suggested.right);
    EXPECT_EQ(window.bottom, suggested.bottom);

    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(WideToUtf8(placed[i]->Name()));
        const RECT& before = at96[i];
        EXPECT_EQ(placed[i]->Left(), At(before.left, kNewDpi));
        EXPECT_EQ(placed[i]->Top(), At(before.top, kNewDpi));
        EXPECT_EQ(placed[i]->Width(), At(before.right - before.left, kNewDpi));
        EXPECT_EQ(placed[i]->Height(), At(before.bottom - before.top, kNewDpi));
    }

    // The page shows in the page control's new display area, below its tabs.
    RECT display{};
    GetClientRect(form->PageControl1->TabHandle(), &display);
    TabCtrl_AdjustRect(form->PageControl1->TabHandle(), FALSE, &display);
    const RECT page = PlaceInParent(form->TabSheet5->Handle());
    EXPECT_EQ(page.left, display.left);
    EXPECT_EQ(page.top, display.top);
    EXPECT_EQ(page.right, display.right);
    EXPECT_EQ(page.bottom, display.bottom);

    // Rows and columns follow: the grid's in pixels, the memos' with their
    // fonts, so a memo shows about as many rows as before.
    EXPECT_EQ(form->StringGrid1->DefaultRowHeight(), At(24, kNewDpi));
    EXPECT_EQ(form->StringGrid1->ColWidths(1), At(232, kNewDpi));
    EXPECT_LE(std::abs(RowsInView(*form->Memo1) - memoRows96), 1) << memoRows96 << " rows at 96 dpi";
    EXPECT_LE(std::abs(RowsInView(*form->Memo4) - usageRows96), 1) << usageRows96 << " rows at 96 dpi";

}
