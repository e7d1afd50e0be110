// Page control with tab sheets, and the status bar.
#pragma once

#include "forms/Controls.h"

#include <string>
#include <vector>

class TTabSheet;

// A frame with a tab strip; its sheets lie over the display area. A sheet
// whose tab is not visible has no tab, so no click or key reaches it.
class TPageControl : public TWinControl {
public:
    TPageControl(TWinControl* parent, std::wstring name, const TRect96& place);

    TTabSheet* ActivePage() const { return activePage_; }
    void SetActivePage(TTabSheet* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(static_cast<size_t>(index)); }
    HWND TabHandle() const { return tabs_; }

    HWND FocusWindow() const override { return tabs_; }
    void Rescale() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TTabSheet;
    void AddPage(TTabSheet* page);
    void RebuildTabs();
    RECT DisplayRect() const;

    HWND tabs_ = nullptr;
    std::vector<TTabSheet*> pages_;
    TTabSheet* activePage_ = nullptr;
};

class TTabSheet : public TWinControl {
public:
    TTabSheet(TPageControl* pageControl, std::wstring name, const std::wstring& caption);

    const std::wstring& Caption() const { return caption_; }
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool visible);
    TPageControl* PageControl() const { return pageControl_; }

    void Rescale() override;  // the page control places its sheets

private:
    TPageControl* pageControl_;
    std::wstring caption_;
    bool tabVisible_ = true;
};

class TStatusBar : public TControl {
public:
    struct Panel {
        std::wstring text;
        int width96;
    };
    TStatusBar(TWinControl* parent, std::wstring name, const TRect96& place, std::vector<Panel> panels);

    int PanelCount() const { return static_cast<int>(panels_.size()); }
    std::wstring PanelText(int index) const;
    void SetPanelText(int index, const std::wstring& text);

    void Rescale() override;

private:
    void SetParts();

    std::vector<Panel> panels_;
};
