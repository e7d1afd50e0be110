// The log memo at 400,000 lines against the same memo at 1,000, as ratios:
// showing the window after the log grew while it was hidden, resizing the
// shown memo, and adding one more line (typical and worst). For scale, the
// time to wrap every line once, which the memo no longer does, is printed
// beside them.
#include "bench/Clock.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Memo.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepeats = 7;
constexpr int kSmall = 1000;
constexpr int kLarge = 400000;
constexpr TRect96 kLogPlace{4, 56, 701, 141};  // the main window's log

double Seconds(const std::function<void()>& work)
{
    const double start = Now();
    work();
    return Now() - start;
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Lines such as the log holds: the cycle's line, a path, a short note.
std::wstring LogLine(int index)
{
    switch (index % 3) {
    case 0: return L"2026/12/16 03:00:00 檔案清單(不含隱藏檔、系統檔、資料夾)  恭喜，檔案都還在！";
    case 1: return L"C:\\Users\\user\\Documents\\decoys\\report " + std::to_wstring(index) + L".docx";
    default: return L"2026/12/16 03:00:05 設定存檔";
    }
}

void FillTo(TMemo& memo, int count)
{
    memo.Lines().Clear();
    for (int i = memo.Lines().Count(); i < count; ++i)
        memo.Lines().Add(LogLine(i));
}

struct Figures {
    double show, resize, add, worstAdd, wrapAll;
};

Figures Measure(TForm& form, TMemo& memo, int lines)
{
    std::vector<double> show, resize, add, worst;
    const HWND window = memo.Handle();
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        // The log grows while the window is hidden, then the window is shown.
        form.Hide();
        FillTo(memo, lines);
        show.push_back(Seconds([&] {
            form.Show();
            UpdateWindow(form.Handle());
            UpdateWindow(window);
        }));

        // The shown memo gets narrower, then wider again.
        const int width = memo.Width();
        resize.push_back(Seconds([&] {
            SetWindowPos(window, nullptr, 0, 0, width - 60, memo.Height(), SWP_NOMOVE | SWP_NOZORDER);
            UpdateWindow(window);
            SetWindowPos(window, nullptr, 0, 0, width, memo.Height(), SWP_NOMOVE | SWP_NOZORDER);
            UpdateWindow(window);
        }) / 2);

        // One more line at a time, each painted, as the shown log gets them.
        double slowest = 0;
        const int added = 200;
        add.push_back(Seconds([&] {
            for (int i = 0; i < added; ++i) {
                const double one = Now();
                memo.Lines().Add(LogLine(i));
                slowest = std::max(slowest, Now() - one);
                UpdateWindow(window);
            }
        }) / added);
        worst.push_back(slowest);
    }

    // What wrapping every line once costs, measured the raw way.
    const HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    const double wrapAll = Seconds([&] {
        for (int i = 0; i < memo.Lines().Count(); ++i) {
            const std::wstring line = memo.Lines()[i];
            int fit = 0;
            SIZE size{};
            GetTextExtentExPointW(dc, line.c_str(), static_cast<int>(line.size()), memo.Width(), &fit, nullptr,
                                  &size);
        }
    });
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return {Median(show), Median(resize), Median(add), Median(worst), wrapAll};
}

void PrintRow(const char* what, double small, double large, double goal)
{
    const double ratio = large / small;
    if (goal > 0)
        std::printf("%-34s %12.3f %12.3f %8.2f  (goal <= %.0f) %s\n", what, small * 1e3, large * 1e3, ratio, goal,
                    ratio <= goal ? "ok" : "MISSED");
    else
        std::printf("%-34s %12.3f %12.3f %8.2f\n", what, small * 1e3, large * 1e3, ratio);
}

}  // namespace

int wmain()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Application.Initialize();
    auto form = std::make_unique<TForm>(L"Form", L"memo bench", 711, 200);
    TMemo* memo = form->Make<TMemo>(form.get(), L"Memo1", kLogPlace, L"Memo1", false);

    Measure(*form, *memo, kSmall);  // warm up: fonts, glyphs, first paint
    const Figures small = Measure(*form, *memo, kSmall);
    const Figures large = Measure(*form, *memo, kLarge);

    std::printf("%-34s %12s %12s %8s\n", "median (ms)", "1,000 lines", "400,000", "ratio");
    PrintRow("show after the log grew hidden", small.show, large.show, 2);
    PrintRow("resize, shown", small.resize, large.resize, 2);
    PrintRow("add one line, painted", small.add, large.add, 2);
    PrintRow("slowest single add", small.worstAdd, large.worstAdd, 0);
    PrintRow("wrapping every line once (raw)", small.wrapAll, large.wrapAll, 0);
    return 0;
}
