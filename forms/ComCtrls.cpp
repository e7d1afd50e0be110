#include "forms/ComCtrls.h"

#include "forms/Form.h"
#include "forms/WindowClass.h"

#include <commctrl.h>

namespace {

const wchar_t* PageControlClass()
{
    return RegisterWindowClass(L"WardkeepPageControl", BoundWindowProc<TControl>, 0, GetSysColorBrush(COLOR_BTNFACE));
}

const wchar_t* SheetClass()
{
    return RegisterWindowClass(L"WardkeepTabSheet", BoundWindowProc<TControl>, 0, GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace

TPageControl::TPageControl(TWinControl* parent, std::wstring name, const TRect96& place)
    : TWinControl(parent, std::move(name))
{
    CreateOwnWindow(PageControlClass(), L"", WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, place);
    RECT client{};
    GetClientRect(window_, &client);
    tabs_ = CreateWindowOrRaise(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                                client.right, client.bottom, window_, nullptr);
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
}

void TPageControl::Rescale()
{
    TWinControl::Rescale();
    RECT client{};
    GetClientRect(window_, &client);
    SetWindowPos(tabs_, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), TRUE);
    RebuildTabs();  // the display area moved with the strip's size and font
}

RECT TPageControl::DisplayRect() const
{
    RECT rect{};
    GetClientRect(tabs_, &rect);
    TabCtrl_AdjustRect(tabs_, FALSE, &rect);
    return rect;
}

void TPageControl::AddPage(TTabSheet* page)
{
    pages_.push_back(page);
    RebuildTabs();
}

void TPageControl::RebuildTabs()
{
    TabCtrl_DeleteAllItems(tabs_);
    int index = 0;
    for (TTabSheet* page : pages_) {
        if (!page->TabVisible())
            continue;
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<wchar_t*>(page->Caption().c_str());
        item.lParam = reinterpret_cast<LPARAM>(page);
        TabCtrl_InsertItem(tabs_, index, &item);
        if (page == activePage_)
            TabCtrl_SetCurSel(tabs_, index);
        ++index;
    }
    const RECT display = DisplayRect();
    for (TTabSheet* page : pages_)
        SetWindowPos(page->Handle(), HWND_TOP, display.left, display.top, display.right - display.left,
                     display.bottom - display.top, SWP_NOACTIVATE);
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    CheckWindowThread();
    activePage_ = page;
    for (TTabSheet* each : pages_)
        ShowWindow(each->Handle(), each == page ? SW_SHOWNA : SW_HIDE);
    RebuildTabs();
}

LRESULT TPageControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
            TCITEMW item{};
            item.mask = TCIF_PARAM;
            if (TabCtrl_GetItem(tabs_, TabCtrl_GetCurSel(tabs_), &item))
                SetActivePage(reinterpret_cast<TTabSheet*>(item.lParam));
            return 0;
        }
    }
    return TWinControl::WindowProc(message, wParam, lParam);
}

TTabSheet::TTabSheet(TPageControl* pageControl, std::wstring name, const std::wstring& caption)
    : TWinControl(pageControl, std::move(name)), pageControl_(pageControl), caption_(caption)
{
    CreateOwnWindow(SheetClass(), caption, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, TRect96{0, 0, 0, 0});
    pageControl_->AddPage(this);
}

void TTabSheet::Rescale() { SetFont(font_); }

void TTabSheet::SetTabVisible(bool visible)
{
    CheckWindowThread();
    tabVisible_ = visible;
    pageControl_->RebuildTabs();
}

TStatusBar::TStatusBar(TWinControl* parent, std::wstring name, const TRect96& place, std::vector<Panel> panels)
    : TControl(parent, std::move(name)), panels_(std::move(panels))
{
    CreateNativeWindow(STATUSCLASSNAMEW, L"", WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0, place);
    SetParts();
    for (size_t i = 0; i < panels_.size(); ++i)
        SendMessageW(window_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(panels_[i].text.c_str()));
}

void TStatusBar::SetParts()
{
    std::vector<int> edges;
    int right = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        right += Scale(panels_[i].width96);
        // The last panel runs to the end of the bar.
        edges.push_back(i + 1 == panels_.size() ? -1 : right);
    }
    SendMessageW(window_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void TStatusBar::Rescale()
{
    TControl::Rescale();
    SetParts();
}

std::wstring TStatusBar::PanelText(int index) const
{
    CheckWindowThread();
    const LRESULT info = SendMessageW(window_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0);
    std::wstring text(LOWORD(info) + 1, L'\0');
    SendMessageW(window_, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(info));
    return text;
}

void TStatusBar::SetPanelText(int index, const std::wstring& text)
{
    CheckWindowThread();
    SendMessageW(window_, SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}
